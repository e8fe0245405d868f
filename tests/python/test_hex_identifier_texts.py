"""Address and object-id texts through the methods of VornClient: "0x" alone names
nothing and is refused with the parser's own text, at the call or through the
awaitable as each method parses, with nothing sent; "0x" with one to 64 digits and
64 digits without prefix stay valid."""
import pytest

import vorn_sdk
from vorn_testkit import bcs_reader
from vorn_testkit import doubles
from vorn_testkit.client import run
from vorn_testkit.transactions import Ref, address

pytestmark = pytest.mark.timeout(60)

state_pb = doubles.messages("state_service")

KEY = vorn_sdk.Keypair.from_secret_key(bytes(range(32)))
SENDER, _ = address(0x5E)
R1, _ = address(0xA1)
COIN = Ref(0x61, 5)
GAS = Ref(0xF0, 77)
ADDRESS_ERROR = "Unable to parse AccountAddress (must be hex string of length 32)"
ID_ERROR = "ObjectID hex literal must start with 0x"


def refusal(node, method, args, kwargs):
    """(where, exception): "call" when the call itself raised, else "await"."""
    async def main():
        client = await vorn_sdk.VornClient(node.url)
        try:
            awaitable = getattr(client, method)(*args, **kwargs)
        except Exception as error:  # noqa: BLE001 - the exception is the result
            return "call", error
        try:
            await awaitable
        except Exception as error:  # noqa: BLE001
            return "await", error
        return "await", None

    return run(main)


@pytest.mark.parametrize("method, args, kwargs, where, text", [
    ("get_balance", ("0x",), {}, "await", ADDRESS_ERROR),
    ("get_object", ("0x",), {}, "await", ID_ERROR),
    ("get_object_with_version", ("0x", 1), {}, "await", ID_ERROR),
    ("transfer_coin", (KEY, "0x", 1.0), {}, "call", ADDRESS_ERROR),
    ("pay_coins", (KEY, [R1, "0x"], [1.0, 1.0]), {}, "call", ADDRESS_ERROR),
    ("transfer_objects", (KEY, R1, ["0x"]), {}, "call", ID_ERROR),
    ("withdraw_stake", (KEY, "0x"), {}, "call", ID_ERROR),
    ("report_submission", (KEY, "0x" + "1" * 64, "0x"), {}, "call", ADDRESS_ERROR),
    ("build_transfer_coin", ("0x", R1, COIN.given), {}, "call", ADDRESS_ERROR),
    ("build_transfer_coin", (SENDER, "0x", COIN.given), {}, "call", ADDRESS_ERROR),
    ("build_transfer_coin", (SENDER, R1, dict(COIN.given, id="0x")), {}, "call", ID_ERROR),
    ("build_claim_rewards", (SENDER, "0x"), {"gas": GAS.given}, "call", ID_ERROR),
], ids=["get_balance", "get_object", "get_object_with_version", "transfer_coin", "pay_coins", "transfer_objects",
        "withdraw_stake", "report_submission", "build-sender", "build-recipient", "build-coin-id",
        "build_claim_rewards"])
def test_0x_alone_is_refused_with_the_parsers_text(fake_node, method, args, kwargs, where, text):
    got_where, error = refusal(fake_node, method, args, kwargs)
    assert (got_where, type(error), str(error)) == (where, ValueError, text)
    assert fake_node.log() == []


VALID = [("0x0", "00" * 32), ("0x1", "00" * 31 + "01"), ("0x" + "Ab" * 32, "ab" * 32), ("cd" * 32, "cd" * 32),
         ("0x" + "1" * 63, "0" + "1" * 63)]


@pytest.mark.parametrize("text, digits", VALID)
def test_an_address_with_digits_reaches_the_node(fake_node, text, digits):
    fake_node.reply("GetBalance", state_pb.GetBalanceResponse(balance=0))

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        return await client.get_balance(text)

    assert run(main) == 0.0
    [entry] = fake_node.log("GetBalance")
    assert '"%s"' % digits in entry["decoded"]


@pytest.mark.parametrize("text, digits", VALID)
def test_an_object_id_with_digits_is_written_whole(fake_node, text, digits):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        return await client.build_claim_rewards(SENDER, text, gas=GAS.given)

    data = bcs_reader.transaction_data(run(main))
    assert data["kind"] == ("ClaimRewards", {"target_id": bytes.fromhex(digits)})
    assert fake_node.log() == []
