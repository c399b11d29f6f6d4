"""fluxskel.skeletonize_labels against fluxskel-batch --labels, byte for
byte: the label volume of the skeleton against skeleton.nrrd, the importance
against importance.nrrd, each label's summary and graph against the batch's
--json and per-label .json files."""

import json
import os

import numpy as np
import pytest

import fluxskel
from conftest import balls, nrrd_payload, write_nrrd


def touching(shape=(30, 32, 44)):
    """Three labels that touch: two balls cut at a plane and a bar through
    them; label 9 is not used, label 70000 needs 32 bits when wide."""
    v = np.zeros(shape, np.uint32)
    both = balls(shape, [(15, 16, 12), (15, 16, 28)], 9)
    x = np.indices(shape)[2]
    v[both & (x < 20)] = 1
    v[both & (x >= 20)] = 4
    v[13:17, 3:29, 36:41] = 7
    return v


# name: (threshold, method, keyword options, the batch's options)
CASES = {
    "surfaces": (-5.0, 0, {}, []),
    "curves": (-2.0, 0, {"curve": True}, ["--curve"]),
    "curves without branch pruning": (-2.0, 0, {"curve": True, "strength": 0}, ["--curve", "--strength", "0"]),
    "pruned curves": (-2.0, 0, {"curve": True, "prune": 0.05}, ["--curve", "--prune", "0.05"]),
    "quantile": ("q0.05", 0, {}, []),
    "anisotropic": (-5.0, 0, {"spacing": (0.5, 0.5, 1.5)}, ["--spacing", "0.5", "0.5", "1.5"]),
}


def without_seconds(entry):
    return {k: v for k, v in entry.items() if k != "seconds"}


@pytest.mark.parametrize("name", list(CASES))
def test_labels_as_the_batch(tmp_path, batch, name):
    threshold, method, options, batch_options = CASES[name]
    labels = touching()
    model = write_nrrd(tmp_path / "labels.nrrd", labels.astype(np.uint16))
    out = tmp_path / "out"
    summary = batch(model, out, threshold, method,
                    ["--labels", "--threads", "2", "--graph", str(out / "{label}.json"), *batch_options])
    r = fluxskel.skeletonize_labels(labels, threshold, method, skeleton=True, threads=3, **options)
    assert list(r) == [1, 4, 7]
    assert r.skeleton.dtype == np.uint16 and r.skeleton.shape == labels.shape
    assert r.skeleton.tobytes() == nrrd_payload(out / "skeleton.nrrd")
    importance = np.frombuffer(nrrd_payload(out / "importance.nrrd"), "<f4").reshape(labels.shape)
    for label, one in r.items():
        z, y, x = one.voxels.T
        assert (r.skeleton[z, y, x] == label).all() and (labels[z, y, x] == label).all()
        assert one.importance.tobytes() == importance[z, y, x].tobytes()
        assert len(one.radii) == len(one.voxels) and (one.radii > 0).all()
        entry = [e for e in summary["labels"] if e["label"] == label][0]
        assert without_seconds(one.summary) == without_seconds(entry)
        assert one.graph == json.load(open(out / ("%d.json" % label)))
    assert (r.skeleton != 0).sum() == summary["surviving_voxels"] == r.summary["surviving_voxels"]


def test_graph_per_label_to_networkx():
    r = fluxskel.skeletonize_labels(touching(), -2.0, curve=True)
    assert sum(one.graph["totals"]["branches"] for one in r.values()) > 0
    for label, one in r.items():
        g = fluxskel.to_networkx(one.graph)
        assert g.number_of_edges() == one.graph["totals"]["branches"]
        assert g.number_of_nodes() == one.graph["totals"]["nodes"] > 0
        assert all(d["label"] == label for _, d in g.nodes(data=True))
        # the graph's voxels are the skeleton's
        voxels = {tuple(v) for n in one.graph["nodes"] for v in n["voxels"]}
        voxels |= {tuple(v) for b in one.graph["branches"] for v in b["path"]}
        voxels |= {tuple(v) for p in one.graph["surface_pieces"] for v in p["voxels"]}
        assert voxels == {(x, y, z) for z, y, x in one.voxels.tolist()}
    assert fluxskel.skeletonize_labels(touching(), -2.0, graph=False)[1].graph is None


def test_wide_and_missing_labels():
    labels = touching()
    labels[labels == 4] = 70000
    r = fluxskel.skeletonize_labels(labels.astype(np.int64), skeleton=True)
    assert list(r) == [1, 7, 70000] and r.skeleton.dtype == np.uint32
    assert set(np.unique(r.skeleton)) == {0, 1, 7, 70000}
    empty = fluxskel.skeletonize_labels(np.zeros((4, 5, 6), np.uint8), skeleton=True)
    assert dict(empty) == {} and empty.summary["labels"] == 0 and not empty.skeleton.any()


@pytest.mark.parametrize("labels, options, message", [
    (np.zeros((4, 4, 4), np.float32), {}, "integer array"),
    (np.full((4, 4, 4), -1, np.int16), {}, "negative"),
    (np.zeros((4, 4), np.uint8), {}, "3-D"),
    (np.zeros((4, 4, 4), np.uint8), {"collapse": 1.0}, "collapse"),
    (np.zeros((4, 4, 4), np.uint8), {"out": "x"}, "no distance, out"),
    (np.zeros((4, 4, 4), np.uint8), {"label": 3}, "no distance, out"),
])
def test_refused(labels, options, message):
    with pytest.raises(ValueError, match=message):
        fluxskel.skeletonize_labels(labels, **options)
