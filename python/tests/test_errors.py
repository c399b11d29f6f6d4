"""What a user can get wrong ends in a Python exception with a clear
message, and the interpreter (and the next call) goes on."""

import inspect
import os
import resource
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import fluxskel
from conftest import balls, write_nrrd

GOOD = balls((20, 20, 20), [(10, 10, 10)], 6)

BAD_ARRAYS = [
    (np.ones((5, 5), bool), "3-D array .* has 2 dimensions"),
    (np.ones(5, bool), "has 1 dimension$"),
    (np.ones((5, 5, 5, 1), bool), "has 4 dimensions"),
    (np.ones((0, 5, 5), bool), "empty: axis z"),
    (np.ones((5, 5, 0), np.uint8), "empty: axis x"),
    (np.ones((1, 32764, 1), bool), "axis y has 32764 voxels; at most 32763 fit"),
    (np.broadcast_to(np.ones(1, bool), (2000, 2000, 600)), "2400000000 voxels; with the border at most 2"),
    (np.ones((4, 4, 4), np.complex64), "dtype complex64 is not supported"),
    (np.ones((4, 4, 4), object), "dtype object is not supported"),
    (np.full((4, 4, 4), "a"), "dtype <U1 is not supported"),
    (np.ones((4, 4, 4), "datetime64[s]"), "dtype datetime64.* is not supported"),
]


@pytest.mark.parametrize("volume,message", BAD_ARRAYS, ids=["%s-%d" % (m.split()[0], i) for i, (_, m) in
                                                          enumerate(BAD_ARRAYS)])
def test_bad_arrays(volume, message):
    with pytest.raises(ValueError, match=message):
        fluxskel.skeletonize(volume)


def test_bad_options():
    for options, error, message in [({"colapse": 1.0}, TypeError, "unexpected keyword argument 'colapse'"),
                                    ({"collapse": -1.0}, ValueError, "collapse must be a positive number"),
                                    ({"collapse": float("nan")}, ValueError, "collapse must be"),
                                    ({"collapse": "big"}, TypeError, "collapse cannot be str"),
                                    ({"threads": 0}, ValueError, "threads must be between 1 and 1024"),
                                    ({"threads": 1025}, ValueError, "threads must be between 1 and 1024"),
                                    ({"curve": True, "strength": -1}, ValueError, "strength must be 0 or more")]:
        with pytest.raises(error, match=message):
            fluxskel.skeletonize(GOOD, **options)
    for options, error, message in [({"level": "high"}, TypeError, "level cannot be str"),
                                    ({"level": 1, "label": 2}, ValueError, "level and label exclude each other"),
                                    ({"spacing": (1, 2)}, ValueError, "spacing must be three numbers"),
                                    ({"spacing": (1, 0, 1)}, ValueError, "spacing must be a positive number"),
                                    ({"spacing": (1e-300, 1, 1)}, ValueError,
                                     "spacing 1e-300 is below 1e-18, where distances would not be finite"),
                                    ({"spacing": (1, 1, 1e300)}, ValueError, r"spacing 1e\+300 is above 1e\+14"),
                                    ({"spacing": (1, 1, 2), "collapse": 1.0}, ValueError, "cannot run the collapse"),
                                    ({"spacing": (1, 1, 2), "method": 1}, ValueError, "needs the plain flux"),
                                    ({"threshold": "q1.5"}, ValueError, "share from 0 to 1, such as 'q0.02', not 'q1.5'"),
                                    ({"threshold": "-5"}, ValueError, "not '-5'")]:
        with pytest.raises(error, match=message):
            fluxskel.skeletonize(GOOD, **options)


def test_wrong_types(tmp_path, monkeypatch):
    """Values are taken as their own type, not coerced: bytes are no folder
    name, True is no number and 1 no flag."""
    monkeypatch.chdir(tmp_path)
    for options, name, kind in [({"out": b"1"}, "out", "bytes"), ({"distance": 1}, "distance", "int"),
                                ({"graph": "yes"}, "graph", "str"), ({"collapse": True}, "collapse", "bool"),
                                ({"threads": 2.0}, "threads", "float"), ({"label": 2.5}, "label", "float"),
                                ({"level": None, "prune": True}, "prune", "bool"),
                                ({"spacing": "abc"}, "spacing", "str"), ({"spacing": (1, True, 1)}, "spacing", "tuple"),
                                ({"threshold": True}, "threshold", "bool"), ({"threshold": b"q0.1"}, "threshold", "bytes"),
                                ({"method": "1"}, "method", "str"), ({"method": 1.0}, "method", "float")]:
        with pytest.raises(TypeError, match="skeletonize\\(\\): %s cannot be %s$" % (name, kind)):
            fluxskel.skeletonize(GOOD, **options)
    assert os.listdir(tmp_path) == []
    with pytest.raises(ValueError, match="method must be 0 .* or 1"):
        fluxskel.skeletonize(GOOD, method=2)
    # NumPy's scalars are numbers and flags; a path object is a folder name.
    numpy_options = dict(threshold=np.float32(-5), method=np.int64(0), threads=np.int32(2), distance=np.bool_(True),
                         spacing=np.ones(3), out=tmp_path / "numpy")
    same = fluxskel.skeletonize(GOOD, **numpy_options)
    assert same.importance.tobytes() == fluxskel.skeletonize(GOOD).importance.tobytes()
    assert sorted(os.listdir(tmp_path / "numpy")) == ["importance.fld", "importance.nrrd", "skeleton.nrrd"]


