"""A vessel tree on 0.5 x 0.5 x 1.5 mm voxels, from a NIfTI file and from an
ImageJ TIFF stack: the default curve skeleton on the file's own spacing has
the tree's ends, junctions and branches, with lengths and radii in mm within
5 % of the tubes', in fluxskel-batch and in the module alike."""

import json

import pytest

import fluxskel
from vessel_tree import write

pytest.importorskip("nibabel")
pytest.importorskip("tifffile")

# (length, radius) of the seven branches: four leaves, two children, the root.
EXPECTED = sorted([(25.0, 2.0)] * 4 + [(30.0, 3.0)] * 2 + [(40.0, 4.0)])


def check_graph(graph):
    kinds = [n["kind"] for n in graph["nodes"]]
    assert (kinds.count("end"), kinds.count("junction"), len(graph["branches"])) == (5, 3, 7)
    assert graph["totals"]["loops"] == 0
    got = sorted((b["length"], b["radius"]["mean"]) for b in graph["branches"])
    for (length, radius), (want_length, want_radius) in zip(got, EXPECTED):
        assert abs(length - want_length) <= 0.05 * want_length, (got, EXPECTED)
        assert abs(radius - want_radius) <= 0.05 * want_radius, (got, EXPECTED)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    return write(str(tmp_path_factory.mktemp("vessels")))


@pytest.mark.parametrize("index", [0, 1], ids=["nifti", "tiff"])
def test_the_files_spacing_gives_the_trees_graph(files, index, batch, tmp_path):
    path = files[index]
    summary = batch(path, tmp_path, "q0.02", 0, ["--curve", "--graph", str(tmp_path / "g.json")])
    assert summary["input"]["spacing"] == [0.5, 0.5, 1.5] and summary["input"]["spacing_source"] == "file"
    check_graph(json.load(open(tmp_path / "g.json")))
    r = fluxskel.skeletonize(path, "q0.02", curve=True, graph=True)
    assert r.summary["input"] == summary["input"]
    check_graph(r.graph)
