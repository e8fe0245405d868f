"""The build backend of `pip install .` and `pip wheel .` (PEP 517).

It uses the standard library only and asks for no build requirements, so pip
installs nothing into its isolated build environment and needs no package
index. It builds the CMake target vorn_sdk_module (clang 16, Release, the
configuration scripts/build makes) and writes the wheel itself: the extension
module at the top level and its vorn_sdk-<version>.dist-info (METADATA, WHEEL,
RECORD). Name, version and summary come from pyproject.toml's [project] table;
Requires-Python is the running interpreter's version, the one the module is
built for.

The build folder, built again (its module target only) on every call:
  - the one named by the config setting build-dir (pip --config-settings
    build-dir=PATH) or by $VORN_BUILD_DIR (as for scripts/build), configured
    only when it has no CMakeCache.txt yet: a folder scripts/build made is
    reused as it is;
  - otherwise build-pip/ in the source tree.

The module is built for Debian's CPython, /usr/bin/python3: the backend stops
with a message under any other interpreter. A virtual environment made with
`/usr/bin/python3 -m venv` runs it.
"""

import base64
import gzip
import hashlib
import io
import os
import pathlib
import subprocess
import sys
import sysconfig
import tarfile
import tomllib
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parents[1]
INTERPRETER = "/usr/bin/python3"
TARGET = "vorn_sdk_module"
MODULE = "vorn_sdk"
# Entries of the wheel and the source archive carry this date, so that the
# same files give the same archive, byte for byte.
ARCHIVE_DATE = (1980, 1, 1, 0, 0, 0)
ARCHIVE_EPOCH = 315532800  # 1980-01-01, for tar


def refuse(message):
    """Stops the build with `message` (pip shows it under the hook's output)."""
    sys.exit("vorn_sdk: " + message)


# ---- the interpreter and the metadata ----


def check_interpreter():
    running = os.path.realpath(getattr(sys, "_base_executable", sys.executable))
    if sys.implementation.name != "cpython" or running != os.path.realpath(INTERPRETER):
        refuse("the module is built for Debian's CPython, %s, and this is %s (%s %s): install it with that "
               "interpreter, for instance from a virtual environment made with `%s -m venv`" %
               (INTERPRETER, sys.executable, sys.implementation.name, sys.version.split()[0], INTERPRETER))


def project():
    with open(SOURCE / "pyproject.toml", "rb") as file:
        return tomllib.load(file)["project"]


def dist_name():
    """The name as file names write it, with the version: vorn_sdk-0.1.0."""
    fields = project()
    return "%s-%s" % (fields["name"].replace("-", "_"), fields["version"])


def metadata(with_python=True):
    fields = project()
    lines = ["Metadata-Version: 2.1", "Name: " + fields["name"], "Version: " + fields["version"],
             "Summary: " + fields["description"]]
    if with_python:
        lines.append("Requires-Python: ==%d.%d.*" % sys.version_info[:2])
    return "\n".join(lines) + "\n"


def wheel_tag():
    """cp311-cp311-linux_x86_64 for Debian 12's CPython on x86-64."""
    python = "cp%d%d" % sys.version_info[:2]
    abi = "cp" + sysconfig.get_config_var("SOABI").split("-")[1]
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "%s-%s-%s" % (python, abi, platform)


def wheel_file():
    fields = project()
    return "WHEEL", ("Wheel-Version: 1.0\nGenerator: vorn_build_backend %s\nRoot-Is-Purelib: false\nTag: %s\n" %
                     (fields["version"], wheel_tag()))


def write_dist_info(folder):
    """Writes <folder>/vorn_sdk-<version>.dist-info with METADATA and WHEEL;
    answers its name."""
    info = pathlib.Path(folder) / (dist_name() + ".dist-info")
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(metadata())
    name, text = wheel_file()
    (info / name).write_text(text)
    return info.name


# ---- the build ----


def read_cache(build):
    """The entries of <build>/CMakeCache.txt, NAME -> value."""
    entries = {}
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line and not line.startswith(("#", "//")) and "=" in line:
            key, value = line.split("=", 1)
            entries[key.split(":", 1)[0]] = value
    return entries


