"""out= as fluxskel-batch's -o: one writer per folder (the same lock file),
and the temporaries a killed call or run leaves are swept by the next one
of either."""

import fcntl
import os
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import fluxskel
from conftest import balls, write_nrrd

LOCK = ".fluxskel-batch.lock"
SMALL = balls((20, 20, 20), [(10, 10, 10)], 6)

# A call long enough to be caught: its stages, then its files being written.
LONG_CALL = textwrap.dedent("""
    import sys, numpy as np, fluxskel
    z, y, x = np.indices((160, 160, 160))
    volume = (z - 80) ** 2 + (y - 80) ** 2 + (x - 80) ** 2 < 75 ** 2
    fluxskel.skeletonize(volume, out=sys.argv[1], dump=True, threads=2)
""")


def temporaries(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith(".fluxskel-batch-"))


def start_long_call(folder):
    return subprocess.Popen([sys.executable, "-c", LONG_CALL, str(folder)], env=os.environ)


def lock_held(folder):
    try:
        with open(os.path.join(folder, LOCK)) as f:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return False
    except FileNotFoundError:
        return False
    except BlockingIOError:
        return True


def stop_when(child, condition):
    """Stops the child (SIGSTOP) at a moment the condition holds, checked
    again once it is stopped; False when it ended first."""
    while child.poll() is None:
        if condition():
            child.send_signal(signal.SIGSTOP)
            if condition():
                return True
            child.send_signal(signal.SIGCONT)
    return False


@pytest.mark.parametrize("sweeper", ["module", "batch"])
def test_a_killed_call_is_swept_by_the_next(tmp_path, sweeper):
    out = tmp_path / "out"
    for attempt in range(5):
        child = start_long_call(out)
        caught = stop_when(child, lambda: out.is_dir() and temporaries(out))
        child.kill()
        child.wait()
        if caught:
            break
    else:
        pytest.fail("the call wrote its files before it could be caught")
    left = temporaries(out)
    assert left
    if sweeper == "module":
        fluxskel.skeletonize(SMALL, out=out)
    else:
        model = write_nrrd(tmp_path / "small.nrrd", SMALL.astype(np.uint8))
        subprocess.run([os.environ["FLUXSKEL_BATCH"], "-q", "-o", str(out), "--", "-5", "0", model], check=True)
    assert temporaries(out) == []
    assert not os.path.exists(out / LOCK)
    assert {"skeleton.nrrd", "importance.nrrd", "importance.fld"} <= set(os.listdir(out))


def test_one_writer_per_folder(tmp_path, shapes):
    out = tmp_path / "out"
    child = start_long_call(out)
    try:
        assert stop_when(child, lambda: lock_held(out)), "the call ended before its lock was seen"
        done = subprocess.run([os.environ["FLUXSKEL_BATCH"], "-q", "-o", str(out), "--", "-5", "0",
                               shapes("ball", 16)], capture_output=True, text=True)
        assert done.returncode == 3, done.stderr
        assert "another run is writing into the output folder %s; this one stops." % out in done.stderr
        with pytest.raises(OSError, match="another run is writing into the output folder") as refused:
            fluxskel.skeletonize(SMALL, out=out)
        assert refused.value.filename == str(out)
        # A folder of its own is no trouble meanwhile.
        fluxskel.skeletonize(SMALL, out=tmp_path / "other")
    finally:
        child.send_signal(signal.SIGCONT)
    assert child.wait() == 0
    assert temporaries(out) == [] and not os.path.exists(out / LOCK)
