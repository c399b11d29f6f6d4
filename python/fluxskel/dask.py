"""Many volumes at once on a dask.distributed cluster.

    from fluxskel.dask import skeletonize_many
    summaries = skeletonize_many(["a.nrrd", "b.nrrd"], "results")
    summaries = skeletonize_many(files, "results", client=Client("tcp://scheduler:8786"))

One task per volume: each worker runs fluxskel.skeletonize and writes the
volume's files (skeleton.nrrd, importance.nrrd, importance.fld, as
fluxskel-batch writes them) into a folder of its own under `out`. The
workers need fluxskel importable and, for files, the paths readable.

A cluster started by the call runs worker processes that import the main
script again, so a script calls it under `if __name__ == "__main__":`;
an unguarded call is refused before any process starts.
"""

import ast
import os
import sys

import fluxskel

__all__ = ["skeletonize_many"]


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