def test_signature_and_namespace():
    """Signature-based tools see every keyword option of the table; dir()
    shows the public names."""
    parameters = inspect.signature(fluxskel.skeletonize).parameters
    assert list(parameters) == ["volume", "threshold", "method"] + [name for name, _ in fluxskel._fluxskel.keywords()]
    assert all(p.kind == p.KEYWORD_ONLY for p in list(parameters.values())[3:])
    assert set(n for n in dir(fluxskel) if not n.startswith("__")) - {"dask"} == set(fluxskel.__all__)
    for ending in ("NRRD", "VTK", "AVS", "binary field", "NIfTI", "TIFF", "MetaImage"):
        assert ending in fluxskel.skeletonize.__doc__


def bad_files(tmp, shapes):
    torus = open(shapes("torus", 24), "rb").read()
    (tmp / "short.vtk").write_bytes(torus[:-100])
    (tmp / "ascii.vtk").write_bytes(b"# vtk DataFile Version 3.0\nASCII\n")
    (tmp / "bad.fld").write_bytes(b"# AVS\nndim=2\n")
    (tmp / "float.vtk").write_bytes(b"# vtk DataFile Version 3.0\nBINARY\nDATASET STRUCTURED_POINTS\n"
                                    b"DIMENSIONS 2 2 2\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 8\n"
                                    b"SCALARS s float\nLOOKUP_TABLE default\n" + bytes(32))
    (tmp / "folder.vtk").mkdir()
    write_nrrd(tmp / "flat.nrrd", np.ones((1, 4, 4), np.uint8))
    (tmp / "flat.nrrd").write_bytes((tmp / "flat.nrrd").read_bytes().replace(b"dimension: 3", b"dimension: 2"))
    # Geometry that cannot be a grid, and sizes that would wrap to 1.
    write_nrrd(tmp / "thin.nrrd", np.ones((4, 4, 4), np.uint8), ("(1,0,0) (0,0,0) (0,0,1)", "(0,0,0)"))
    write_nrrd(tmp / "nan.nrrd", np.ones((4, 4, 4), np.uint8))
    (tmp / "nan.nrrd").write_bytes((tmp / "nan.nrrd").read_bytes().replace(b"encoding: raw",
                                                                           b"encoding: raw\nspacings: nan 1 1"))
    (tmp / "wide.fld").write_bytes(b"ndim=3\ndim1=4294967297\ndim2=1\ndim3=1\nnspace=3\nveclen=1\ndata=byte\n"
                                   b"field=uniform\n\f\f\1")
    nifti = []
    try:
        import nibabel
    except ImportError:
        nibabel = None
    if nibabel:
        # A voxel size of 0 (nifticlib would read it as 1), and gzip data whose CRC-32 is wrong.
        flat = nibabel.Nifti1Image(np.ones((4, 4, 4), np.uint8), None)
        flat.header.set_zooms((0.5, 0, 1.5))
        nibabel.save(flat, tmp / "thin.nii")
        nibabel.save(nibabel.Nifti1Image(np.ones((4, 4, 4), np.uint8), np.eye(4)), tmp / "crc.nii.gz")
        data = bytearray((tmp / "crc.nii.gz").read_bytes())
        data[-8] ^= 1
        (tmp / "crc.nii.gz").write_bytes(bytes(data))
        nifti = [(tmp / "thin.nii", ValueError, "readNIfTI: the spacing 0 along y is not above 0"),
                 (tmp / "crc.nii.gz", ValueError, "readNIfTI: the gzip data fail their checksum")]
    return nifti + [
        (tmp / "missing.nrrd", FileNotFoundError, "No such file"),
        (tmp / "folder.vtk", IsADirectoryError, "Is a directory"),
        (tmp / "model.png", ValueError, "model.png: Unknown file format."),
        (tmp / "short.vtk", ValueError, r"Volume::readVTKField: failed condition \"read==dx\*dy\""),
        (tmp / "ascii.vtk", ValueError, "readVTKField: cannot load asci files. No volume could be loaded"),
        (tmp / "float.vtk", ValueError, "float.vtk holds VTK scalars of type float; only unsigned_char"),
        (tmp / "bad.fld", ValueError, r"readAVSField: failed condition \"dx==3\""),
        (tmp / "flat.nrrd", ValueError, "readNRRD: "),
        (tmp / "thin.nrrd", ValueError, "readNRRD: bad space directions .*: the spacing 0 along y is not above 0"),
        (tmp / "nan.nrrd", ValueError, "readNRRD: bad spacings 'nan 1 1': the spacing nan along x is not a finite"),
        (tmp / "wide.fld", ValueError, "wide.fld: the AVS field's dim1 4294967297 does not fit 32 bits"),
    ]


