"""Many volumes at once on a dask.distributed cluster.

    from fluxskel.dask import skeletonize_many
    summaries = skeletonize_many(["a.nrrd", "b.nrrd"], "results")
    summaries = skeletonize_many(files, "results", client=Client("tcp://scheduler:8786"))

One task per volume: each worker runs fluxskel.skeletonize and writes the
volume's files (skeleton.nrrd, importance.nrrd, importance.fld, as
fluxskel-batch writes them) into a folder of its own under `out`. The
workers need fluxskel importable and, for files, the paths readable.

Every label of a label volume too large for one process, stored as a zarr
array (or given as a dask array):

    from fluxskel.dask import skeletonize_labels
    summaries = skeletonize_labels("labels.zarr", "skeletons", client=client, curve=True)

finds the labels' boxes in one pass over the chunks, then runs one task per
label (small labels grouped into tasks of similar size), each reading only
its box, and writes skeletons/L.swc and skeletons/L.json (the label's graph)
for every label L: the files of fluxskel-batch --labels --graph DIR/ --graph
'DIR/{label}.json' on the same volume.

A cluster started by the call runs worker processes that import the main
script again, so a script calls it under `if __name__ == "__main__":`;
an unguarded call is refused before any process starts.
"""

import ast
import json
import os
import sys
import tempfile

import numpy as np

import fluxskel
from fluxskel import _fluxskel

__all__ = ["skeletonize_many", "skeletonize_labels"]

#: The readers' border around each label's box (fluxskel-batch's crops).
_BORDER = 2
#: About the bytes a label takes per voxel of its box with the border: the
#: block read, the one label's copy, the skeletonizer's volumes.
_BYTES_PER_BOX_VOXEL = 50


def _skeletonize_one(volume, folder, threshold, method, options):
    summary = fluxskel.skeletonize(volume, threshold, method, out=folder, **options).summary
    summary["folder"] = folder
    return summary


def _folder_names(inputs):
    """out's subfolders: a file's name up to its first dot, volume-NNN for
    an array; a name taken twice gets the input's index."""
    names = []
    for i, volume in enumerate(inputs):
        if isinstance(volume, (str, bytes, os.PathLike)):
            name = os.path.basename(os.fsdecode(volume)).split(".")[0] or "volume-%03d" % i
        else:
            name = "volume-%03d" % i
        names.append(name)
    return [name if names.count(name) == 1 else "%s-%03d" % (name, i) for i, name in enumerate(names)]


def _called_outside_main_guard():
    """True when the main script's module-level code makes this call outside
    `if __name__ == "__main__":` (worker processes would run it again)."""
    main = sys.modules.get("__main__")
    path = getattr(main, "__file__", None)
    if not path:
        return False  # an interactive session or python -c: nothing is run again
    frame = sys._getframe(1)
    while frame is not None and not (frame.f_globals is vars(main) and frame.f_code.co_name == "<module>"):
        frame = frame.f_back
    if frame is None:
        return False
    try:
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read(), path)
    except (OSError, SyntaxError, ValueError):
        return False
    line = frame.f_lineno
    return not any(isinstance(node, ast.If) and _is_main_test(node.test) and node.lineno <= line <= node.end_lineno
                   for node in ast.walk(tree))


def _is_main_test(test):
    """`__name__ == "__main__"`, either way round."""
    if not (isinstance(test, ast.Compare) and len(test.ops) == 1 and isinstance(test.ops[0], ast.Eq)):
        return False
    sides = [test.left, test.comparators[0]]
    names = [s for s in sides if isinstance(s, ast.Name) and s.id == "__name__"]
    texts = [s for s in sides if isinstance(s, ast.Constant) and s.value == "__main__"]
    return len(names) == 1 and len(texts) == 1


def skeletonize_many(inputs, out, client=None, threshold=-5.0, method=0, workers=None, **options):
    """Skeletonizes every file path or array of `inputs` on `client` (a
    dask.distributed Client; None starts a LocalCluster of `workers` worker
    processes for the call, by default one per input up to the cores), one
    task per volume, and returns the summaries in the order of `inputs`, each
    with the volume's folder under "folder".

    The options are fluxskel.skeletonize's; threads defaults to 1 per task
    (one task per worker thread keeps the cores busy)."""
    inputs = list(inputs)
    options.setdefault("threads", 1)
    folders = [os.path.join(os.fspath(out), name) for name in _folder_names(inputs)]
    if client is None:
        if _called_outside_main_guard():
            raise RuntimeError("fluxskel.dask.skeletonize_many starts worker processes, which run the main script "
                               "again: call it under `if __name__ == \"__main__\":` (or pass a client)")
        from distributed import Client, LocalCluster

        if workers is None:
            workers = max(1, min(len(inputs), len(os.sched_getaffinity(0))))
        with LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                          dashboard_address=None) as cluster, \
                Client(cluster) as local:
            return _run(local, inputs, folders, threshold, method, options)
    return _run(client, inputs, folders, threshold, method, options)


