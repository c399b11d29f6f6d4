"""fluxskel.skeletonize against fluxskel-batch, byte for byte: the skeleton
and importance arrays against skeleton.nrrd and importance.nrrd, the files
of out= against the batch's files, the counts against its summary."""

import filecmp
import json
import os
import subprocess
import warnings

import numpy as np
import pytest

import fluxskel
from conftest import balls, nrrd_payload, same_counts, write_nrrd

BUNNY = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "bunny_128.vtk")


def grey_uint16(tmp, shapes=None):
    """Grey values 1, 300 and 65535 inside two balls: non-zero is object."""
    v = balls((30, 34, 38), [(15, 17, 12), (15, 17, 26)], 8).astype(np.uint16)
    v *= np.array([1, 300, 65535], np.uint16)[np.indices(v.shape).sum(axis=0) % 3]
    return write_nrrd(tmp / "grey.nrrd", v), v


def ball_pair(tmp, shapes=None):
    v = balls((28, 30, 36), [(14, 15, 11), (14, 15, 24)], 9)
    return write_nrrd(tmp / "pair.nrrd", v.astype(np.uint8)), v


def bool_bytes(tmp, shapes=None):
    """A bool view of bytes 0 and 7: every non-zero byte is true."""
    path, v = ball_pair(tmp)
    return path, (v.astype(np.uint8) * 7).view(bool)


def nrrd_model(tmp, shapes):
    """An NRRD model with a space, made from a fluxskel-shapes volume."""
    v, _ = fluxskel.load(shapes("tjunction", 36))
    path = write_nrrd(tmp / "tjunction.nrrd", v.astype(np.uint8) * 255,
                      space=("(0.5,0,0) (0,0.75,0) (0,0,2)", "(10,-20,3.5)"))
    return path, path


# name: (make(tmp, shapes) -> (model for the batch, input of skeletonize), threshold, method, options)
CASES = {
    "vtk file plain": (lambda t, s: (s("torus", 40),) * 2, -5.0, 0, {}),
    "vtk file corrected": (lambda t, s: (s("dumbbell", 40),) * 2, -1.0, 1, {}),
    "vtk as array": (lambda t, s: (s("torus", 40), fluxskel.load(s("torus", 40))[0]), -5.0, 0, {}),
    "nrrd file on its spacing": (nrrd_model, -5.0, 0, {}),
    "nrrd file corrected on the voxel grid": (nrrd_model, -5.0, 1, {"spacing": (1.0, 1.0, 1.0)}),
    "nrrd as array": (lambda t, s: (lambda p: (p, fluxskel.load(p)[0]))(nrrd_model(t, s)[0]), -2.0, 0,
                      {"spacing": (0.5, 0.75, 2.0)}),
    "bool array plain": (ball_pair, -5.0, 0, {}),
    "bool array corrected": (ball_pair, -5.0, 1, {}),
    "bool array of other bytes": (bool_bytes, -5.0, 0, {}),
    "uint16 array plain": (grey_uint16, -5.0, 0, {}),
    "uint16 array corrected": (grey_uint16, -3.0, 1, {}),
    "binary field with seeds": (lambda t, s: (s("ball", 30, ".dat", seeds=6),) * 2, -5.0, 0, {}),
    "collapse scheme": (lambda t, s: (s("torus", 32),) * 2, -5.0, 0, {"collapse": 1.0}),
    "distance and dump": (lambda t, s: (s("twoballs", 36),) * 2, -5.0, 1, {"distance": True, "dump": True}),
    "label of a file": (lambda t, s: (grey_uint16(t)[0],) * 2, -5.0, 0, {"label": 300}),
    "label of an array": (grey_uint16, -5.0, 1, {"label": 65535}),
    "level of an array": (grey_uint16, -5.0, 0, {"level": 299}),
    "spacing of a file": (lambda t, s: (s("torus", 40),) * 2, -5.0, 0, {"spacing": (1.0, 1.0, 2.0)}),
    "spacing of an array": (lambda t, s: (s("tube", 36), fluxskel.load(s("tube", 36))[0]), -2.0, 0,
                            {"spacing": (0.5, 1.0, 1.5), "graph": True}),
    "curve skeleton": (lambda t, s: (s("plate", 36),) * 2, -5.0, 0, {"curve": True}),
    "curve skeleton of another strength": (lambda t, s: (s("blobs", 40),) * 2, "q0.02", 0,
                                           {"curve": True, "strength": 0.7, "graph": True}),
    "curve skeleton of every branch": (lambda t, s: (s("blobs", 40),) * 2, "q0.02", 0, {"curve": True, "strength": 0}),
    "pruned curve skeleton": (lambda t, s: (s("blobs", 40), fluxskel.load(s("blobs", 40))[0]), -1.0, 0,
                              {"curve": True, "prune": 0.02}),
    "pruned collapse": (lambda t, s: (s("dumbbell", 32),) * 2, -5.0, 0, {"collapse": 1.0, "prune": 0.01}),
    "graph of a grid": (lambda t, s: (nrrd_model(t, s)[0],) * 2, -5.0, 0, {"graph": True}),
    "graph of an array": (lambda t, s: (s("torus", 40), fluxskel.load(s("torus", 40))[0]), -1.0, 0, {"graph": True}),
    "quantile threshold of a file": (lambda t, s: (s("blobs", 40),) * 2, "q0.02", 1, {}),
    "quantile threshold of an array": (lambda t, s: (s("torus", 40), fluxskel.load(s("torus", 40))[0]), "q0.1", 0,
                                       {"curve": True}),
    "bunny 128 plain": (lambda t, s: (BUNNY, BUNNY), -5.0, 0, {}),
    "bunny 128 corrected": (lambda t, s: (BUNNY, fluxskel.load(BUNNY)[0]), -5.0, 1, {}),
}


