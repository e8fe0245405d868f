"""The signing methods of VornClient against the fake full node, which rebuilds each
submitted transaction from the wire and checks its digest, signature and sender on its
own: every kind reaches the node with its arguments, the chosen gas and the signer as
sender; labels in failure texts; coin choice and reference look-ups; argument errors in
the order of the signing steps; amounts in whole coins."""
import math

import pytest

import vorn_sdk
from vorn_testkit import doubles, execution
from vorn_testkit.client import run
from vorn_testkit.transactions import Coin, address, filled, listing, object_id, object_reply, requests

pytestmark = pytest.mark.timeout(90)

KEY = vorn_sdk.Keypair.from_secret_key(bytes(range(32)))
SENDER = KEY.address()
SENDER_BYTES = bytes.fromhex(SENDER)
R1, R1_BYTES = address(0xA1)
R2, R2_BYTES = address(0xA2)
M, M_BYTES = object_id(0x3A)
T, T_BYTES = object_id(0x3B)
C, C_BYTES = object_id(0x3C)
S1, S1_BYTES = object_id(0x51)
S2, S2_BYTES = object_id(0x52)
ADDRESS_ERROR = "Unable to parse AccountAddress (must be hex string of length 32)"
AMOUNT_ERROR = "Invalid amount: expected a finite, non-negative number of VORN below 2^64 shannons"
NOT_STR = "argument '{}': '{}' object cannot be converted to 'str'"
VALIDATOR_BYTES = ["pubkey_bytes", "network_pubkey_bytes", "worker_pubkey_bytes", "proof_of_possession",
                   "net_address", "p2p_address", "primary_address", "proxy_address"]
METADATA = ["next_epoch_network_address", "next_epoch_p2p_address", "next_epoch_primary_address",
            "next_epoch_proxy_address", "next_epoch_protocol_pubkey", "next_epoch_worker_pubkey",
            "next_epoch_network_pubkey", "next_epoch_proof_of_possession"]


class World:
    """The sender's coins (the best is the first of the two of balance 9) and two
    objects whose references the client looks up."""

    def __init__(self):
        self.coins = [Coin(0x41, 5, SENDER_BYTES), Coin(0x42, 9, SENDER_BYTES, version=4),
                      Coin(0x43, 9, SENDER_BYTES)]
        self.best = self.coins[1]
        self.staked = Coin(0x51, 0, SENDER_BYTES, version=8, object_type="StakedVorn", contents=b"\x07" * 10)
        self.other = Coin(0x52, 12, R1_BYTES, version=2)


@pytest.fixture(scope="module")
def world():
    return World()