def _run(client, inputs, folders, threshold, method, options):
    # Arrays go to the workers once, not inside the task graph.
    volumes = [client.scatter(v) if not isinstance(v, (str, bytes, os.PathLike)) else v for v in inputs]
    futures = [client.submit(_skeletonize_one, v, folder, threshold, method, options, pure=False)
               for v, folder in zip(volumes, folders)]
    return client.gather(futures)


def _block_boxes(block, offset):
    """label -> [voxels, z0, y0, x0, z1, y1, x1] (inclusive, on the volume's
    grid) of one block whose first voxel is at `offset`."""
    block = np.asarray(block)
    labels, counts = np.unique(block, return_counts=True)
    boxes = {int(l): [int(c)] for l, c in zip(labels, counts) if l != 0}
    if not boxes:
        return boxes
    ends = [{}, {}]
    for axis in range(3):
        for i in range(block.shape[axis]):
            for l in np.unique(np.take(block, i, axis=axis)):
                if l == 0:
                    continue
                l = int(l)
                ends[0].setdefault((l, axis), i)
                ends[1][(l, axis)] = i
    for l, box in boxes.items():
        box += [offset[a] + ends[0][(l, a)] for a in range(3)] + [offset[a] + ends[1][(l, a)] for a in range(3)]
    return boxes


def _merge_boxes(*parts):
    merged = {}
    for part in parts:
        for l, b in part.items():
            m = merged.get(l)
            if m is None:
                merged[l] = list(b)
            else:
                merged[l] = [m[0] + b[0]] + [min(m[1 + a], b[1 + a]) for a in range(3)] + \
                            [max(m[4 + a], b[4 + a]) for a in range(3)]
    return merged


def _box_voxels(box):
    n = 1
    for a in range(3):
        n *= box[4 + a] - box[1 + a] + 1 + 2 * _BORDER
    return n


#: The temporaries' prefix: a worker killed while writing leaves one behind,
#: which the run removes at its end (one run at a time writes into a folder).
_TEMPORARY = ".fluxskel-"


def _write_whole(path, text):
    """The file whole or not at all: a temporary beside it, then renamed."""
    folder, name = os.path.split(path)
    fd, temp = tempfile.mkstemp(prefix=_TEMPORARY + name + ".", dir=folder)
    try:
        with os.fdopen(fd, "w") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


def _union(boxes):
    """The box (z0, y0, x0, z1, y1, x1) around the boxes."""
    return [min(b[1 + a] for b in boxes) for a in range(3)] + [max(b[4 + a] for b in boxes) for a in range(3)]


