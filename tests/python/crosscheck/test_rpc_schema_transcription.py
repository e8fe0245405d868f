"""Compares the compiled schema (the descriptor set the build writes) with an
independent transcription of every message's fields, made by someone other
than the author of the .proto files: tests/data/rpc_schema_transcription.json.
"""
import json
import re

import pytest

from vorn_testkit import rpc_build

from google.protobuf import descriptor_pb2  # noqa: E402

TRANSCRIPTION = rpc_build.ROOT / "tests" / "data" / "rpc_schema_transcription.json"
OWN_PACKAGES = ("vorn.rpc.", "google.rpc.")

# What the schema declares beyond the transcribed tables, and why.
EXPLAINED_EXTRAS = {
    "enum vorn.rpc.ErrorReason": "the field-violation reasons of the conversion errors, declared "
                                 "with the vorn.rpc messages outside the message tables",
}

F = descriptor_pb2.FieldDescriptorProto
SCALAR_NAMES = {
    F.TYPE_DOUBLE: "double", F.TYPE_FLOAT: "float", F.TYPE_INT64: "int64",
    F.TYPE_UINT64: "uint64", F.TYPE_INT32: "int32", F.TYPE_FIXED64: "fixed64",
    F.TYPE_FIXED32: "fixed32", F.TYPE_BOOL: "bool", F.TYPE_STRING: "string",
    F.TYPE_BYTES: "bytes", F.TYPE_UINT32: "uint32", F.TYPE_SFIXED32: "sfixed32",
    F.TYPE_SFIXED64: "sfixed64", F.TYPE_SINT32: "sint32", F.TYPE_SINT64: "sint64",
}


def load_descriptor_set():
    assert rpc_build.DESCRIPTOR_SET.is_file(), f"{rpc_build.DESCRIPTOR_SET} missing: build first"
    files = descriptor_pb2.FileDescriptorSet.FromString(rpc_build.DESCRIPTOR_SET.read_bytes())
    messages, enums, services = {}, {}, {}

    def walk(prefix, message):
        name = prefix + message.name
        messages[name] = message
        for nested in message.nested_type:
            walk(name + ".", nested)
        for enum in message.enum_type:
            enums[name + "." + enum.name] = enum

    for file in files.file:
        prefix = file.package + "."
        for message in file.message_type:
            walk(prefix, message)
        for enum in file.enum_type:
            enums[prefix + enum.name] = enum
        for service in file.service:
            services[prefix + service.name] = service
    return messages, enums, services


def type_name(field):
    return SCALAR_NAMES.get(field.type) or field.type_name.lstrip(".")


def describe_field(message, field, messages):
    """The field in the transcription's terms."""
    entry = messages.get(type_name(field)) if field.type == F.TYPE_MESSAGE else None
    is_map = entry is not None and entry.options.map_entry and field.label == F.LABEL_REPEATED
    oneof = None
    if field.HasField("oneof_index") and not field.proto3_optional:
        oneof = message.oneof_decl[field.oneof_index].name
    if is_map:
        key, value = (type_name(f) for f in sorted(entry.field, key=lambda f: f.number))
        label, typ = "map", f"map<{key},{value}>"
    else:
        key = value = None
        typ = type_name(field)
        if field.label == F.LABEL_REPEATED:
            label = "repeated"
        elif field.type == F.TYPE_MESSAGE:
            label = "singular_message"
        elif field.proto3_optional or oneof is not None:
            label = "optional"
        else:
            label = "plain"
    return {"name": field.name, "number": field.number, "type": typ, "label": label,
            "oneof": oneof, "map_key": key, "map_value": value}


def upper_snake(camel):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", camel).upper()