def case_table(w):
    """(method, arguments after the signer, expected kind, GetObject replies)."""
    coin = w.best.ref
    return [
        ("claim_rewards", (T,), ("ClaimRewards", {"target_id": T_BYTES}), []),
        ("transfer_coin", (R1, 1.5), ("TransferCoin", {"coin": coin, "amount": 1_500_000_000, "recipient": R1_BYTES}),
         []),
        ("transfer_objects", (R1, [S1, S2]), ("TransferObjects", {"objects": [w.staked.ref, w.other.ref],
                                                                  "recipient": R1_BYTES}), [w.staked, w.other]),
        ("pay_coins", ([R1, R2], [0.25, 0.25, 1]),
         ("PayCoins", {"coins": [coin], "amounts": [250_000_000, 250_000_000, 1_000_000_000],
                       "recipients": [R1_BYTES, R2_BYTES]}), []),
        ("add_stake", (R2,), ("AddStake", {"address": R2_BYTES, "coin_ref": coin, "amount": None}), []),
        ("withdraw_stake", (S1,), ("WithdrawStake", {"staked_vorn": w.staked.ref}), [w.staked]),
        ("add_stake_to_model", (M, 5.0),
         ("AddStakeToModel", {"model_id": M_BYTES, "coin_ref": coin, "amount": 5_000_000_000}), []),
        ("deactivate_model", (M,), ("DeactivateModel", {"model_id": M_BYTES}), []),
        ("set_model_commission_rate", (M, 2 ** 64 - 1),
         ("SetModelCommissionRate", {"model_id": M_BYTES, "new_rate": 2 ** 64 - 1}), []),
        ("report_model", (M,), ("ReportModel", {"model_id": M_BYTES}), []),
        ("undo_report_model", (M,), ("UndoReportModel", {"model_id": M_BYTES}), []),
        ("report_submission", (T, R2), ("ReportSubmission", {"target_id": T_BYTES, "challenger": R2_BYTES}), []),
        ("undo_report_submission", (T,), ("UndoReportSubmission", {"target_id": T_BYTES}), []),
        ("initiate_challenge", (T,), ("InitiateChallenge", {"target_id": T_BYTES, "bond_coin": coin}), []),
        ("report_challenge", (C,), ("ReportChallenge", {"challenge_id": C_BYTES}), []),
        ("undo_report_challenge", (C,), ("UndoReportChallenge", {"challenge_id": C_BYTES}), []),
        ("claim_challenge_bond", (C,), ("ClaimChallengeBond", {"challenge_id": C_BYTES}), []),
        ("add_validator", tuple(filled(i + 1, i + 1) for i in range(8)),
         ("AddValidator", {name: filled(i + 1, i + 1) for i, name in enumerate(VALIDATOR_BYTES)}), []),
        ("remove_validator", ([1, 2, 3],), ("RemoveValidator", {"pubkey_bytes": b"\x01\x02\x03"}), []),
        ("update_validator_metadata", (None, b"\x09", None, bytearray(b"\x0a\x0b")),
         ("UpdateValidatorMetadata", {name: {"next_epoch_p2p_address": b"\x09",
                                             "next_epoch_proxy_address": b"\x0a\x0b"}.get(name)
                                      for name in METADATA}), []),
        ("set_validator_commission_rate", (300,), ("SetCommissionRate", {"new_rate": 300}), []),
        ("report_validator", (R1,), ("ReportValidator", {"reportee": R1_BYTES}), []),
        ("undo_report_validator", (R2,), ("UndoReportValidator", {"reportee": R2_BYTES}), []),
    ]


METHODS = ["claim_rewards", "transfer_coin", "transfer_objects", "pay_coins", "add_stake", "withdraw_stake",
           "add_stake_to_model", "deactivate_model", "set_model_commission_rate", "report_model",
           "undo_report_model", "report_submission", "undo_report_submission", "initiate_challenge",
           "report_challenge", "undo_report_challenge", "claim_challenge_bond", "add_validator", "remove_validator",
           "update_validator_metadata", "set_validator_commission_rate", "report_validator", "undo_report_validator"]
COIN_USERS = {"transfer_coin", "pay_coins", "add_stake", "add_stake_to_model", "initiate_challenge"}


def test_every_signing_method_has_a_case(world):
    assert [row[0] for row in case_table(world)] == METHODS
    doc_rows = [name for name in dir(vorn_sdk.VornClient)
                if (getattr(getattr(vorn_sdk.VornClient, name), "__text_signature__", None) or "").startswith(
                    "($self, signer")
                and name not in ("commit_model", "reveal_model", "submit_data", "commit_model_update",
                                 "reveal_model_update")]
    assert sorted(doc_rows) == sorted(METHODS)


def call(node, method, *args, signer=KEY, **kwargs):
    async def main():
        client = await vorn_sdk.VornClient(node.url)
        return await getattr(client, method)(signer, *args, **kwargs)

    return run(main)


def prepare(node, world, objects=()):
    node.reply("ListOwnedObjects", listing(*world.coins), repeat=True)
    for obj in objects:
        node.reply("GetObject", object_reply(obj))


def submitted(node):
    """(kind, sender, gas) of each transaction that reached the node, read from the wire
    by the fake node's own rebuilder; and the node's checks found nothing wrong."""
    pb = doubles.messages("transaction_execution_service")
    out = []
    for request in requests(node, "ExecuteTransaction", pb.ExecuteTransactionRequest):
        tx = request.transaction
        out.append((execution.wire_kind(tx.kind), execution.hex32(tx.sender),
                    [execution.wire_ref(r) for r in tx.gas_payment]))
    checks = node.command(cmd="executions")["executions"]
    assert all(c["problems"] == [] for c in checks), checks
    return out