def _run_labels(group, block, out, threshold, method, options):
    """One task: each label of the group skeletonized in its box, cut from
    `block`, the group's union box (read once: a chunk holds many small
    labels), its files written. block: a zarr array to read it from, or the
    union box read already."""
    u = _union([b for _, b in group])
    if not isinstance(block, np.ndarray):
        block = block[u[0]:u[3] + 1, u[1]:u[4] + 1, u[2]:u[5] + 1]
    summaries = []
    for label, box in group:
        lo = [box[1 + a] - u[a] for a in range(3)]
        hi = [box[4 + a] - u[a] + 1 for a in range(3)]
        one = block[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        one = np.where(one == label, label, 0).astype(np.uint32)
        raw = _fluxskel.skeletonize_labels(one, threshold, method, False, tuple(box[1:4]), True, graph=True,
                                           **options)["labels"][label]
        _write_whole(os.path.join(out, "%d.swc" % label), raw["swc"])
        _write_whole(os.path.join(out, "%d.json" % label), raw["graph_json"])
        summaries.append(json.loads(raw["summary_json"]))
    return summaries


def _memory_limit(client):
    """The smallest memory limit of the client's workers in bytes; None without one."""
    limits = [w.get("memory_limit") or 0 for w in client.scheduler_info()["workers"].values()]
    limits = [l for l in limits if l > 0]
    return min(limits) if limits else None


def skeletonize_labels(store, out, client=None, threshold=-5.0, method=0, workers=None, memory_limit=None,
                       task_voxels=1 << 24, progress=False, **options):
    """Every non-zero label of `store` (a zarr array, the path of one, or a
    dask array of integers, axes z, y, x) skeletonized on `client` (None: a
    LocalCluster of `workers` processes for the call), its files out/L.swc
    and out/L.json written by the task that ran it; returns the labels'
    summaries in ascending label order, as fluxskel-batch --labels --json
    lists them.

    Boxes: one pass over the chunks (a dask reduction). Tasks: labels near
    each other grouped while the box around them holds at most
    `task_voxels` voxels (read once by the task), a larger label alone.
    A label whose box needs more than `memory_limit` bytes (default: the
    workers' smallest limit) is refused: its summary holds "refused", the
    line naming its box and the limit, and no file is written for it. Tasks
    of a worker that dies are run again (retries); the files appear whole
    or not at all (one run at a time writes into `out`: the run removes the
    temporaries that killed workers left). progress=True shows dask's
    progress bar of the tasks. The options are fluxskel.skeletonize_labels';
    threads defaults to 1 per task."""
    import dask
    import dask.array as da

    options.setdefault("threads", 1)
    if client is None:
        if _called_outside_main_guard():
            raise RuntimeError("fluxskel.dask.skeletonize_labels starts worker processes, which run the main script "
                               "again: call it under `if __name__ == \"__main__\":` (or pass a client)")
        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=workers or len(os.sched_getaffinity(0)), processes=True, threads_per_worker=1,
                          dashboard_address=None) as cluster, Client(cluster) as local:
            return skeletonize_labels(store, out, local, threshold, method, memory_limit=memory_limit,
                                      task_voxels=task_voxels, progress=progress, **options)
    if isinstance(store, da.Array):
        array, source = store, None
    else:
        import zarr

        source = zarr.open(store, mode="r") if isinstance(store, (str, os.PathLike)) else store
        array = da.from_zarr(source)
    if array.ndim != 3 or array.dtype.kind not in "iu":
        raise ValueError("the label volume must be a 3-D integer array (z, y, x), not %d-D %s"
                         % (array.ndim, array.dtype))
    out = os.fspath(out)
    os.makedirs(out, exist_ok=True)
    starts = [np.cumsum((0,) + c[:-1]) for c in array.chunks]
    blocks = array.to_delayed()
    parts = [dask.delayed(_block_boxes)(blocks[i], (int(starts[0][i[0]]), int(starts[1][i[1]]), int(starts[2][i[2]])))
             for i in np.ndindex(blocks.shape)]
    while len(parts) > 1:
        parts = [dask.delayed(_merge_boxes)(*parts[i:i + 8]) for i in range(0, len(parts), 8)]
    boxes = client.compute(parts[0]).result() if parts else {}
    limit = memory_limit if memory_limit is not None else _memory_limit(client)
    refused, order = {}, []
    for label, box in sorted(boxes.items()):
        need = _box_voxels(box) * _BYTES_PER_BOX_VOXEL
        if limit is not None and need > limit:
            refused[label] = {"label": label, "voxels": box[0], "refused": (
                "label %d: its box z %d..%d, y %d..%d, x %d..%d (%d voxels with the border) needs about %.1f MiB, "
                "above the memory limit of %.1f MiB" % (label, box[1], box[4], box[2], box[5], box[3], box[6],
                                                       _box_voxels(box), need / 2 ** 20, limit / 2 ** 20))}
        else:
            order.append((label, box))
    # Groups of labels near each other (in the order of the chunk at their
    # boxes' corner) whose union box stays within task_voxels (and its
    # uint32 samples within a quarter of the memory limit), or a label alone
    # when its own box is larger.
    if limit is not None:
        task_voxels = min(task_voxels, limit // 16)
    chunk = [c[0] for c in array.chunks]
    order.sort(key=lambda e: tuple(e[1][1 + a] // chunk[a] for a in range(3)))
    groups, group, u = [], [], None
    for label, box in order:
        grown = _union([[0] + u, box]) if group else box[1:]
        if group and _box_voxels([0] + grown) > task_voxels:
            groups.append(group)
            group, grown = [], box[1:]
        group.append((label, box))
        u = grown
    if group:
        groups.append(group)

    def block_of(g):
        if source is not None:
            return source
        u = _union([b for _, b in g])
        return array[u[0]:u[3] + 1, u[1]:u[4] + 1, u[2]:u[5] + 1]

    tasks = [dask.delayed(_run_labels, pure=False)(g, block_of(g), out, threshold, method,
                                                   options) for g in groups]
    futures = client.compute(tasks, retries=3)
    if progress:
        from distributed import progress as show

        show(futures)
    summaries = dict(refused)
    for done in client.gather(futures):
        for s in done:
            summaries[s["label"]] = s
    for name in os.listdir(out):
        if name.startswith(_TEMPORARY):
            os.unlink(os.path.join(out, name))
    return [summaries[l] for l in sorted(summaries)]
