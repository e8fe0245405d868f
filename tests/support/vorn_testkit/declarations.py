"""What the compiled declarations of src/types say about themselves, as printed by
tests/cpp/types/declaration_dump (built under $VORN_BUILD_DIR), for the tests that
compare them with the hand transcriptions in tests/data: records with their members
and `fields()` lists, enumerations with their alternatives in tag order, plain
enumerations, aliases, constants and sample bytes of the hand-written writers.

Types are texts in one normal form: single spaces, ", " between arguments, no
namespace, every alias expanded (the dump prints the types themselves, the
transcriptions' type names go through `expand` with the dump's aliases)."""

import functools
import json
import re
import subprocess

from vorn_testkit.paths import BUILD_DIR, DATA


def load_transcription(file_name):
    return json.loads((DATA / file_name).read_text())


def dump_output(program):
    """The JSON a program under <build>/tests/cpp prints (`program` relative to that folder)."""
    path = BUILD_DIR / "tests" / "cpp" / program
    assert path.exists(), f"{path} is missing: build the project first (scripts/build)"
    return json.loads(subprocess.run([str(path)], check=True, capture_output=True, text=True, timeout=60).stdout)


@functools.cache
def declarations():
    return dump_output("types/declaration_dump")


def normalise(cpp):
    """One spelling of a type: single spaces, no namespace prefix, ", " between arguments."""
    cpp = re.sub(r"\s+", " ", cpp).strip()
    cpp = cpp.replace("::vorn::types::", "").replace("vorn::types::", "")
    return re.sub(r"\s*([<>,])\s*", lambda m: ", " if m.group(1) == "," else m.group(1), cpp)


def expand(cpp):
    """The normal form of `cpp` with every alias the dump knows replaced, recursively."""
    aliases = declarations()["aliases"]
    cpp = normalise(cpp)
    for _ in range(10):
        new = re.sub(r"(?<![\w:])(\w+)(?![\w:])",
                     lambda m: normalise(aliases[m.group(1)]) if m.group(1) in aliases else m.group(1), cpp)
        if new == cpp:
            return cpp
        cpp = new
    raise AssertionError(f"alias loop in {cpp}")


def code_type(written_type, same_name, type_map):
    """The C++ type a transcribed type name stands for: the same name, or its row in `type_map`."""
    if written_type in same_name:
        return written_type
    assert written_type in type_map, f"no mapping for the transcribed type {written_type!r}"
    return type_map[written_type]


def record(name):
    records = declarations()["records"]
    assert name in records, f"the dump has no record {name}"
    return records[name]


def members(described, private_tail=False):
    """Data members in declaration order: (name, type), trailing '_' of private members
    dropped. For a record that is not an aggregate, its `fields()` list, which must then
    follow its memory layout (declaration order) and fill it: no other data member
    before, between or after them, unless `private_tail` allows private state after
    the record's members (a cache, say)."""
    if described["members"] is not None:
        return [(m["name"].rstrip("_"), normalise(m["type"])) for m in described["members"]]
    assert described["fields"] is not None, f"{described['type']} has neither members nor fields()"
    assert described["fields_follow_layout"], f"{described['type']}: fields() out of declaration order"
    assert private_tail or described["fields_fill_layout"], f"{described['type']} has members outside fields()"
    return [(f["member"].rstrip("_"), normalise(f["type"])) for f in described["fields"]]


def fields(described):
    """The `fields()` list as (readable key, member) pairs, in order; None when there is none."""
    if described["fields"] is None:
        return None
    return [(f["key"], f["member"].rstrip("_")) for f in described["fields"]]


def enumeration(name):
    enumerations = declarations()["enumerations"]
    assert name in enumerations, f"the dump has no enumeration {name}"
    return enumerations[name]