@pytest.mark.parametrize("index", range(23), ids=METHODS)
def test_each_kind_reaches_the_node_signed_with_its_arguments_and_gas(fake_node, world, index):
    method, args, kind, objects = case_table(world)[index]
    fake_node.command(cmd="execution")
    prepare(fake_node, world, objects)
    assert call(fake_node, method, *args) is None
    assert submitted(fake_node) == [(kind, SENDER_BYTES, [world.best.ref])]
    log = [e["method"].rsplit("/", 1)[1] for e in fake_node.log()]
    listings = 2 if method in COIN_USERS else 1
    assert log.count("ListOwnedObjects") == listings
    assert log.count("GetObject") == len(objects)
    # The subscription is opened before the submission, and the wait ends with the checkpoint.
    assert log.index("SubscribeCheckpoints") < log.index("ExecuteTransaction")
    ledger = doubles.messages("ledger_service")
    looked_up = [r.object_id for r in requests(fake_node, "GetObject", ledger.GetObjectRequest)]
    assert looked_up == ["0x" + o.id.hex() for o in objects]


@pytest.mark.parametrize("index", range(23), ids=METHODS)
def test_a_failed_execution_names_the_kind(fake_node, world, index):
    method, args, kind, objects = case_table(world)[index]
    fake_node.command(cmd="execution", success=False)
    prepare(fake_node, world, objects)
    try:
        with pytest.raises(RuntimeError) as info:
            call(fake_node, method, *args)
    finally:
        fake_node.command(cmd="execution")
    assert str(info.value) == "Transaction failed: %s failed: Failure { error: InsufficientGas }" % kind[0]
    assert len(fake_node.log("ExecuteTransaction")) == 1


@pytest.mark.parametrize("script", [{"checkpoint": "before"}, {"decoy": True}, {"reply_delay": 0.2}])
def test_the_wait_ends_with_the_transactions_checkpoint(fake_node, world, script):
    fake_node.command(cmd="execution", **script)
    try:
        prepare(fake_node, world)
        assert call(fake_node, "transfer_coin", R1, 0.5) is None
    finally:
        fake_node.command(cmd="execution")
    assert submitted(fake_node)[0][0][1]["amount"] == 500_000_000


def test_a_closed_subscription_fails_after_the_execution(fake_node, world):
    fake_node.command(cmd="execution", checkpoint="close")
    try:
        prepare(fake_node, world)
        with pytest.raises(RuntimeError) as info:
            call(fake_node, "report_model", M)
    finally:
        fake_node.command(cmd="execution")
    assert str(info.value).startswith("gRPC error: ")
    assert "Transaction executed but checkpoint stream had an error: " in str(info.value)
    assert "checkpoint stream ended unexpectedly" in str(info.value)


# ---- coin choice ----


def unreadable(b):
    return Coin(b, 0, SENDER_BYTES, contents=b"\x01\x02")  # not 8 bytes after the id


@pytest.mark.parametrize("pages, chosen", [
    ([[(0x41, 5), (0x42, 9), (0x43, 9)]], 1),
    ([[(0x41, 9), (0x42, 9)]], 0),
    ([[(0x41, 1)], [(0x42, 3)], [(0x43, 2)]], 1),
    ([[(0x41, 4), (0x42, 4)], [(0x43, 4)], [(0x44, 5)]], 3),
    ([[(0x41, None), (0x42, 0)]], 0),
    ([[(0x41, 0), (0x42, None)]], 0),
    ([[(0x41, None), (0x42, 1)]], 1),
    ([[(0x41, None)]], 0),
    ([[(0x41, 2 ** 64 - 1), (0x42, 2 ** 64 - 1)]], 0),
], ids=lambda v: str(v))
def test_the_coin_is_the_first_of_the_greatest_balance_over_all_pages(fake_node, pages, chosen):
    coins = [[unreadable(b) if balance is None else Coin(b, balance, SENDER_BYTES) for b, balance in page]
             for page in pages]
    flat = [c for page in coins for c in page]
    # Two listings (the coin, then the gas), each over every page.
    for _ in range(2):
        for i, page in enumerate(coins):
            fake_node.reply("ListOwnedObjects", listing(*page, token=b"p%d" % (i + 1) if i + 1 < len(coins) else None))
    assert call(fake_node, "transfer_coin", R1, 1) is None
    (kind, sender, gas), = submitted(fake_node)
    assert kind[1]["coin"] == flat[chosen].ref
    assert gas == [flat[chosen].ref]  # nothing excludes the payload coin from the gas choice
    state = doubles.messages("state_service")
    sent = requests(fake_node, "ListOwnedObjects", state.ListOwnedObjectsRequest)
    assert len(sent) == 2 * len(pages)
    assert {(r.owner, r.page_size, r.object_type) for r in sent} == {(SENDER, 100, "Coin")}