def batch_options(options, folder):
    flags = ["--graph", str(folder / "graph.json")] if options.get("graph") else []
    for name in ("level", "label"):
        if name in options:
            flags += ["--" + name, str(options[name])]
    if options.get("curve"):
        flags.append("--curve")
    if "prune" in options:
        flags += ["--prune", str(options["prune"])]
    if "strength" in options:
        flags += ["--strength", str(options["strength"])]
    if "spacing" in options:
        flags += ["--spacing", *map(str, options["spacing"])]
    if "collapse" in options:
        flags += ["--collapse", str(options["collapse"])]
    if options.get("dump"):
        flags.append("--dump")
    return flags


@pytest.mark.parametrize("name", CASES)
def test_same_as_batch(name, tmp_path, batch, shapes):
    make, threshold, method, options = CASES[name]
    if "bunny" in name and not os.path.exists(BUNNY):
        pytest.skip("the sample data are not there")
    model, volume = make(tmp_path, shapes)
    expected = batch(model, tmp_path / "batch", threshold, method, batch_options(options, tmp_path / "batch"))
    out = tmp_path / "python"
    got = fluxskel.skeletonize(volume, threshold, method, out=out, **options)

    assert got.skeleton.shape == got.importance.shape == tuple(expected["input"]["size"][::-1])
    assert got.skeleton.dtype == np.uint8 and got.importance.dtype == np.float32
    assert got.skeleton.tobytes() == nrrd_payload(tmp_path / "batch" / "skeleton.nrrd")
    assert got.importance.astype("<f4").tobytes() == nrrd_payload(tmp_path / "batch" / "importance.nrrd")
    assert same_counts(got.summary, expected)
    # What was run, as the batch reports it (the module adds whether the collapse converged).
    for key in ("scheme", "method", "threshold", "threshold_used", "curve", "skeleton", "prune"):
        assert got.summary.get(key) == expected.get(key), key
    if "collapse" in expected:
        assert {k: v for k, v in got.summary["collapse"].items() if k != "converged"} == expected["collapse"]
    # The files too; a file model's outputs carry its geometry, an array's the unit grid.
    files = sorted(os.path.basename(p) for p in expected["outputs"] if not p.endswith("graph.json"))
    assert sorted(os.listdir(out)) == files
    compare = files if isinstance(volume, str) else [f for f in files if f.endswith(".fld")]
    assert all(filecmp.cmp(out / f, tmp_path / "batch" / f, shallow=False) for f in compare)
    if options.get("graph"):
        assert got.graph == json.load(open(tmp_path / "batch" / "graph.json"))
        assert got.summary["graph"] == expected["graph"]
    else:
        assert got.graph is None
    if options.get("distance"):
        assert got.distance.astype("<f4").tobytes() == nrrd_payload(tmp_path / "batch" / "distance.nrrd")
    else:
        assert got.distance is None


