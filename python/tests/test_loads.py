"""Model files load in several Python threads at once, each call with its
own readers' messages."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np

import fluxskel
from conftest import write_nrrd
from test_errors import bad_files


def outcome(path):
    try:
        array, grid = fluxskel.load(path)
        return "loaded", array.tobytes(), grid.spacing
    except Exception as e:  # the type and the text are what is compared
        return type(e).__name__, str(e)


def test_concurrent_loads_keep_their_own_messages(tmp_path, shapes):
    files = [path for path, _, _ in bad_files(tmp_path, shapes)]
    files.append(write_nrrd(tmp_path / "good.nrrd", np.ones((3, 4, 5), np.uint8)))
    files.append(shapes("torus", 24))
    alone = [outcome(f) for f in files]
    assert sum(o[0] == "ValueError" for o in alone) >= 5
    with ThreadPoolExecutor(6) as pool:
        for _ in range(5):
            assert list(pool.map(outcome, files)) == alone