@pytest.mark.parametrize("method, args", [("transfer_coin", (R1, 1.0)), ("pay_coins", ([R1], [1.0])),
                                          ("add_stake", (R1,)), ("add_stake_to_model", (M,)),
                                          ("initiate_challenge", (T,))])
def test_a_sender_without_coins_has_no_coin_to_choose(fake_node, method, args):
    with pytest.raises(RuntimeError) as info:
        call(fake_node, method, *args)
    assert str(info.value) == "No coin found for " + SENDER
    assert fake_node.log("ExecuteTransaction") == []


def test_without_coins_a_method_that_chooses_none_has_no_gas(fake_node):
    with pytest.raises(RuntimeError) as info:
        call(fake_node, "claim_rewards", T)
    assert str(info.value) == ("Data error: No gas object found for address %s. Please ensure the address has coins."
                               % SENDER)


def test_a_failing_listing_page_ends_the_choice(fake_node, world):
    fake_node.reply("ListOwnedObjects", listing(world.coins[0], token=b"more"))
    fake_node.fail("ListOwnedObjects", 14, "listing away")
    with pytest.raises(RuntimeError) as info:
        call(fake_node, "initiate_challenge", T)
    assert str(info.value).startswith('status: Unavailable, message: "listing away"')
    assert len(fake_node.log("ListOwnedObjects")) == 2
    assert fake_node.log("ExecuteTransaction") == []


# ---- references looked up by id ----


def test_transfer_objects_reads_references_one_by_one_in_order(fake_node, world):
    prepare(fake_node, world, [world.other, world.staked, world.other])
    assert call(fake_node, "transfer_objects", R2, (S2, S1, S2)) is None
    (kind, _, _), = submitted(fake_node)
    assert kind == ("TransferObjects", {"objects": [world.other.ref, world.staked.ref, world.other.ref],
                                        "recipient": R2_BYTES})
    entries = fake_node.log("GetObject")
    assert len(entries) == 3
    # Strictly one after another: each read arrives after the previous one finished.
    assert all(entries[i]["finished"] <= entries[i + 1]["arrived"] for i in range(2))


def test_transfer_objects_with_no_ids_reads_nothing(fake_node, world):
    prepare(fake_node, world)
    assert call(fake_node, "transfer_objects", R2, []) is None
    (kind, _, _), = submitted(fake_node)
    assert kind == ("TransferObjects", {"objects": [], "recipient": R2_BYTES})
    assert fake_node.log("GetObject") == []


def test_a_missing_object_ends_the_call_before_anything_is_sent(fake_node, world):
    prepare(fake_node, world, [world.staked])
    fake_node.fail("GetObject", 5, "no such object")
    with pytest.raises(RuntimeError) as info:
        call(fake_node, "transfer_objects", R2, [S1, S2])
    assert str(info.value).startswith('status: NotFound, message: "no such object"')
    assert len(fake_node.log("GetObject")) == 2
    assert fake_node.log("ExecuteTransaction") == []


def test_withdraw_stake_sends_whatever_object_the_id_names(fake_node, world):
    prepare(fake_node, world, [world.coins[0]])
    assert call(fake_node, "withdraw_stake", "0x" + world.coins[0].id.hex()) is None
    (kind, _, _), = submitted(fake_node)
    assert kind == ("WithdrawStake", {"staked_vorn": world.coins[0].ref})


# ---- amounts ----


@pytest.mark.parametrize("amount, shannons", [
    (8.2, 8_200_000_000),
    (1.001, 1_001_000_000),
    (0.5, 500_000_000),
    (1, 1_000_000_000),
    (0, 0),
    (-0.0, 0),
    (1e-10, 0),
    (0.0000000015, 2),  # 1.5 shannons: ties to even
    (18446744073.709549, 18446744073709549568),
    (True, 1_000_000_000),
])
def test_amounts_in_whole_coins_round_to_the_nearest_shannon(fake_node, world, amount, shannons):
    prepare(fake_node, world)
    call(fake_node, "transfer_coin", R1, amount)
    assert submitted(fake_node)[0][0][1]["amount"] == shannons


