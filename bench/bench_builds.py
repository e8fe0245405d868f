"""The builds a benchmark compares, as VORN_BENCH_BUILDS names them:
LABEL=FOLDER entries joined by ":" (a bare FOLDER is labelled by its name),
or else the one build folder VORN_BUILD_DIR (default build)."""
import os
import pathlib


def builds_named():
    """{label: resolved build folder}, in the order named."""
    named = os.environ.get("VORN_BENCH_BUILDS", os.environ.get("VORN_BUILD_DIR", "build")).split(":")
    builds = {}
    for entry in named:
        label, _, folder = entry.rpartition("=")
        builds[label or pathlib.Path(folder).name] = pathlib.Path(folder).resolve()
    return builds
