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


def test_labels_of_a_zarr_store_as_the_batch(client, batch, tmp_path):
    """Each label's SWC and graph files and summary equal those of
    fluxskel-batch --labels on the same volume; a dask array gives the same;
    a label whose box exceeds the memory limit is refused, with no files."""
    zarr = pytest.importorskip("zarr")
    import dask.array as da
    from fluxskel.dask import skeletonize_labels
    from test_labels import touching, without_seconds

    labels = touching()
    store = zarr.open(str(tmp_path / "labels.zarr"), mode="w", shape=labels.shape, chunks=(10, 16, 16), dtype="u4")
    store[:] = labels
    single = tmp_path / "single"
    summary = batch(write_nrrd(tmp_path / "labels.nrrd", labels.astype(np.uint16)), single, -2.0, 0,
                    ["--labels", "--curve", "--graph", str(single / "swc") + "/", "--graph", str(single / "{label}.json")])
    expected = [without_seconds(e) for e in summary["labels"]]
    for name, source in [("zarr", str(tmp_path / "labels.zarr")), ("dask", da.from_array(labels, chunks=12))]:
        out = tmp_path / name
        summaries = skeletonize_labels(source, out, client=client, threshold=-2.0, curve=True, task_voxels=5000)
        assert [without_seconds(s) for s in summaries] == expected, name
        for label in (1, 4, 7):
            assert filecmp.cmp(out / ("%d.swc" % label), single / "swc" / ("%d.swc" % label), shallow=False)
            assert filecmp.cmp(out / ("%d.json" % label), single / ("%d.json" % label), shallow=False)
        assert sorted(os.listdir(out)) == ["1.json", "1.swc", "4.json", "4.swc", "7.json", "7.swc"]
    summaries = skeletonize_labels(store, tmp_path / "limited", client=client, threshold=-2.0, memory_limit=200000)
    refused = {s["label"]: s.get("refused") for s in summaries}
    assert refused[7] is None and "label 1: its box z 6..24, y 7..25, x 3..19" in refused[1], refused
    assert "above the memory limit of 0.2 MiB" in refused[4]
    assert sorted(os.listdir(tmp_path / "limited")) == ["7.json", "7.swc"]


def test_labels_with_a_worker_killed(shapes, batch, tmp_path):
    """A worker killed while the labels run: its tasks run again elsewhere,
    every label's files are there and whole, no temporary is left."""
    zarr = pytest.importorskip("zarr")
    import subprocess
    import threading
    from fluxskel.dask import skeletonize_labels

    model = str(tmp_path / "labels.nrrd")
    subprocess.run([os.environ["FLUXSKEL_SHAPES"], "labels", "96", model, "--count", "120", "--seed", "5"], check=True,
                   stdout=subprocess.DEVNULL)
    single = tmp_path / "single"
    batch(model, single, -2.0, 0, ["--labels", "--curve", "--graph", str(single / "swc") + "/"])
    data = open(model, "rb").read()
    labels = np.frombuffer(data[data.index(b"\n\n") + 2:], "<u2").reshape(96, 96, 96)
    store = zarr.open(str(tmp_path / "labels.zarr"), mode="w", shape=labels.shape, chunks=(32, 32, 32), dtype="u4")
    store[:] = labels
    out = tmp_path / "dask"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as c:
        result = {}
        run = threading.Thread(target=lambda: result.update(s=skeletonize_labels(
            store, out, client=c, threshold=-2.0, curve=True, task_voxels=1)))
        run.start()
        while run.is_alive() and not (out.exists() and len(os.listdir(out)) > 4):
            pass
        victim = sorted(c.scheduler_info()["workers"])[0]
        try:
            c.run(os._exit, 1, workers=[victim])
        except Exception:
            pass  # the worker's connection ends with it
        run.join(timeout=300)
        assert victim not in c.scheduler_info()["workers"], "the worker was not killed"
    names = sorted(os.listdir(single / "swc"))
    assert len(result["s"]) == len(names) == 120
    assert sorted(n for n in os.listdir(out) if n.endswith(".swc")) == names
    assert all(n.endswith((".swc", ".json")) for n in os.listdir(out)), "a temporary file left"
    assert all(filecmp.cmp(out / n, single / "swc" / n, shallow=False) for n in names)