def differences(transcription):
    messages, enums, services = load_descriptor_set()
    found = []

    declared = {n for n, m in messages.items()
                if n.startswith(OWN_PACKAGES) and not m.options.map_entry}
    transcribed = set(transcription["messages"])
    for name in sorted(transcribed - set(messages)):
        found.append(f"message {name}: transcribed, not declared")
    for name in sorted(declared - transcribed):
        found.append(f"message {name}: declared, not transcribed")

    for name in sorted(transcribed & set(messages)):
        message = messages[name]
        got = [describe_field(message, f, messages) for f in message.field]
        want = transcription["messages"][name]["fields"]
        got_by_number = {f["number"]: f for f in got}
        want_by_number = {f["number"]: f for f in want}
        for number in sorted(set(want_by_number) | set(got_by_number)):
            w, g = want_by_number.get(number), got_by_number.get(number)
            if g is None:
                found.append(f"{name} field {number} ({w['name']}): transcribed, not declared")
                continue
            if w is None:
                found.append(f"{name} field {number} ({g['name']}): declared, not transcribed")
                continue
            for attribute in ("name", "type", "label", "oneof", "map_key", "map_value"):
                allowed = str(w[attribute]).split("|") if w[attribute] is not None else [None]
                if g[attribute] not in allowed:
                    found.append(f"{name} field {number} {attribute}: declared {g[attribute]!r}, "
                                 f"transcribed {w[attribute]!r}")
        if [f["number"] for f in got] != [f["number"] for f in want]:
            found.append(f"{name}: declaration order {[f['number'] for f in got]}, "
                         f"transcribed {[f['number'] for f in want]}")

    declared_enums = {n for n in enums if n.startswith(OWN_PACKAGES)}
    for name in sorted(set(transcription["enums"]) - set(enums)):
        found.append(f"enum {name}: transcribed, not declared")
    for name in sorted(declared_enums - set(transcription["enums"])):
        found.append(f"enum {name}: declared, not transcribed")
    for name in sorted(set(transcription["enums"]) & set(enums)):
        entry = transcription["enums"][name]
        values = {v.number: v.name for v in enums[name].value}
        fixed = {int(k): v for k, v in entry.get("schema_file_names", {}).items()}
        prefix = upper_snake(name.rsplit(".", 1)[1]) + "_"
        for camel, number in entry["values"].items():
            expected = fixed.get(number, prefix + upper_snake(camel))
            if values.get(number) != expected:
                found.append(f"enum {name} value {number}: declared {values.get(number)!r}, "
                             f"expected {expected!r}")
        for number in sorted(set(values) - set(entry["values"].values())):
            found.append(f"enum {name} value {number} ({values[number]}): declared, not transcribed")
        for number in entry.get("unused_numbers", []):
            if number in values:
                found.append(f"enum {name} value {number}: declared though unused")

    for name, methods in transcription.get("services", {}).items():
        service = services.get(name)
        if service is None:
            found.append(f"service {name}: transcribed, not declared")
            continue
        got = {m.name: [m.input_type.lstrip("."), m.output_type.lstrip("."),
                        "server_streaming" if m.server_streaming else "unary"]
               for m in service.method}
        if got != methods:
            found.append(f"service {name}: declared {got}, transcribed {methods}")
    for name in sorted(set(services) - set(transcription.get("services", {}))):
        found.append(f"service {name}: declared, not transcribed")
    return found


def test_compiled_schema_matches_the_independent_transcription():
    if not TRANSCRIPTION.is_file():
        pytest.skip(f"{TRANSCRIPTION.relative_to(rpc_build.ROOT)} not present yet: "
                    "the independent transcription has not landed")
    transcription = json.loads(TRANSCRIPTION.read_text())
    found = differences(transcription)
    unexplained = [d for d in found if not any(d.startswith(k) for k in EXPLAINED_EXTRAS)]
    assert unexplained == [], "\n".join(unexplained)
    assert sorted(d.split(":")[0] for d in found) == sorted(EXPLAINED_EXTRAS)


def test_error_reason_values():
    _, enums, _ = load_descriptor_set()
    values = {v.number: v.name for v in enums["vorn.rpc.ErrorReason"].value}
    assert values == {0: "ERROR_REASON_UNKNOWN", 1: "FIELD_INVALID", 2: "FIELD_MISSING"}
