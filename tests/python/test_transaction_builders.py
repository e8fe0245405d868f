"""The build_* methods of VornClient: their bytes decoded by the transcription-driven
reader of vorn_testkit.bcs_reader and compared field by field with the arguments, signed with
Keypair.sign and checked with python3-nacl; the gas choice without a gas reference;
argument errors in the order of the build steps."""
import array
import ctypes
import hashlib

import nacl.signing
import pytest

import vorn_sdk
from vorn_testkit import bcs_reader
from vorn_testkit import bcs_writer
from vorn_testkit import doubles
from vorn_testkit.client import run
from vorn_testkit.shapes import UNSIGNED_BYTE_BUFFERS, byte_forms, closed_mapping, mapped, released_view
from vorn_testkit.transactions import Coin, Ref, address, filled, listing, object_id, requests

pytestmark = pytest.mark.timeout(60)

SENDER, SENDER_BYTES = address(0x5E)
R1, R1_BYTES = address(0xA1)
R2, R2_BYTES = address(0xA2)
M, M_BYTES = object_id(0x3A)
T, T_BYTES = object_id(0x3B)
C, C_BYTES = object_id(0x3C)
A = Ref(0x61, 5)
B = Ref(0x71, 2 ** 64 - 1)
GAS = Ref(0xF0, 77)
U64_MAX = 2 ** 64 - 1

VALIDATOR_BYTES = ["pubkey_bytes", "network_pubkey_bytes", "worker_pubkey_bytes", "proof_of_possession",
                   "net_address", "p2p_address", "primary_address", "proxy_address"]
METADATA = ["next_epoch_network_address", "next_epoch_p2p_address", "next_epoch_primary_address",
            "next_epoch_proxy_address", "next_epoch_protocol_pubkey", "next_epoch_worker_pubkey",
            "next_epoch_network_pubkey", "next_epoch_proof_of_possession"]