def test_object_rules_and_layouts():
    """A level for grey volumes, and every memory layout read as (z, y, x)."""
    shape = (26, 30, 34)
    z, y, x = np.indices(shape)
    grey = 100.0 - np.sqrt((z - 13.0) ** 2 + (y - 15.0) ** 2 + ((x - 17.0) / 1.5) ** 2) * 10
    reference = fluxskel.skeletonize(grey > 20.0)
    for volume, level in [(grey, 20.0), (grey.astype(np.float32), 20.0), (grey.astype(">f8"), 20.0),
                          (np.ceil(grey).astype(np.int32) - 1, 19), (np.asfortranarray(grey > 20), None),
                          (np.swapaxes(np.swapaxes(grey > 20, 0, 2).copy(), 0, 2), None),
                          (np.pad(grey > 20, 1)[1:-1, 1:-1, 1:-1], None),
                          (np.repeat(grey > 20, 2, axis=2)[:, :, ::2], None)]:
        got = fluxskel.skeletonize(volume, level=level)
        assert got.skeleton.tobytes() == reference.skeleton.tobytes(), (volume.dtype, volume.strides)
        assert got.importance.tobytes() == reference.importance.tobytes()
    # NaN is not zero, -0.0 is.
    nan = np.where(grey > 20, np.nan, -0.0)
    assert fluxskel.skeletonize(nan).skeleton.tobytes() == reference.skeleton.tobytes()


def test_load_geometry(tmp_path, shapes):
    path, _ = nrrd_model(tmp_path, shapes)
    volume, grid = fluxskel.load(path)
    assert volume.dtype == bool and volume.shape == (36, 36, 36)
    assert grid.from_file and grid.origin == (10.0, -20.0, 3.5)
    assert grid.spacing == (0.5, 0.75, 2.0)
    assert grid.axes == ((0.5, 0, 0), (0, 0.75, 0), (0, 0, 2))
    _, plain = fluxskel.load(shapes("ball", 20))
    assert not plain.from_file and plain.spacing == (1, 1, 1) and plain.seeds == 0
    assert fluxskel.load(shapes("ball", 20, ".dat", seeds=4))[1].seeds == 4


def test_threads_in_parallel_calls():
    """Calls in several Python threads at once (the lock is released) give
    the results of one call alone."""
    from concurrent.futures import ThreadPoolExecutor

    volumes = [balls((30, 30, 30), [(15, 15, 15)], r) for r in (8, 10, 12, 13)]
    alone = [fluxskel.skeletonize(v, threads=1).importance.tobytes() for v in volumes]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda v: fluxskel.skeletonize(v, threads=2).importance.tobytes(), volumes))
    assert together == alone