def test_bad_files_and_the_next_call(tmp_path, shapes):
    before = fluxskel.skeletonize(GOOD)
    for path, error, message in bad_files(tmp_path, shapes):
        for call in (fluxskel.load, fluxskel.skeletonize):
            with pytest.raises(error, match=message):
                call(path)
    after = fluxskel.skeletonize(GOOD)
    assert after.importance.tobytes() == before.importance.tobytes()
    assert after.skeleton.tobytes() == before.skeleton.tobytes()


def test_pipes_and_devices_refused_without_waiting(tmp_path):
    """A named pipe or a device under a model's name is refused before any
    open that would wait for a writer; the calls run in a child with a time
    limit, so that a regression fails instead of hanging the suite."""
    endings = [".nrrd", ".nhdr", ".vtk", ".fld", ".dat", ".nii", ".nii.gz", ".tif", ".mha", ".mhd"]
    cases = []
    for ending in endings:
        os.mkfifo(tmp_path / ("pipe" + ending))
        cases.append((str(tmp_path / ("pipe" + ending)), "is a named pipe, not a model file"))
    os.symlink("/dev/zero", tmp_path / "device.nrrd")
    cases.append((str(tmp_path / "device.nrrd"), "is a device, not a model file"))
    script = textwrap.dedent("""
        import sys, fluxskel
        for path in sys.argv[1:]:
            for call in (fluxskel.load, fluxskel.skeletonize):
                try:
                    call(path)
                    print("no error", path)
                except ValueError as e:
                    print(e)
    """)
    done = subprocess.run([sys.executable, "-c", script] + [path for path, _ in cases], capture_output=True,
                          text=True, env=os.environ, timeout=60)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 2 * len(cases), done.stdout
    for i, (path, message) in enumerate(cases):
        for line in lines[2 * i:2 * i + 2]:
            assert path in line and message in line, line


def test_unwritable_output(tmp_path):
    (tmp_path / "file").write_text("")
    with pytest.raises(NotADirectoryError, match="cannot make the output folder"):
        fluxskel.skeletonize(GOOD, out=tmp_path / "file")
    with pytest.raises(NotADirectoryError):
        fluxskel.skeletonize(GOOD, out=tmp_path / "file" / "below")


@pytest.mark.skipif(os.environ.get("FLUXSKEL_SANITIZED") == "1",
                    reason="the sanitizers' shadow memory does not fit a small address space")
def test_memory_error_and_the_next_call():
    """Volumes beyond the address space raise MemoryError; the process goes on."""
    script = textwrap.dedent("""
        import resource, numpy as np, fluxskel
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        try:
            fluxskel.skeletonize(np.ones((600, 600, 600), bool), threads=1)
        except MemoryError as e:
            print("MemoryError", e)
        small = np.zeros((9, 9, 9), bool)
        small[2:7, 2:7, 2:7] = True
        print("surviving", fluxskel.skeletonize(small, threads=1).summary["surviving_voxels"])
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert "MemoryError not enough memory to skeletonize 600 x 600 x 600 voxels" in done.stdout, done.stdout
    assert "surviving 1" in done.stdout, done.stdout


@pytest.mark.skipif(os.environ.get("FLUXSKEL_SANITIZED") == "1",
                    reason="the sanitizers' shadow memory does not fit a small address space")
def test_threads_beyond_the_address_space(tmp_path, shapes):
    """1024 threads' stacks do not fit 1 GiB of address space: MemoryError and
    the next call goes on; the batch exits 5 after one line."""
    script = textwrap.dedent("""
        import resource, numpy as np, fluxskel
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        small = np.zeros((9, 9, 9), bool)
        small[2:7, 2:7, 2:7] = True
        try:
            fluxskel.skeletonize(small, threads=1024)
        except MemoryError as e:
            print("MemoryError", e)
        print("surviving", fluxskel.skeletonize(small, threads=1).summary["surviving_voxels"])
    """)
    unlimited = {k: v for k, v in os.environ.items() if k != "OMP_THREAD_LIMIT"}  # the suite's share of the cores
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=unlimited)
    assert done.returncode == 0, done.stderr
    small = np.zeros((9, 9, 9), bool)
    small[2:7, 2:7, 2:7] = True
    surviving = fluxskel.skeletonize(small, threads=1).summary["surviving_voxels"]
    assert done.stdout.splitlines() == ["MemoryError cannot start 1024 worker threads (Resource temporarily "
                                        "unavailable); fewer with threads=", "surviving %d" % surviving], done.stdout
    batch = os.environ["FLUXSKEL_BATCH"]
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    done = subprocess.run([batch, "-o", str(tmp_path), "--threads", "1024", "--", "-5", "0", shapes("ball", 16)],
                          capture_output=True, text=True, preexec_fn=limit, env=unlimited)
    assert done.returncode == 5, done.stderr
    assert done.stderr.splitlines() == ["fluxskel-batch: out of memory: cannot start 1024 worker threads "
                                        "(Resource temporarily unavailable); fewer with --threads."], done.stderr