# (method, arguments but sender and gas, expected kind as bcs_reader gives it)
CASES = [
    ("build_transfer_coin", dict(recipient=R1, coin=A.given, amount=7),
     ("TransferCoin", {"coin": A.value, "amount": 7, "recipient": R1_BYTES})),
    ("build_transfer_objects", dict(recipient=R1, objects=[A.given, B.given, A.given]),
     ("TransferObjects", {"objects": [A.value, B.value, A.value], "recipient": R1_BYTES})),
    ("build_pay_coins", dict(recipients=[R1, R2], amounts=[1, 2, U64_MAX], coins=[A.given]),
     ("PayCoins", {"coins": [A.value], "amounts": [1, 2, U64_MAX], "recipients": [R1_BYTES, R2_BYTES]})),
    ("build_add_stake", dict(validator=R2, coin=A.given),
     ("AddStake", {"address": R2_BYTES, "coin_ref": A.value, "amount": None})),
    ("build_withdraw_stake", dict(staked_vorn=B.given), ("WithdrawStake", {"staked_vorn": B.value})),
    ("build_add_stake_to_model", dict(model_id=M, coin=A.given, amount=U64_MAX),
     ("AddStakeToModel", {"model_id": M_BYTES, "coin_ref": A.value, "amount": U64_MAX})),
    ("build_deactivate_model", dict(model_id=M), ("DeactivateModel", {"model_id": M_BYTES})),
    ("build_set_model_commission_rate", dict(model_id=M, new_rate=250),
     ("SetModelCommissionRate", {"model_id": M_BYTES, "new_rate": 250})),
    ("build_report_model", dict(model_id=M), ("ReportModel", {"model_id": M_BYTES})),
    ("build_undo_report_model", dict(model_id=M), ("UndoReportModel", {"model_id": M_BYTES})),
    ("build_claim_rewards", dict(target_id=T), ("ClaimRewards", {"target_id": T_BYTES})),
    ("build_report_submission", dict(target_id=T, challenger=R2),
     ("ReportSubmission", {"target_id": T_BYTES, "challenger": R2_BYTES})),
    ("build_undo_report_submission", dict(target_id=T), ("UndoReportSubmission", {"target_id": T_BYTES})),
    ("build_initiate_challenge", dict(target_id=T, bond_coin=A.given),
     ("InitiateChallenge", {"target_id": T_BYTES, "bond_coin": A.value})),
    ("build_report_challenge", dict(challenge_id=C), ("ReportChallenge", {"challenge_id": C_BYTES})),
    ("build_undo_report_challenge", dict(challenge_id=C), ("UndoReportChallenge", {"challenge_id": C_BYTES})),
    ("build_claim_challenge_bond", dict(challenge_id=C), ("ClaimChallengeBond", {"challenge_id": C_BYTES})),
    ("build_add_validator", {name: filled(i + 1, i) for i, name in enumerate(VALIDATOR_BYTES)},
     ("AddValidator", {name: filled(i + 1, i) for i, name in enumerate(VALIDATOR_BYTES)})),
    ("build_remove_validator", dict(pubkey_bytes=filled(9, 96)), ("RemoveValidator", {"pubkey_bytes": filled(9, 96)})),
    ("build_update_validator_metadata", dict(next_epoch_p2p_address=b"\x01\x02", next_epoch_worker_pubkey=b"",
                                             next_epoch_proof_of_possession=filled(7, 48)),
     ("UpdateValidatorMetadata", {name: {"next_epoch_p2p_address": b"\x01\x02", "next_epoch_worker_pubkey": b"",
                                         "next_epoch_proof_of_possession": filled(7, 48)}.get(name)
                                  for name in METADATA})),
    ("build_set_commission_rate", dict(new_rate=U64_MAX), ("SetCommissionRate", {"new_rate": U64_MAX})),
    ("build_report_validator", dict(reportee=R1), ("ReportValidator", {"reportee": R1_BYTES})),
    ("build_undo_report_validator", dict(reportee=R2), ("UndoReportValidator", {"reportee": R2_BYTES})),
]
# Further cases of the same methods: optional values absent, positional calls.
MORE_CASES = [
    ("build_transfer_coin", dict(recipient=R2, coin=B.given, amount=None),
     ("TransferCoin", {"coin": B.value, "amount": None, "recipient": R2_BYTES})),
    ("build_transfer_coin", dict(recipient=R2, coin=B.given, amount=0),
     ("TransferCoin", {"coin": B.value, "amount": 0, "recipient": R2_BYTES})),
    ("build_transfer_objects", dict(recipient=R1, objects=()), ("TransferObjects", {"objects": [], "recipient": R1_BYTES})),
    ("build_pay_coins", dict(recipients=(), amounts=[], coins=[]),
     ("PayCoins", {"coins": [], "amounts": [], "recipients": []})),
    ("build_add_stake", dict(validator=R2, coin=A.given, amount=1),
     ("AddStake", {"address": R2_BYTES, "coin_ref": A.value, "amount": 1})),
    ("build_report_submission", dict(target_id=T, challenger=None),
     ("ReportSubmission", {"target_id": T_BYTES, "challenger": None})),
    ("build_update_validator_metadata", {}, ("UpdateValidatorMetadata", {name: None for name in METADATA})),
    ("build_claim_rewards", dict(target_id="0x1"), ("ClaimRewards", {"target_id": bytes(31) + b"\x01"})),
    ("build_report_validator", dict(reportee="0x" + "AB" * 32), ("ReportValidator", {"reportee": filled(0xAB)})),
]

# Every build_* row of the method table has a case.
BUILD_METHODS = sorted(name for name in dir(vorn_sdk.VornClient) if name.startswith("build_")
                       and name not in ("build_commit_model", "build_reveal_model", "build_commit_model_update",
                                        "build_reveal_model_update", "build_submit_data"))


def test_every_builder_has_a_case():
    assert sorted(m for m, _, _ in CASES) == BUILD_METHODS
    assert len(CASES) == 23