def test_networkx_graph(shapes):
    """The networkx view of a graph: networkx's own counts of components and
    independent cycles are the graph's totals."""
    networkx = pytest.importorskip("networkx")
    for name, threshold in [("torus", -1.0), ("tjunction", -5.0), ("twoballs", -5.0)]:
        graph = fluxskel.skeletonize(shapes(name, 40), threshold, graph=True).graph
        g = fluxskel.to_networkx(graph)
        totals = graph["totals"]
        assert g.number_of_nodes() == totals["nodes"] and g.number_of_edges() == totals["branches"]
        components = networkx.number_connected_components(g)
        assert components == len(graph["components"])
        assert g.number_of_edges() - g.number_of_nodes() + components == totals["curve_loops"]
        for a, b, key, data in g.edges(keys=True, data=True):
            assert graph["branches"][key]["nodes"] == [a, b] and data["length"] == graph["branches"][key]["length"]


def test_doubtful_results_warn(tmp_path):
    """A shell and a skeleton of a few voxels warn with the batch's NOTE
    lines; an array's empty object names the rule that found no voxel. A
    good skeleton warns of nothing."""
    program = os.environ["FLUXSKEL_BATCH"]
    labels = np.zeros((24, 24, 24), np.uint8)
    labels[balls(labels.shape, [(12, 12, 12)], 9)] = 2
    model = write_nrrd(tmp_path / "labels.nrrd", labels)
    shell, point = "NOTE: .* of the object survived: the result is a shell", "NOTE: the skeleton keeps 1 voxel of"
    for volume, threshold, options, expected, flags in [
            (model, 5.0, {}, shell, []),
            (labels, 5.0, {}, shell, []),
            (model, -5.0, {"curve": True}, point, ["--curve"]),
            (labels, -5.0, {"label": 7}, r"^NOTE: no voxel has the label 7: the object and its skeleton are empty\.$",
             None),
            (labels, -5.0, {"level": 2}, r"^NOTE: no voxel is above the level 2: the object and its skeleton", None),
            (np.zeros((5, 5, 5), bool), -5.0, {}, r"^NOTE: the input has no object voxels: its skeleton is empty\.$",
             None)]:
        with pytest.warns(RuntimeWarning, match=expected) as caught:
            fluxskel.skeletonize(volume, threshold, **options)
        assert len(caught) == 1
        if flags is not None:
            out = subprocess.run([program, "-o", str(tmp_path / "batch"), *flags, "--", "%g" % threshold, "0", model],
                                 check=True, capture_output=True, text=True).stdout
            assert str(caught[0].message) in [line.strip() for line in out.splitlines()]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        fluxskel.skeletonize(model, label=2)


def test_progress_is_told_of_every_stage(shapes, monkeypatch):
    """progress(stage, done): every stage begins at 0 and ends at 1 in the
    summary's order, the thinning's shares rise between; the result is the
    same, and a callback that raises does not stop the run."""
    path = shapes("dumbbell", 40)
    seen = []
    r = fluxskel.skeletonize(path, "q0.02", curve=True, progress=lambda stage, done: seen.append((stage, done)))
    ends = [stage for stage, done in seen if done == 1.0]
    assert [stage for stage, done in seen if done == 0.0] == ends
    assert len(ends) == len(r.summary["seconds"])
    shares = [done for stage, done in seen if stage == "flux and thinning"]
    assert shares == sorted(shares) and 0 <= shares[0] and shares[-1] == 1.0
    plain = fluxskel.skeletonize(path, "q0.02", curve=True)
    assert np.array_equal(r.skeleton, plain.skeleton) and np.array_equal(r.importance, plain.importance)

    def fails(stage, done):
        raise RuntimeError("a callback's fault")

    import sys
    caught = []
    monkeypatch.setattr(sys, "unraisablehook", caught.append)
    assert np.array_equal(fluxskel.skeletonize(path, "q0.02", curve=True, progress=fails).skeleton, plain.skeleton)
    assert caught and all(isinstance(u.exc_value, RuntimeError) for u in caught)
    with pytest.raises(TypeError, match="progress cannot be int"):
        fluxskel.skeletonize(path, progress=3)
