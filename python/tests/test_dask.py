"""fluxskel.dask on a local cluster of 2 worker processes: 8 files give the
summaries and the files of 8 single runs; arrays and the cluster started by
the call itself too."""

import filecmp
import os

import numpy as np
import pytest

import fluxskel
from conftest import balls, same_counts, write_nrrd

distributed = pytest.importorskip("distributed")
from fluxskel.dask import skeletonize_many  # noqa: E402

SHAPES = ["ball", "box", "torus", "tube", "dumbbell", "tjunction", "plate", "twoballs"]


def same_files(a, b):
    names = sorted(os.listdir(a))
    return names == sorted(os.listdir(b)) and all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False)
                                                  for n in names)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as c:
        yield c


def test_files_on_two_workers(client, shapes, tmp_path):
    files = [shapes(name, 24 + 2 * i) for i, name in enumerate(SHAPES)]
    files[-1] = write_nrrd(tmp_path / "twoballs.nrrd", fluxskel.load(files[-1])[0].astype(np.uint8))
    summaries = skeletonize_many(files, tmp_path / "dask", client=client, threshold=-2.0, method=1)
    assert len(client.scheduler_info()["workers"]) == 2
    assert [s["input"]["path"] for s in summaries] == files
    for path, summary in zip(files, summaries):
        name = os.path.basename(path).split(".")[0]
        single = fluxskel.skeletonize(path, -2.0, 1, out=tmp_path / "single" / name).summary
        assert summary["folder"] == str(tmp_path / "dask" / name)
        assert same_counts(summary, single) and summary["input"] == single["input"]
        assert same_files(summary["folder"], tmp_path / "single" / name)


def test_arrays_and_a_cluster_of_its_own(tmp_path):
    volumes = [balls((24, 24, 30), [(12, 12, 10), (12, 12, 19)], 6), balls((20, 20, 20), [(10, 10, 10)], 7)]
    summaries = skeletonize_many(volumes, tmp_path, workers=2, collapse=1.0)
    assert [s["folder"] for s in summaries] == [str(tmp_path / "volume-000"), str(tmp_path / "volume-001")]
    for volume, summary in zip(volumes, summaries):
        single = fluxskel.skeletonize(volume, collapse=1.0, out=tmp_path / "single").summary
        assert same_counts(summary, single) and summary["collapse"] == single["collapse"]
        assert same_files(summary["folder"], tmp_path / "single")


SCRIPT_CALL = "summaries = skeletonize_many([{path!r}], {out!r}, workers=1)\nprint(len(summaries))\n"


@pytest.mark.parametrize("guarded", [False, True])
def test_a_script_without_the_main_guard_is_refused_at_once(shapes, tmp_path, guarded):
    """Worker processes import the main script again: unguarded, the call
    would start clusters without end; it is refused before any process."""
    import subprocess
    import sys
    import textwrap

    call = SCRIPT_CALL.format(path=shapes("ball", 16), out=str(tmp_path / "out"))
    body = "if __name__ == \"__main__\":\n" + textwrap.indent(call, "    ") if guarded else call
    script = tmp_path / "script.py"
    script.write_text("from fluxskel.dask import skeletonize_many\n" + body)
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ), cwd=tmp_path)
    if guarded:
        assert done.returncode == 0, done.stderr[-2000:]
        assert done.stdout.strip() == "1"
    else:
        assert done.returncode == 1
        assert 'call it under `if __name__ == "__main__":`' in done.stderr
        assert "bootstrapping" not in done.stderr