def build(node, method, *args, **kwargs):
    async def main():
        client = await vorn_sdk.VornClient(node.url)
        return await getattr(client, method)(*args, **kwargs)

    return run(main)


def verify_signed(key, tx):
    """Keypair.sign's bytes hold the intent message of `tx` and one signature that
    python3-nacl verifies over Blake2b-256 of it."""
    signed = key.sign(tx)
    intent_message = bytes([0, 0, 1]) + tx
    assert signed[:1 + len(intent_message)] == b"\x01" + intent_message
    rest = signed[1 + len(intent_message):]
    assert rest[:2] == bytes([1, 97]) and len(rest) == 99 and rest[2] == 0
    public = rest[67:]
    assert public == nacl.signing.SigningKey(bytes.fromhex(key.to_secret_key())).verify_key.encode()
    nacl.signing.VerifyKey(public).verify(hashlib.blake2b(intent_message, digest_size=32).digest(), rest[3:67])


@pytest.mark.parametrize("method, arguments, kind", CASES + MORE_CASES, ids=lambda v: v if isinstance(v, str) else "")
def test_bytes_decode_to_the_arguments_and_sign(fake_node, method, arguments, kind):
    tx = build(fake_node, method, sender=SENDER, gas=GAS.given, **arguments)
    assert type(tx) is bytes
    data = bcs_reader.transaction_data(tx)
    assert data["kind"] == kind
    assert data["sender"] == SENDER_BYTES
    assert data["gas_payment"] == [GAS.value]
    # The independent writer gives the same bytes from the expected values.
    assert bcs_writer.transaction_data(kind, SENDER_BYTES, [GAS.value]) == tx
    assert fake_node.log() == []  # with gas given nothing is asked
    verify_signed(vorn_sdk.Keypair.generate(), tx)


def test_transfer_coin_layout_byte_by_byte(fake_node):
    tx = build(fake_node, "build_transfer_coin", SENDER, R1, A.given, 5, GAS.given)
    ref_a = A.value[0] + A.value[1].to_bytes(8, "little") + b"\x20" + A.value[2]
    ref_gas = GAS.value[0] + GAS.value[1].to_bytes(8, "little") + b"\x20" + GAS.value[2]
    assert tx == (b"\x00\x09" + ref_a + b"\x01" + (5).to_bytes(8, "little") + R1_BYTES + SENDER_BYTES
                  + b"\x01" + ref_gas)
    assert build(fake_node, "build_transfer_coin", SENDER, R1, A.given, 5, GAS.given) == tx


def test_the_bcs_reader_reads_every_sample_kind_back():
    sender, gas = filled(0xEE), [bcs_writer.sample_ref(0xF0, 77)]
    for kind in bcs_writer.sample_kinds():
        tx = bcs_writer.transaction_data(kind, sender, gas)
        data = bcs_reader.transaction_data(tx)
        assert bcs_writer.transaction_data(data["kind"], data["sender"], data["gas_payment"]) == tx
    with pytest.raises(bcs_reader.Malformed):
        bcs_reader.transaction_data(tx + b"\x00")


def test_references_may_be_namespaces_and_object_like(fake_node):
    import types

    class Record:
        id = A.given["id"]
        version = A.given["version"]
        digest = A.given["digest"]

    for given in (types.SimpleNamespace(**A.given), Record()):
        tx = build(fake_node, "build_withdraw_stake", SENDER, given, gas=GAS.given)
        assert bcs_reader.transaction_data(tx)["kind"] == ("WithdrawStake", {"staked_vorn": A.value})


