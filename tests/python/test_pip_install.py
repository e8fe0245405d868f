"""pip installs the module (pyproject.toml, pep517/vorn_build_backend.py) from
a copy of the checkout into a new virtual environment, with no package index,
reusing the suite's build folder so that nothing is compiled again; the
installed module works from a folder outside both, and `pip wheel` makes a
wheel whose RECORD holds."""

import base64
import csv
import hashlib
import importlib.util
import io
import json
import os
import platform
import struct
import subprocess
import sys
import tarfile
import tomllib
import zipfile

import nacl.signing
import pytest

from vorn_testkit.key_oracle import EXAMPLE_TX, RFC8032, address_of_public_key, split_signed
from vorn_testkit.paths import BUILD_DIR, REPO

pytestmark = pytest.mark.timeout(300)
STEP_TIMEOUT = 120  # seconds for one subprocess: the environment, pip, the program
PROJECT = tomllib.loads((REPO / "pyproject.toml").read_text())["project"]
TAG = "cp{0}{1}-cp{0}{1}-linux_{2}".format(*sys.version_info[:2], platform.machine())


def build_setting(name):
    for line in (BUILD_DIR / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return ""


# The module of a sanitizer build loads only with the sanitizer runtime
# preloaded: the backend makes no wheel of it.
needs_release_build = pytest.mark.skipif(
    any(build_setting(option) not in ("", "OFF") for option in ("VORN_SANITIZE", "VORN_FUZZ")),
    reason="the suite's build folder is a sanitizer build")


def section_names(elf):
    """The section names of a 64-bit little-endian ELF file's bytes."""
    assert elf[:6] == b"\x7fELF\x02\x01"
    (offset,) = struct.unpack_from("<Q", elf, 0x28)
    entry_size, count, names_index = struct.unpack_from("<HHH", elf, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", elf, offset + i * entry_size) for i in range(count)]
    names_at, names_size = headers[names_index][4:6]
    table = elf[names_at:names_at + names_size]
    return {table[h[0]:table.index(b"\0", h[0])].decode() for h in headers}


def load_backend(source, name):
    """The backend module of the source tree `source` (its own copy: the
    backend works on the tree it lies in)."""
    spec = importlib.util.spec_from_file_location(name, source / "pep517" / "vorn_build_backend.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run(command, **kwargs):
    """Runs `command` bounded, with pip and Python settings of this machine and
    this process left out; answers its output (stdout and stderr)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PIP_", "PYTHON"))}
    env.update(PIP_CONFIG_FILE=os.devnull, VORN_BUILD_DIR=str(BUILD_DIR.resolve()))
    done = subprocess.run([str(part) for part in command], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=STEP_TIMEOUT, **kwargs)
    assert done.returncode == 0, done.stdout
    return done.stdout


def unpack(archive, folder):
    with tarfile.open(archive) as tar:
        tar.extractall(folder)
    (top,) = folder.iterdir()
    return top


@pytest.fixture(scope="module")
def places(tmp_path_factory):
    """The checkout's tracked files (unpacked from the source archive the
    backend makes of them), a new virtual environment, and a folder outside
    both."""
    root = tmp_path_factory.mktemp("pip")
    archive = load_backend(REPO, "backend_of_the_checkout").build_sdist(str(root))
    (root / "checkout").mkdir()
    checkout = unpack(root / archive, root / "checkout")
    run(["/usr/bin/python3", "-m", "venv", root / "venv"])
    (root / "elsewhere").mkdir()
    return {"archive": root / archive, "checkout": checkout, "venv": root / "venv", "elsewhere": root / "elsewhere"}


def test_source_archive_holds_the_tracked_files_and_is_made_again_from_its_copy(places, tmp_path):
    with tarfile.open(places["archive"]) as tar:
        members = {m.name: tar.extractfile(m).read() for m in tar.getmembers()}
    top = "%s-%s/" % (PROJECT["name"], PROJECT["version"])
    assert all(name.startswith(top) for name in members)
    tracked = subprocess.run(["git", "-C", REPO, "ls-files", "-z"], capture_output=True, timeout=STEP_TIMEOUT)
    if tracked.returncode == 0:
        names = [name for name in tracked.stdout.decode().split("\0") if name and (REPO / name).is_file()]
        assert sorted(members) == sorted([top + name for name in names] + [top + "PKG-INFO"])
    assert b"Name: vorn_sdk\n" in members[top + "PKG-INFO"]
    # The unpacked copy, outside git and after pip built from it, gives the same archive.
    again = load_backend(places["checkout"], "backend_of_the_copy").build_sdist(str(tmp_path))
    assert (tmp_path / again).read_bytes() == places["archive"].read_bytes()


PROGRAM = """
import asyncio, json, sys
import vorn_sdk

async def chain(url):
    client = await vorn_sdk.VornClient(url)
    return await asyncio.wait_for(client.get_chain_identifier(), 30)

secret, tx, url = sys.argv[1:]
key = vorn_sdk.Keypair.from_secret_key(secret)
print(json.dumps({"file": vorn_sdk.__file__, "address": key.address(), "signed": key.sign(bytes.fromhex(tx)).hex(),
                  "chain": asyncio.run(chain(url))}))
"""


@needs_release_build
def test_pip_install_from_a_copy_into_a_new_environment_works_from_elsewhere(places, fake_node):
    venv = places["venv"]
    out = run([venv / "bin" / "pip", "install", "-v", "--no-index", "--no-cache-dir", places["checkout"]])
    assert "cmake --build %s --target vorn_sdk_module" % BUILD_DIR.resolve() in out
    assert "Successfully installed vorn_sdk-" + PROJECT["version"] in out

    fake_node.chain(chain="installed")
    vector = RFC8032[0]
    # -I: neither the environment's PYTHON* settings nor the current folder reach sys.path.
    result = json.loads(run([venv / "bin" / "python", "-I", "-c", PROGRAM, vector["secret"], EXAMPLE_TX.hex(),
                             fake_node.url], cwd=places["elsewhere"]))
    site_packages = venv / "lib" / ("python%d.%d" % sys.version_info[:2]) / "site-packages"
    assert os.path.dirname(result["file"]) == str(site_packages)
    public = bytes.fromhex(vector["public"])
    assert result["address"] == address_of_public_key(public)
    intent_message, signature = split_signed(bytes.fromhex(result["signed"]))
    assert signature[65:] == public
    nacl.signing.VerifyKey(public).verify(hashlib.blake2b(intent_message, digest_size=32).digest(), signature[1:65])
    assert result["chain"] == "installed"


@needs_release_build
def test_pip_wheel_holds_the_module_and_a_record_that_checks_out(places, tmp_path):
    run([places["venv"] / "bin" / "pip", "wheel", "--no-index", "--no-cache-dir", "--no-deps", "-w", tmp_path,
         places["checkout"]])
    dist = "%s-%s" % (PROJECT["name"], PROJECT["version"])
    (wheel,) = tmp_path.iterdir()
    assert wheel.name == "%s-%s.whl" % (dist, TAG)
    with zipfile.ZipFile(wheel) as archive:
        files = {name: archive.read(name) for name in archive.namelist()}
    module = next((BUILD_DIR / "src" / "python").glob("vorn_sdk.*.so")).name
    assert sorted(files) == sorted([module] + [dist + ".dist-info/" + n for n in ("METADATA", "WHEEL", "RECORD")])
    assert files[module] == (BUILD_DIR / "src" / "python" / module).read_bytes()
    # A Release module has no symbol table; the dynamic one, which exports the
    # initialiser, stays (the install test imports the module).
    sections = section_names(files[module])
    assert ".dynsym" in sections
    assert (".symtab" in sections) == (build_setting("CMAKE_BUILD_TYPE") not in ("", "Release"))

    record = list(csv.reader(io.StringIO(files[dist + ".dist-info/RECORD"].decode())))
    assert sorted(row[0] for row in record) == sorted(files)
    for name, digest, size in record:
        if name.endswith("/RECORD"):
            assert (digest, size) == ("", "")
            continue
        expected = base64.urlsafe_b64encode(hashlib.sha256(files[name]).digest()).rstrip(b"=").decode()
        assert (digest, int(size)) == ("sha256=" + expected, len(files[name])), name

    assert files[dist + ".dist-info/METADATA"].decode().splitlines() == [
        "Metadata-Version: 2.1", "Name: vorn_sdk", "Version: " + PROJECT["version"],
        "Summary: " + PROJECT["description"], "Requires-Python: ==%d.%d.*" % sys.version_info[:2]]
    wheel_fields = files[dist + ".dist-info/WHEEL"].decode()
    assert "Root-Is-Purelib: false\n" in wheel_fields and "Tag: %s\n" % TAG in wheel_fields


def cache(**entries):
    settings = {"Python3_EXECUTABLE:FILEPATH": "/usr/bin/python3", "VORN_SANITIZE:STRING": "OFF", **entries}
    return "".join("%s=%s\n" % item for item in settings.items())


@pytest.mark.parametrize("interpreter, cache_text, message", [
    ("/opt/other/bin/python3", None, "the module is built for Debian's CPython, /opt/other/bin/python3, and this is "),
    ("/usr/bin/python3", cache(**{"Python3_EXECUTABLE:FILEPATH": "/opt/other/bin/python3"}),
     "is configured for the interpreter '/opt/other/bin/python3', not /usr/bin/python3"),
    ("/usr/bin/python3", cache(**{"VORN_SANITIZE:STRING": "address"}),
     "has VORN_SANITIZE=address: its module loads only with the sanitizer runtime preloaded"),
    ("/usr/bin/python3", cache(**{"VORN_FUZZ:BOOL": "ON"}), "has VORN_FUZZ=ON"),
])
def test_the_backend_refuses_an_interpreter_or_build_folder_it_cannot_build_for(
        tmp_path, monkeypatch, interpreter, cache_text, message):
    backend = load_backend(REPO, "backend_refusing")
    monkeypatch.setattr(backend, "INTERPRETER", interpreter)
    if cache_text is not None:
        (tmp_path / "CMakeCache.txt").write_text(cache_text)
    with pytest.raises(SystemExit) as info:
        backend.build_wheel(str(tmp_path), {"build-dir": str(tmp_path)})
    assert str(info.value).startswith("vorn_sdk: ") and message in str(info.value)
    assert list(tmp_path.iterdir()) == ([tmp_path / "CMakeCache.txt"] if cache_text else [])
