"""Wire messages written by Python's own protobuf runtime, converted by the C++
conversions (tests/cpp/convert/convert_wire_tool) through both steps.

Covers defaults present and absent, unknown field numbers, open enumerations
(negative numbers, numbers past the last declared one, numbers past 2^32 on
the wire), every execution-error kind with its core variant and detail values,
and effects. Expected texts follow the core records' debug forms.
"""

import pytest

from vorn_testkit import convert_build, rpc_build
from vorn_testkit.encodings import base58, varint

rpc_build.require_pure_python_protobuf()
rpc_build.import_generated()

from vorn.rpc import effects_pb2, object_pb2  # noqa: E402

ID_HEX = "ab" * 32
DIGEST = base58(bytes([7]) * 32)
PREFIX = "error converting from protobuf: field: "
BAD_ADDRESS = " reason: FIELD_INVALID description: Unable to parse Address (must be hex string of length 32)"
BAD_DIGEST = " reason: FIELD_INVALID description: Unable to parse Digest (must be Base58 string of length 32)"


def convert(what, data):
    result = convert_build.run_convert_tool("wire-to-core", what, data=data)
    assert result.returncode in (0, 1), result.stderr.decode()
    return result.stdout.decode().rstrip("\n")


def full_object(**changes):
    fields = dict(object_id="0x" + ID_HEX, version=12, digest="not read",
                  owner=object_pb2.Owner(kind=object_pb2.OWNER_KIND_ADDRESS, address="cd"), object_type="Coin",
                  contents=b"\x01\x02", previous_transaction=DIGEST)
    fields.update(changes)
    return object_pb2.Object(**{k: v for k, v in fields.items() if v is not None})


def object_text(version=12, contents=b"\x01\x02", owner=None, object_type="Coin"):
    owner = owner or "AddressOwner(" + "00" * 31 + "cd)"
    data = list(bytes.fromhex(ID_HEX) + contents)
    return ("ok ObjectInner { data: ObjectData { object_type: " + object_type + ", version: Version(" + str(version)
            + "), contents: [" + ", ".join(map(str, data)) + "] }, owner: " + owner
            + ", previous_transaction: TransactionDigest(" + DIGEST + ") }")


def test_full_object():
    assert convert("object", full_object().SerializeToString()) == object_text()


@pytest.mark.parametrize("changes, expected", [
    (dict(version=0), object_text(version=0)),  # present with its default
    (dict(contents=b""), object_text(contents=b"")),
    (dict(object_type="StakedVorn"), object_text(object_type="StakedVorn")),
    (dict(owner=object_pb2.Owner(kind=object_pb2.OWNER_KIND_SHARED)),
     object_text(owner="Shared { initial_shared_version: Version(0) }")),
    (dict(owner=object_pb2.Owner(kind=object_pb2.OWNER_KIND_IMMUTABLE, address="zz", version=3)),
     object_text(owner="Immutable")),
    (dict(digest=None), object_text()),
    (dict(version=None, object_type=None), "error " + PREFIX + "version reason: FIELD_MISSING"),
    (dict(contents=None), "error " + PREFIX + "contents reason: FIELD_MISSING"),
    (dict(owner=object_pb2.Owner()), "error " + PREFIX + "kind reason: FIELD_INVALID description: unknown OwnerKind"),
    (dict(owner=object_pb2.Owner(kind=object_pb2.OWNER_KIND_ADDRESS)), "error " + PREFIX + "address" + BAD_ADDRESS),
    (dict(object_type="coin"), "error " + PREFIX + "object_type reason: FIELD_INVALID description: Unknown object "
                                                   "type: coin"),
    (dict(object_id="0X" + ID_HEX[2:]), "error " + PREFIX + "object_id" + BAD_ADDRESS),
    (dict(previous_transaction=""), "error " + PREFIX + "previous_transaction" + BAD_DIGEST),
])
def test_object_presence_and_failures(changes, expected):
    assert convert("object", full_object(**changes).SerializeToString()) == expected