@pytest.mark.parametrize("given, expected", [
    (given, b"\x01\x02\xff")
    for given in [b"\x01\x02\xff", bytearray(b"\x01\x02\xff"), [1, 2, 255], (1, 2, 255), *byte_forms(b"\x01\x02\xff")]
] + [
    (memoryview(b""), b""),
    (array.array("B"), b""),
    (memoryview(b"\x01\x02\x7f").cast("b"), b"\x01\x02\x7f"),
])
def test_byte_vectors_as_bytes_bytearray_buffers_or_int_sequences(fake_node, given, expected):
    tx = build(fake_node, "build_remove_validator", SENDER, given, GAS.given)
    assert bcs_reader.transaction_data(tx)["kind"] == ("RemoveValidator", {"pubkey_bytes": expected})


@pytest.mark.parametrize("make", [make for _, make in UNSIGNED_BYTE_BUFFERS],
                         ids=[name for name, _ in UNSIGNED_BYTE_BUFFERS])
def test_buffers_of_unsigned_bytes_are_read_as_bytes_reads_them(fake_node, make):
    """Any shape and layout, "B" with or without a byte-order mark."""
    given = make()
    tx = build(fake_node, "build_remove_validator", SENDER, given, GAS.given)
    assert bcs_reader.transaction_data(tx)["kind"] == ("RemoveValidator", {"pubkey_bytes": bytes(given)})


# numpy buffers of unsigned bytes, with the bytes memoryview(obj).tobytes() gives.
NUMPY_UNSIGNED_BYTES = [
    # a scalar is its one byte, where bytes(obj) gives that many zero bytes
    ("uint8-scalar", lambda numpy: numpy.uint8(5), b"\x05"),
    ("uint8-0-D", lambda numpy: numpy.array(7, dtype=numpy.uint8), b"\x07"),
    # not C-contiguous: gathered in C order
    ("Fortran-order", lambda numpy: numpy.asfortranarray(numpy.arange(6, dtype=numpy.uint8).reshape(2, 3)),
     b"\x00\x01\x02\x03\x04\x05"),
    ("every-second", lambda numpy: numpy.arange(6, dtype=numpy.uint8)[::2], b"\x00\x02\x04"),
]


@pytest.mark.parametrize("make, expected", [(make, expected) for _, make, expected in NUMPY_UNSIGNED_BYTES],
                         ids=[name for name, _, _ in NUMPY_UNSIGNED_BYTES])
def test_numpy_unsigned_bytes_are_read_as_memoryview_tobytes_reads_them(fake_node, make, expected):
    import numpy  # python3-numpy, installed by scripts/install-deps

    given = make(numpy)
    assert memoryview(given).tobytes() == expected
    tx = build(fake_node, "build_remove_validator", SENDER, given, GAS.given)
    assert bcs_reader.transaction_data(tx)["kind"] == ("RemoveValidator", {"pubkey_bytes": expected})
    if isinstance(given, numpy.generic):
        assert bytes(given) == bytes(int(given))  # so bytes(obj) is not the rule


@pytest.mark.parametrize("dtype", ["int8", "uint16"])
def test_numpy_arrays_of_other_items_are_refused_as_no_sequence(fake_node, dtype):
    """A buffer of other items is read item by item only when it is a
    Sequence (a memoryview, an array); a numpy array is none."""
    import numpy  # python3-numpy, installed by scripts/install-deps

    given = numpy.array([1, 2], dtype=dtype)

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        with pytest.raises(TypeError) as info:
            client.build_remove_validator(SENDER, given, GAS.given)
        return str(info.value)

    assert run(main) == "argument 'pubkey_bytes': 'ndarray' object cannot be converted to 'Sequence'"
    assert fake_node.log() == []


def owned_view(make_view):
    """A view made of a bytearray of its own, and its release, which raises
    BufferError while any export of the view is left."""
    owner = bytearray(b"\x01\x02\x03\x04")
    view = make_view(owner)

    def release():
        view.release()
        owner.extend(b"\x05")

    return view, release


def growing_array():
    values = array.array("B", b"\x01\x02")
    return values, lambda: values.append(3)


def open_mapping():
    area = mapped(b"\x01\x02")
    return area, area.close


