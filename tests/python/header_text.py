"""Reading C++ declarations of src/types as text, for the tests that compare
them with hand transcriptions in tests/data: type texts in one normal form,
aliases expanded, macro arguments split, transcribed type names mapped."""

import json
import pathlib
import re

REPO = pathlib.Path(__file__).resolve().parents[2]
TYPES = REPO / "src" / "types"


def load_transcription(file_name):
    return json.loads((REPO / "tests" / "data" / file_name).read_text())


def strip_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def normalise(cpp):
    """One spelling of a type: single spaces, no namespace prefix, ", " between arguments."""
    cpp = re.sub(r"\s+", " ", cpp).strip()
    cpp = cpp.replace("::vorn::types::", "").replace("vorn::types::", "")
    return re.sub(r"\s*([<>,])\s*", lambda m: ", " if m.group(1) == "," else m.group(1), cpp)


def expand(cpp, alias_map):
    """The normal form of `cpp` with every alias of `alias_map` replaced, recursively."""
    cpp = normalise(cpp)
    for _ in range(10):
        new = re.sub(r"(?<![\w:])(\w+)(?![\w:])",
                     lambda m: normalise(alias_map[m.group(1)]) if m.group(1) in alias_map else m.group(1), cpp)
        if new == cpp:
            return cpp
        cpp = new
    raise AssertionError(f"alias loop in {cpp}")


def split_args(text):
    """Splits macro or template arguments at top-level commas."""
    args, depth, current = [], 0, ""
    for ch in text:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == "," and depth == 0:
            args.append(current.strip())
            current = ""
        else:
            current += ch
    args.append(current.strip())
    return args


def code_type(written_type, same_name, type_map):
    """The C++ type a transcribed type name stands for: the same name, or its row in `type_map`."""
    if written_type in same_name:
        return written_type
    assert written_type in type_map, f"no mapping for the transcribed type {written_type!r}"
    return type_map[written_type]