def test_unknown_field_numbers_are_skipped():
    data = full_object().SerializeToString()
    data += varint(100 << 3) + varint(5) + varint(101 << 3 | 2) + varint(3) + b"abc" + varint(102 << 3 | 5) + b"\0" * 4
    assert convert("object", data) == object_text()


def owner_bytes(kind_varint):
    return varint(1 << 3) + varint(kind_varint) + varint(2 << 3 | 2) + varint(2) + b"cd"


@pytest.mark.parametrize("kind", [0, 4, 5, 1000, -1, -2 ** 31, 2 ** 31 - 1, 2 ** 32 + 7])
def test_open_owner_kinds_are_refused(kind):
    data = owner_bytes(kind)
    # Python's runtime reads the same number as the C++ conversion refuses.
    number = object_pb2.Owner.FromString(data).kind
    assert number not in (1, 2, 3)
    assert convert("owner", data) == "error " + PREFIX + "kind reason: FIELD_INVALID description: unknown OwnerKind"


def test_owner_kind_past_two_to_the_32_keeps_its_low_bits():
    # Both protobuf runtimes read an enumeration as its low 32 bits.
    data = owner_bytes(2 ** 32 + 1)
    assert object_pb2.Owner.FromString(data).kind == object_pb2.OWNER_KIND_ADDRESS
    assert convert("owner", data) == "ok AddressOwner(" + "00" * 31 + "cd)"


# ---- execution errors -----------------------------------------------------------------

ZERO_ID = "0x" + "00" * 32
SCALAR_ZERO = "VornTensor(Tensor { values: [0.0], shape: [1], dtype: F32 })"


def generic(text):
    return f'VornError(GenericAuthorityError {{ error: "{text}" }})'


# The core failure of each wire kind with no description and no reason, an
# object id of 32 x 0x55 for kinds 2 to 4.
ID55 = "55" * 32
KIND_TO_CORE = {
    1: "InsufficientGas",
    2: f"InvalidOwnership {{ object_id: 0x{ID55}, expected_owner: {ID55}, actual_owner: Some({ID55}) }}",
    3: f"ObjectNotFound {{ object_id: 0x{ID55} }}",
    4: f"InvalidObjectType {{ object_id: 0x{ID55}, expected_type: Coin, actual_type: Coin }}",
    5: "InvalidTransactionType",
    6: 'InvalidArguments { reason: "Invalid arguments" }',
    7: "DuplicateValidator",
    8: "NotAValidator", 9: "ValidatorAlreadyRemoved", 10: "AdvancedToWrongEpoch", 11: "ModelNotFound",
    12: "NotModelOwner", 13: "ModelNotActive",
    14: "InsufficientCoinBalance", 15: "CoinBalanceOverflow", 16: "ValidatorNotFound",
    18: "StakingPoolNotFound", 19: "CannotReportOneself", 20: "ReportRecordNotFound", 21: "InputObjectDeleted",
    22: "CertificateDenied", 23: "ExecutionCancelledDueToSharedObjectCongestion",
    24: generic("Other error"),
    25: "ModelNotPending", 26: "ModelAlreadyInactive", 27: "ModelRevealEpochMismatch", 28: "ModelWeightsUrlMismatch",
    29: "ModelNoPendingUpdate", 30: "ModelArchitectureVersionMismatch", 31: "ModelCommissionRateTooHigh",
    32: "ModelMinStakeNotMet", 33: "NoActiveModels", 34: "TargetNotFound", 35: "TargetNotOpen",
    36: "TargetExpired { generation_epoch: 0, current_epoch: 0 }",
    37: "TargetNotFilled",
    38: "ChallengeWindowOpen { fill_epoch: 0, current_epoch: 0 }",
    39: "TargetAlreadyClaimed",
    40: f"ModelNotInTarget {{ model_id: {ZERO_ID}, target_id: {ZERO_ID} }}",
    41: "EmbeddingDimensionMismatch { expected: 0, actual: 0 }",
    42: f"DistanceExceedsThreshold {{ score: {SCALAR_ZERO}, threshold: {SCALAR_ZERO} }}",
    43: "InsufficientBond { required: 0, provided: 0 }",
    44: "InsufficientEmissionBalance",
    45: "ChallengeWindowClosed { fill_epoch: 0, current_epoch: 0 }",
    46: "InsufficientChallengerBond { required: 0, provided: 0 }",
    47: f"ChallengeNotFound {{ challenge_id: {ZERO_ID} }}",
    48: f"ChallengeNotPending {{ challenge_id: {ZERO_ID} }}",
    49: "ChallengeExpired { challenge_epoch: 0, current_epoch: 0 }",
    50: "InvalidChallengeResult",
    51: "InvalidChallengeQuorum",
    52: "DataExceedsMaxSize { size: 0, max_size: 0 }",
    53: "ChallengeAlreadyExists",
    54: 'DuplicateValidatorMetadata { field: "unknown" }',
    55: "MissingProofOfPossession",
    56: 'InvalidProofOfPossession { reason: "unknown" }',
}