def ctypes_over(make_array):
    """A ctypes array over a bytearray of its own, and a release that drops
    the array and then grows the bytearray: a BufferError while an export of
    the array is left, which keeps the array alive."""
    owner = bytearray(b"\x01\x02\x03\x04")
    held = [make_array(owner)]

    def release():
        held.clear()
        owner.extend(b"\x05")

    return held[0], release


@pytest.mark.parametrize("exporter", [
    lambda: owned_view(memoryview),
    lambda: owned_view(lambda owner: memoryview(owner)[::2]),
    lambda: owned_view(lambda owner: memoryview(owner).cast("b")),
    lambda: owned_view(lambda owner: memoryview(owner).cast("B", (2, 2))),
    lambda: owned_view(lambda owner: memoryview(owner)[:1].cast("B", ())),
    lambda: owned_view(lambda owner: memoryview(owner)[::-1]),
    lambda: owned_view(lambda owner: memoryview(owner).cast("@B")),
    lambda: owned_view(lambda owner: memoryview(owner).cast("H")),
    growing_array,
    open_mapping,
    lambda: ctypes_over((ctypes.c_ubyte * 4).from_buffer),
    lambda: ctypes_over(((ctypes.c_ubyte * 2) * 2).from_buffer),
    lambda: ctypes_over((ctypes.c_byte * 4).from_buffer),
], ids=["whole", "every-second", "signed", "2-D", "0-D", "backwards", "native-B", "unsigned-short", "array", "mmap",
        "ctypes", "ctypes-2-D", "ctypes-signed"])
def test_every_buffer_export_is_released(fake_node, exporter):
    """Read whole, read item by item or refused, the argument is left with no
    export: its view can be released, its array grown, its mmap closed, its
    ctypes array freed."""
    given, release = exporter()

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        try:
            await client.build_remove_validator(SENDER, given, GAS.given)
        except (TypeError, OverflowError):
            pass

    run(main)
    del given
    release()


def test_without_gas_the_senders_largest_coin_pays(fake_node):
    coins = [Coin(0x41, 5, SENDER_BYTES), Coin(0x42, 9, SENDER_BYTES), Coin(0x43, 9, SENDER_BYTES)]
    fake_node.reply("ListOwnedObjects", listing(coins[0], token=b"next"))
    fake_node.reply("ListOwnedObjects", listing(*coins[1:]))
    tx = build(fake_node, "build_report_model", SENDER, M)
    assert bcs_reader.transaction_data(tx)["gas_payment"] == [coins[1].ref]
    state = doubles.messages("state_service")
    sent = requests(fake_node, "ListOwnedObjects", state.ListOwnedObjectsRequest)
    assert [r.owner for r in sent] == [SENDER, SENDER]
    assert [r.page_size for r in sent] == [100, 100]
    assert [r.object_type for r in sent] == ["Coin", "Coin"]
    assert [r.HasField("page_token") for r in sent] == [False, True]
    assert sent[1].page_token == b"next"


def test_without_gas_and_without_coins_the_awaitable_fails(fake_node):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        awaitable = client.build_deactivate_model(SENDER, M)  # the call itself raises nothing
        with pytest.raises(RuntimeError) as info:
            await awaitable
        return str(info.value)

    assert run(main) == ("Data error: No gas object found for address %s. Please ensure the address has coins."
                         % SENDER)


def test_a_failed_gas_listing_fails_with_its_status(fake_node):
    fake_node.fail("ListOwnedObjects", 14, "node away")
    with pytest.raises(RuntimeError) as info:
        build(fake_node, "build_set_commission_rate", SENDER, 5)
    assert str(info.value).startswith('Data error: status: Unavailable, message: "node away"')


ADDRESS_ERROR = "Unable to parse AccountAddress (must be hex string of length 32)"
NOT_STR = "argument '{}': '{}' object cannot be converted to 'str'"