def check_build_folder(build):
    cache = read_cache(build)
    python = cache.get("Python3_EXECUTABLE", "")
    if os.path.realpath(python) != os.path.realpath(INTERPRETER):
        refuse("the build folder %s is configured for the interpreter %r, not %s: name another build folder "
               "(build-dir, VORN_BUILD_DIR) or none" % (build, python, INTERPRETER))
    for option in ("VORN_SANITIZE", "VORN_FUZZ"):
        if cache.get(option, "OFF").upper() not in ("OFF", "FALSE", "0", "NO", "N", ""):
            refuse("the build folder %s has %s=%s: its module loads only with the sanitizer runtime preloaded; "
                   "name a Release build folder (build-dir, VORN_BUILD_DIR) or none" %
                   (build, option, cache[option]))


def run(command):
    print("vorn_sdk: " + " ".join(command), file=sys.stderr, flush=True)
    subprocess.run(command, check=True, stdout=sys.stderr)


def build_module(config_settings):
    """Builds the module target; answers the path of the module file."""
    named = (config_settings or {}).get("build-dir") or os.environ.get("VORN_BUILD_DIR")
    build = pathlib.Path(named).resolve() if named else SOURCE / "build-pip"
    if not (build / "CMakeCache.txt").exists():
        # As scripts/build configures, and Release whatever the environment's CMAKE_BUILD_TYPE.
        run(["cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja", "-DPython3_EXECUTABLE=" + INTERPRETER,
             "-DCMAKE_BUILD_TYPE=Release", "--log-level=WARNING"])
    check_build_folder(build)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    run(["cmake", "--build", str(build), "--target", TARGET, "--parallel", jobs])
    module = build / "src" / "python" / (MODULE + sysconfig.get_config_var("EXT_SUFFIX"))
    if not module.is_file():
        refuse("the build made no %s" % module)
    return module


# ---- archives ----


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def write_wheel(folder, files):
    """Writes the wheel of `files` ([(name in the archive, bytes, mode)]) and
    its RECORD into `folder`; answers the wheel's file name."""
    info = dist_name() + ".dist-info"
    name, text = wheel_file()
    files = files + [(info + "/METADATA", metadata().encode(), 0o644), (info + "/" + name, text.encode(), 0o644)]
    record = "".join(record_line(path, data) + "\n" for path, data, _ in files) + info + "/RECORD,,\n"
    files.append((info + "/RECORD", record.encode(), 0o644))
    wheel = "%s-%s.whl" % (dist_name(), wheel_tag())
    with zipfile.ZipFile(pathlib.Path(folder) / wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data, mode in files:
            entry = zipfile.ZipInfo(path, ARCHIVE_DATE)
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    return wheel


def source_files():
    """The files of a source archive: those git tracks, or, outside a
    checkout (an unpacked source archive), every file but local output."""
    try:
        listed = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z"], check=True, capture_output=True).stdout
        names = [name for name in listed.decode().split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        names = [str(path.relative_to(SOURCE)) for path in SOURCE.rglob("*") if not is_local_output(path)]
    return sorted(name for name in names if name != "PKG-INFO" and (SOURCE / name).is_file())


def is_local_output(path):
    """Whether `path` is what builds, Python or pytest left in the tree, or git's own."""
    parts = path.relative_to(SOURCE).parts
    return (parts[0].startswith("build") and (SOURCE / parts[0]).is_dir() or path.suffix == ".pyc"
            or any(part in ("__pycache__", ".pytest_cache", ".git") for part in parts))


# ---- the hooks (PEP 517) ----


def get_requires_for_build_wheel(config_settings=None):
    check_interpreter()
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    check_interpreter()
    return write_dist_info(metadata_directory)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    check_interpreter()
    module = build_module(config_settings)
    return write_wheel(wheel_directory, [(module.name, module.read_bytes(), 0o755)])


def build_sdist(sdist_directory, config_settings=None):
    top = dist_name()
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.PAX_FORMAT) as archive:

        def add(name, data, mode):
            entry = tarfile.TarInfo("%s/%s" % (top, name))
            entry.size, entry.mode, entry.mtime = len(data), mode, ARCHIVE_EPOCH
            archive.addfile(entry, io.BytesIO(data))

        for name in source_files():
            path = SOURCE / name
            add(name, path.read_bytes(), 0o755 if os.access(path, os.X_OK) else 0o644)
        # Requires-Python is the building interpreter's: a source archive has none.
        add("PKG-INFO", metadata(with_python=False).encode(), 0o644)
    archive_name = top + ".tar.gz"
    with open(pathlib.Path(sdist_directory) / archive_name, "wb") as file:
        with gzip.GzipFile(filename="", mode="wb", fileobj=file, mtime=ARCHIVE_EPOCH) as packed:
            packed.write(tar_bytes.getvalue())
    return archive_name