def test_optional_amounts_and_lists_of_amounts(fake_node, world):
    prepare(fake_node, world)
    call(fake_node, "add_stake", R1, amount=None)
    call(fake_node, "add_stake_to_model", M, 2)
    call(fake_node, "pay_coins", [R1], (8.2, 0, 1.001))
    kinds = [k for k, _, _ in submitted(fake_node)]
    assert kinds[0][1]["amount"] is None
    assert kinds[1][1]["amount"] == 2_000_000_000
    assert kinds[2][1]["amounts"] == [8_200_000_000, 0, 1_001_000_000]


@pytest.mark.parametrize("amount", [-1.0, -1e-300, math.nan, math.inf, -math.inf, 18446744073.709553, 1e300],
                         ids=str)
def test_amounts_without_a_value_in_shannons_are_refused_at_the_call(fake_node, amount):
    for method, args in (("transfer_coin", (R1, amount)), ("add_stake", (R1, amount)),
                         ("add_stake_to_model", (M, amount)), ("pay_coins", ([R1], [1.0, amount]))):
        with pytest.raises(ValueError) as info:
            call(fake_node, method, *args)
        assert str(info.value) == AMOUNT_ERROR
    assert fake_node.log() == []


# ---- argument errors ----


class Holder:
    """Something that is no Keypair."""


# (method, arguments after the signer, exception, text). The signer is cast first, then
# every argument extracted (TypeError, OverflowError), then converted (ValueError), then
# the amounts checked.
ERRORS = [
    ("transfer_coin", ("bad", "1.0"), TypeError, "argument 'amount': must be real number, not str"),
    ("transfer_coin", (R1, None), TypeError, "argument 'amount': must be real number, not NoneType"),
    ("transfer_coin", (None, 1.0), TypeError, NOT_STR.format("recipient", "NoneType")),
    ("transfer_coin", (R1, 10 ** 400), OverflowError, "int too large to convert to float"),
    ("transfer_coin", ("bad", 10 ** 400), OverflowError, "int too large to convert to float"),
    ("transfer_coin", ("bad", math.nan), ValueError, ADDRESS_ERROR),
    ("transfer_coin", ("bad", -1.0), ValueError, ADDRESS_ERROR),
    ("pay_coins", (R1, [1.0]), TypeError, "argument 'recipients': Can't extract 'str' as a sequence"),
    ("pay_coins", (["bad"], "1.0"), TypeError, "argument 'amounts': Can't extract 'str' as a sequence"),
    ("pay_coins", ([R1, "bad"], [1.0]), ValueError, ADDRESS_ERROR),
    ("pay_coins", ([R1, 5], [1.0]), TypeError, NOT_STR.format("recipients", "int")),
    ("pay_coins", (["bad"], [math.nan]), ValueError, ADDRESS_ERROR),
    ("pay_coins", ([R1], [1.0, "x"]), TypeError, "argument 'amounts': must be real number, not str"),
    ("transfer_objects", (R1, S1), TypeError, "argument 'object_ids': Can't extract 'str' as a sequence"),
    ("transfer_objects", ("bad", [S1, "12"]), ValueError, ADDRESS_ERROR),
    ("transfer_objects", (R1, [S1, "12"]), ValueError, "ObjectID hex literal must start with 0x"),
    ("transfer_objects", (R1, [S1, None]), TypeError, NOT_STR.format("object_ids", "NoneType")),
    ("withdraw_stake", ({"id": S1},), TypeError, NOT_STR.format("staked_vorn_id", "dict")),
    ("withdraw_stake", ("12",), ValueError, "ObjectID hex literal must start with 0x"),
    ("report_submission", ("12", "bad"), ValueError, "ObjectID hex literal must start with 0x"),
    ("report_submission", (T, "bad"), ValueError, ADDRESS_ERROR),
    ("report_submission", ("12", 5), TypeError, NOT_STR.format("challenger", "int")),
    ("set_model_commission_rate", (M, -1), OverflowError, None),
    ("set_model_commission_rate", ("12", 2 ** 64), OverflowError, None),
    ("set_validator_commission_rate", (1.5,), TypeError,
     "argument 'new_rate': 'float' object cannot be interpreted as an integer"),
    ("add_validator", (b"",) * 7 + ("x",), TypeError, "argument 'proxy_address': Can't extract 'str' as a sequence"),
    ("remove_validator", ([256],), OverflowError, None),
    ("remove_validator", (None,), TypeError, None),
    ("update_validator_metadata", (None, None, "ab"), TypeError,
     "argument 'next_epoch_primary_address': Can't extract 'str' as a sequence"),
    ("claim_rewards", (b"0x11",), TypeError, NOT_STR.format("target_id", "bytes")),
    ("report_validator", ("0x" + "1" * 65,), ValueError, ADDRESS_ERROR),
]