# (method, positional arguments, exception, text): the first failure in the order of
# the build steps (every extraction first, then the conversions: sender, the second
# identifier, challenger, the single reference, the lists, gas).
ERRORS = [
    ("build_transfer_coin", (SENDER, R1, A.given, -1), OverflowError, None),
    ("build_transfer_coin", (SENDER, R1, A.given, 2 ** 64), OverflowError, None),
    ("build_transfer_coin", ("zz", R1, A.given, "7"), TypeError,
     "argument 'amount': 'str' object cannot be interpreted as an integer"),
    ("build_transfer_coin", (SENDER, None, A.given), TypeError, NOT_STR.format("recipient", "NoneType")),
    ("build_transfer_coin", (SENDER, R1, None), ValueError, "missing 'id'"),
    ("build_transfer_coin", (5, R1, A.given), TypeError, NOT_STR.format("sender", "int")),
    ("build_transfer_coin", ("zz", R1, A.given, 1, {"bad": 1}), ValueError, ADDRESS_ERROR),
    ("build_transfer_coin", (SENDER, R1, A.given, 1, {"bad": 1}), ValueError, "missing 'id'"),
    ("build_transfer_coin", (SENDER, "0xg", {"id": 1}), ValueError, ADDRESS_ERROR),
    ("build_transfer_coin", (SENDER, R1, {"id": 1, "version": 1, "digest": "x"}), TypeError,
     "'int' object cannot be converted to 'str'"),
    ("build_transfer_coin", (SENDER, R1, dict(A.given, version=-1)), OverflowError, None),
    ("build_transfer_coin", (SENDER, R1, {"id": A.given["id"], "version": 1}), ValueError, "missing 'digest'"),
    ("build_transfer_coin", (SENDER, R1, dict(A.given, digest="0OIl")), ValueError, None),
    ("build_transfer_coin", (SENDER, R1, dict(A.given, id="12")), ValueError,
     "ObjectID hex literal must start with 0x"),
    ("build_pay_coins", (SENDER, R1, [1], [A.given]), TypeError,
     "argument 'recipients': Can't extract 'str' as a sequence"),
    ("build_pay_coins", (SENDER, [R1, "bad"], [1], [None]), ValueError, ADDRESS_ERROR),
    ("build_pay_coins", (SENDER, [R1], [1, -1], [A.given]), OverflowError, None),
    ("build_pay_coins", (SENDER, [R1], [1, "1"], [A.given]), TypeError,
     "argument 'amounts': 'str' object cannot be interpreted as an integer"),
    ("build_pay_coins", (SENDER, [R1], [1], A.given), TypeError,
     "argument 'coins': 'dict' object cannot be converted to 'Sequence'"),
    ("build_pay_coins", (SENDER, [R1], [1], [A.given, {}]), ValueError, "missing 'id'"),
    ("build_pay_coins", (SENDER, [R1], [1], [A.given], {}), ValueError, "missing 'id'"),
    ("build_transfer_objects", (SENDER, R1, "objects"), TypeError,
     "argument 'objects': Can't extract 'str' as a sequence"),
    ("build_transfer_objects", (SENDER, R1, 5), TypeError,
     "argument 'objects': 'int' object cannot be converted to 'Sequence'"),
    ("build_report_submission", (SENDER, "12", "bad"), ValueError, "ObjectID hex literal must start with 0x"),
    ("build_report_submission", (SENDER, T, "bad"), ValueError, ADDRESS_ERROR),
    ("build_report_submission", (SENDER, T, 7), TypeError, NOT_STR.format("challenger", "int")),
    ("build_claim_rewards", (SENDER, "0x" + "1" * 65), ValueError, "ObjectID hex literal must start with 0x"),
    ("build_set_model_commission_rate", (SENDER, M, -1), OverflowError, None),
    ("build_set_model_commission_rate", ("bad", M, 1.5), TypeError,
     "argument 'new_rate': 'float' object cannot be interpreted as an integer"),
    ("build_remove_validator", (SENDER, "0102"), TypeError,
     "argument 'pubkey_bytes': Can't extract 'str' as a sequence"),
    ("build_remove_validator", (SENDER, [1, 256]), OverflowError, None),
    ("build_remove_validator", (SENDER, [1, -1]), OverflowError, None),
    ("build_remove_validator", (SENDER, [1, "2"]), TypeError, None),
    ("build_remove_validator", (SENDER, None), TypeError, None),
    # Buffers of other items are read as the sequences they are (memoryview,
    # array) or refused as no sequence (ctypes); a failed export passes on.
    ("build_remove_validator", (SENDER, memoryview(b"\x01\xff").cast("b")), OverflowError, None),
    ("build_remove_validator", (SENDER, array.array("H", [1, 256])), OverflowError, None),
    ("build_remove_validator", (SENDER, memoryview(array.array("f", [1.0]))), TypeError,
     "argument 'pubkey_bytes': 'float' object cannot be interpreted as an integer"),
    ("build_remove_validator", (SENDER, memoryview(b"\x01").cast("c")), TypeError,
     "argument 'pubkey_bytes': 'bytes' object cannot be interpreted as an integer"),
    ("build_remove_validator", (SENDER, (ctypes.c_byte * 2)(1, -1)), TypeError,
     "argument 'pubkey_bytes': 'c_byte_Array_2' object cannot be converted to 'Sequence'"),
    ("build_remove_validator", (SENDER, (ctypes.c_char * 2)()), TypeError,
     "argument 'pubkey_bytes': 'c_char_Array_2' object cannot be converted to 'Sequence'"),
    ("build_remove_validator", (SENDER, ctypes.c_uint16(1)), TypeError,
     "argument 'pubkey_bytes': 'c_ushort' object cannot be converted to 'Sequence'"),
    ("build_remove_validator", (SENDER, released_view()), ValueError, "operation forbidden on released memoryview object"),
    ("build_remove_validator", (SENDER, closed_mapping()), ValueError, "mmap closed or invalid"),
    ("build_update_validator_metadata", (SENDER, b"xx"), ValueError, "missing 'id'"),
    ("build_update_validator_metadata", (SENDER, None, "ab"), TypeError,
     "argument 'next_epoch_network_address': Can't extract 'str' as a sequence"),
    ("build_add_validator", (SENDER, b"", b"", b"", b"", b"", b"", b"", "x"), TypeError,
     "argument 'proxy_address': Can't extract 'str' as a sequence"),
]