def error_bytes(kind=None, description=None, object_id=None, reason=None):
    out = b""
    if description is not None:
        out += varint(1 << 3 | 2) + varint(len(description.encode())) + description.encode()
    if kind is not None:
        out += varint(2 << 3) + varint(kind)
    if object_id is not None:
        out += varint(3 << 3 | 2) + varint(len(object_id)) + object_id.encode()
    if reason is not None:
        out += varint(4 << 3 | 2) + varint(len(reason.encode())) + reason.encode()
    return out


@pytest.mark.parametrize("kind", range(0, 60))
def test_every_wire_kind(kind):
    object_id = ID55 if kind in (2, 3, 4) else None
    data = error_bytes(kind=kind, object_id=object_id)
    # The same message as Python's runtime writes it.
    written = effects_pb2.ExecutionError(kind=kind, **({"object_id": object_id} if object_id else {}))
    assert written.SerializeToString() == data
    assert convert("error", data) == "ok " + KIND_TO_CORE.get(kind, generic("Unknown error"))


@pytest.mark.parametrize("kind", [None, -1, -2 ** 31, 2 ** 32 + 17, 2 ** 63])
def test_undeclared_and_absent_kinds(kind):
    assert convert("error", error_bytes(kind=kind)) == "ok " + generic("Unknown error")
    assert convert("error", error_bytes(kind=kind, description="said")) == "ok " + generic("said")


def test_kind_past_two_to_the_32_keeps_its_low_bits():
    data = error_bytes(kind=2 ** 32 + 52)
    assert effects_pb2.ExecutionError.FromString(data).kind == 52
    assert convert("error", data) == "ok " + KIND_TO_CORE[52]


@pytest.mark.parametrize("fields, expected", [
    (dict(kind=24, description="only a description"), generic("only a description")),
    (dict(kind=54, description="only a description"), 'DuplicateValidatorMetadata { field: "unknown" }'),
    (dict(kind=6, description=""), 'InvalidArguments { reason: "" }'),
    (dict(kind=6, description="d", reason="r"), 'InvalidArguments { reason: "r" }'),
    (dict(kind=56, reason=""), 'InvalidProofOfPossession { reason: "" }'),
    (dict(kind=0, description="d", object_id=ID55), generic("d")),
])
def test_fallback_texts(fields, expected):
    assert convert("error", error_bytes(**fields)) == "ok " + expected


@pytest.mark.parametrize("kind, name", [(2, "InvalidOwnership"), (3, "ObjectNotFound"), (4, "InvalidObjectType")])
def test_object_id_detail_required(kind, name):
    assert convert("error", error_bytes(kind=kind, reason=ID55)) == \
        "error " + PREFIX + f"object_id for {name} reason: FIELD_MISSING"
    assert convert("error", error_bytes(kind=kind, object_id="")) == "error " + PREFIX + "object_id" + BAD_ADDRESS


# ---- statuses and effects ---------------------------------------------------------------