@pytest.mark.parametrize("method, args, exc, text", ERRORS)
def test_argument_errors_are_raised_by_the_call(fake_node, method, args, exc, text):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        with pytest.raises(exc) as info:
            getattr(client, method)(KEY, *args)
        return info.value

    error = run(main)
    assert type(error) is exc
    if text is not None:
        assert str(error) == text
    elif exc is TypeError:
        assert str(error).startswith("argument '")
    assert fake_node.log() == []


@pytest.mark.parametrize("signer_of", [lambda client: client, lambda client: "key", lambda client: None,
                                       lambda client: Holder(), lambda client: KEY.to_secret_key()],
                         ids=["VornClient", "str", "None", "Holder", "hex"])
@pytest.mark.parametrize("method, args", [("transfer_coin", ("bad", "not a number")), ("claim_rewards", (5,)),
                                          ("update_validator_metadata", ())])
def test_a_signer_that_is_no_keypair_is_refused_first(fake_node, signer_of, method, args):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        signer = signer_of(client)
        with pytest.raises(TypeError) as info:
            getattr(client, method)(signer, *args)
        return str(info.value), type(signer).__name__

    text, type_name = run(main)
    assert text == "argument 'signer': '%s' object cannot be converted to 'Keypair'" % type_name
    assert fake_node.log() == []


def test_binding_errors_of_argument_matching(fake_node):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        out = []
        for call_it in (lambda: client.transfer_coin(KEY, R1),
                        lambda: client.add_stake(KEY, R1, 1.0, 2.0),
                        lambda: client.add_stake(signer=KEY, validator=R1, amount=1.0, gas=None)):
            with pytest.raises(TypeError) as info:
                call_it()
            out.append(str(info.value))
        return out

    assert run(main) == [
        "VornClient.transfer_coin() missing 1 required positional argument: 'amount'",
        "VornClient.add_stake() takes from 2 to 3 positional arguments but 4 were given",
        "VornClient.add_stake() got an unexpected keyword argument 'gas'",
    ]


def test_keyword_arguments_and_a_released_signer(fake_node, world):
    prepare(fake_node, world)

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        signer = vorn_sdk.Keypair.from_secret_key(bytes(range(32)))
        awaitable = client.add_stake(amount=0.25, validator=R2, signer=signer)
        del signer  # the task holds its own copy of the key
        return await awaitable

    assert run(main) is None
    (kind, sender, _), = submitted(fake_node)
    assert kind == ("AddStake", {"address": R2_BYTES, "coin_ref": world.best.ref, "amount": 250_000_000})
    assert sender == SENDER_BYTES


def test_without_a_running_loop_nothing_starts(fake_node):
    client = run(lambda: vorn_sdk.VornClient(fake_node.url))
    with pytest.raises(RuntimeError, match="no running event loop"):
        client.transfer_coin(KEY, R1, 1.0)
    assert fake_node.log() == []


def test_cancelling_during_the_coin_choice_submits_nothing(fake_node, world):
    import asyncio
    import time

    fake_node.script("ListOwnedObjects", {"delay": 5, "messages": [listing(*world.coins).SerializeToString().hex()]})

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        awaitable = client.transfer_coin(KEY, R1, 1.0)
        await asyncio.sleep(0.3)
        awaitable.cancel()
        with pytest.raises(asyncio.CancelledError):
            await awaitable

    run(main)
    deadline = time.monotonic() + 5
    while not fake_node.log("ListOwnedObjects")[0]["cancelled"]:
        assert time.monotonic() < deadline, "the listing was not cancelled at the node"
        time.sleep(0.05)
    assert fake_node.log("ExecuteTransaction") == []
    assert fake_node.log("SubscribeCheckpoints") == []