@pytest.mark.parametrize("method, args, exc, text", ERRORS)
def test_argument_errors_are_raised_by_the_call(fake_node, method, args, exc, text):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        with pytest.raises(exc) as info:
            getattr(client, method)(*args)
        return info.value

    error = run(main)
    assert type(error) is exc
    if text is not None:
        assert str(error) == text
    if exc is TypeError and text is None:
        assert str(error).startswith("argument '")
    assert fake_node.log() == []


def test_binding_errors_of_argument_matching(fake_node):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        out = []
        for call in (lambda: client.build_withdraw_stake(SENDER),
                     lambda: client.build_withdraw_stake(SENDER, A.given, None, 1),
                     lambda: client.build_withdraw_stake(SENDER, A.given, gass=None),
                     lambda: client.build_withdraw_stake(SENDER, A.given, sender=SENDER)):
            with pytest.raises(TypeError) as info:
                call()
            out.append(str(info.value))
        return out

    assert run(main) == [
        "VornClient.build_withdraw_stake() missing 1 required positional argument: 'staked_vorn'",
        "VornClient.build_withdraw_stake() takes from 2 to 3 positional arguments but 4 were given",
        "VornClient.build_withdraw_stake() got an unexpected keyword argument 'gass'",
        "VornClient.build_withdraw_stake() got multiple values for argument 'sender'",
    ]


def test_without_a_running_loop_nothing_starts(fake_node):
    client = run(lambda: vorn_sdk.VornClient(fake_node.url))
    with pytest.raises(RuntimeError, match="no running event loop"):
        client.build_claim_rewards(SENDER, T, GAS.given)
