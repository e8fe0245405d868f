"""Checks the byte examples and read-mask cases of the request transcription
(tests/data/rpc_request_transcription.json) with Python's pure protobuf
runtime, so that the values the C++ test compares against
(tests/cpp/rpc/request_transcription_test.cc) do not rest on one hand-written
encoder. The C++ code itself is not consulted here."""
import json

import pytest

from vorn_testkit import rpc_build

rpc_build.require_pure_python_protobuf()
rpc_build.import_generated()

from google.rpc import error_details_pb2, status_pb2  # noqa: E402
from vorn.rpc import (  # noqa: E402
    ledger_service_pb2,
    state_service_pb2,
    subscription_service_pb2,
    transaction_execution_service_pb2,
)

TRANSCRIPTION = json.loads(
    (rpc_build.ROOT / "tests" / "data" / "rpc_request_transcription.json").read_text())

MESSAGES = {
    cls.DESCRIPTOR.full_name: cls
    for module in (ledger_service_pb2, state_service_pb2, subscription_service_pb2,
                   transaction_execution_service_pb2)
    for cls in (getattr(module, name) for name in dir(module))
    if isinstance(cls, type) and hasattr(cls, "DESCRIPTOR")
}
DETAILS = {
    "error_info": error_details_pb2.ErrorInfo,
    "bad_request": error_details_pb2.BadRequest,
    "retry_info": error_details_pb2.RetryInfo,
}


def example_id(example):
    return example["name"]


@pytest.mark.parametrize("example", [e for e in TRANSCRIPTION["byte_examples"]
                                     if not e.get("decode")], ids=example_id)
def test_request_examples_encode_alike_in_python(example):
    message = MESSAGES[example["message"]]()
    for name, value in example["fields"].items():
        if name == "read_mask":
            message.read_mask.SetInParent()
            message.read_mask.paths.extend(value)
        elif name == "page_token":
            setattr(message, name, value.encode())
        else:
            setattr(message, name, value)
    assert message.SerializeToString().hex() == example["hex"]
    if "object_id_bytes" in example:
        assert example["fields"]["object_id"] == "0x" + example["object_id_bytes"]
    if "length" in example:
        assert len(bytes.fromhex(example["hex"])) == example["length"]


@pytest.mark.parametrize("example", [e for e in TRANSCRIPTION["byte_examples"]
                                     if e.get("decode")], ids=example_id)
def test_reply_examples_decode_alike_in_python(example):
    reply = MESSAGES[example["message"]].FromString(bytes.fromhex(example["hex"]))
    balance = example["expect"]["balance"]
    assert reply.HasField("balance") == (balance is not None)
    if balance is not None:
        assert reply.balance == balance


def test_read_masks_follow_their_texts():
    for name, mask in TRANSCRIPTION["read_masks"].items():
        if mask["built_with"] == "from_str":
            assert [p for p in mask["text"].split(",") if p] == mask["paths"], name
    sizes = TRANSCRIPTION["from_paths_list_sizes"]
    masks = TRANSCRIPTION["read_masks"]
    for name in ("object", "transaction", "checkpoint", "execute", "simulate"):
        assert len(masks[name]["paths"]) == sizes[name]
    for name in ("epoch_query", "latest_system_state", "architecture_version"):
        assert len(masks[name]["paths"]) == sizes["epoch"]


def test_field_mask_cases_follow_the_splitting_rule():
    cases = TRANSCRIPTION["field_mask_util"]
    for text, paths in cases["from_str_cases"]:
        assert [p for p in text.split(",") if p] == paths, text
    for given, paths in cases["from_paths_cases"]:
        assert [p for p in given if p] == paths, given


def test_status_examples_decode_alike_in_python():
    status = TRANSCRIPTION["status_details"]
    example = status["status_bytes_example"]
    decoded = status_pb2.Status.FromString(bytes.fromhex(example["hex"]))
    assert (decoded.code, decoded.message) == (example["code"], example["message"])
    assert [[d.type_url, d.value.hex()] for d in decoded.details] == example["details"]

    values = status["detail_values"]
    for case in status["cases"]:
        for slot, value_name in (case["expect"] or {}).items():
            cls = DETAILS[slot]
            data = bytes.fromhex(values[value_name])
            assert cls.FromString(data).SerializeToString() == data
    with pytest.raises(Exception):
        error_details_pb2.ErrorInfo.FromString(bytes.fromhex(values["broken"]))
    for slot, url in status["type_urls"].items():
        assert url == "/" + DETAILS[slot].DESCRIPTOR.full_name