@pytest.mark.parametrize("status, expected", [
    (effects_pb2.ExecutionStatus(success=True), "ok Success"),
    (effects_pb2.ExecutionStatus(success=False, error=effects_pb2.ExecutionError(kind=13)),
     "ok Failure { error: ModelNotActive }"),
    (effects_pb2.ExecutionStatus(), "error " + PREFIX + "success reason: FIELD_MISSING"),
    (effects_pb2.ExecutionStatus(success=True, error=effects_pb2.ExecutionError()),
     "error " + PREFIX + "ExecutionStatus reason: FIELD_INVALID description: error present when success is true"),
    (effects_pb2.ExecutionStatus(success=False),
     "error " + PREFIX + "ExecutionStatus reason: FIELD_INVALID description: error missing when success is false"),
])
def test_statuses(status, expected):
    assert convert("status", status.SerializeToString()) == expected


def full_effects(**changes):
    fields = dict(
        status=effects_pb2.ExecutionStatus(success=True), epoch=0,
        fee=effects_pb2.TransactionFee(base_fee=0, operation_fee=0, value_fee=0, total_fee=0),
        transaction_digest=DIGEST, gas_object_index=0, dependencies=["1" * 32, DIGEST], lamport_version=5,
        changed_objects=[effects_pb2.ChangedObject(
            object_id="0x1", input_state=effects_pb2.INPUT_OBJECT_STATE_DOES_NOT_EXIST,
            output_state=effects_pb2.OUTPUT_OBJECT_STATE_OBJECT_WRITE, output_digest=DIGEST,
            output_owner=object_pb2.Owner(kind=object_pb2.OWNER_KIND_IMMUTABLE),
            id_operation=effects_pb2.ID_OPERATION_CREATED)],
        unchanged_shared_objects=[effects_pb2.UnchangedSharedObject(
            kind=effects_pb2.UNCHANGED_SHARED_OBJECT_KIND_MUTATE_DELETED, object_id="2", version=0)])
    fields.update(changes)
    return effects_pb2.TransactionEffects(**{k: v for k, v in fields.items() if v is not None})


def test_full_effects():
    one = "0x" + "00" * 31 + "01"
    two = "0x" + "00" * 31 + "02"
    expected = (
        "ok V1(TransactionEffectsV1 { status: Success, executed_epoch: 0, transaction_fee: TransactionFee { base_fee: 0, "
        "operation_fee: 0, value_fee: 0, total_fee: 0 }, transaction_digest: TransactionDigest(" + DIGEST + "), "
        "gas_object_index: Some(0), dependencies: [TransactionDigest(" + "1" * 32 + "), TransactionDigest(" + DIGEST
        + ")], version: Version(5), changed_objects: [(" + one + ", EffectsObjectChange { input_state: NotExist, "
        "output_state: ObjectWrite(o#" + DIGEST + ", Immutable), id_operation: Created })], "
        "unchanged_shared_objects: [(" + two + ", MutateDeleted(Version(0)))] })")
    assert convert("effects", full_effects().SerializeToString()) == expected
    without_index = convert("effects", full_effects(gas_object_index=None).SerializeToString())
    assert "gas_object_index: None" in without_index


@pytest.mark.parametrize("changes, expected", [
    (dict(epoch=None), "epoch reason: FIELD_MISSING"),
    (dict(fee=effects_pb2.TransactionFee(base_fee=0, operation_fee=0, total_fee=0)), "value_fee reason: FIELD_MISSING"),
    (dict(dependencies=[DIGEST, "1" * 31]), "dependencies" + BAD_DIGEST),
    (dict(lamport_version=None), "lamport_version reason: FIELD_MISSING"),
    (dict(changed_objects=[effects_pb2.ChangedObject(object_id="0x1", input_state=3)]),
     "input_state reason: FIELD_INVALID description: unknown InputObjectState"),
    (dict(unchanged_shared_objects=[effects_pb2.UnchangedSharedObject(object_id="2", kind=5, version=1)]),
     "kind reason: FIELD_INVALID description: unknown InputKind"),
])
def test_effects_failures(changes, expected):
    assert convert("effects", full_effects(**changes).SerializeToString()) == "error " + PREFIX + expected


def test_undecodable_bytes_fail_before_conversion():
    out = convert("effects", b"\x0a\x05\x08")
    assert out.startswith("decode-error protobuf decode error: ")
