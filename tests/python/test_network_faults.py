"""Faults of the network for every asynchronous method that reaches the full
node: a status with detail bytes, a reply over 4 MiB, malformed reply bytes, a
stalled reply the caller cancels, a connection reset in the middle of a call and
a node that restarts between calls. Each ends with a RuntimeError with a text
(or the caller's cancellation), never a hang or a crash, and the client serves
the next call."""
import asyncio

import pytest

import vorn_sdk
from vorn_testkit import bcs_writer as bcs
from vorn_testkit import doubles
from vorn_testkit.client import ADDRESS, run

pytestmark = pytest.mark.timeout(300)

OBJECT = "0x" + "cd" * 32
DIGEST = "11111111111111111111111111111111"  # 32 zero bytes in Base58
KEY = vorn_sdk.Keypair.from_secret_key(bytes(range(32)))


def transfer_data():
    sender = bytes.fromhex(KEY.address().removeprefix("0x"))
    gas = (b"\x61" * 32, 5, b"\x62" * 32)
    kind = ("TransferCoin", {"coin": (b"\x63" * 32, 7, b"\x64" * 32), "amount": 1000, "recipient": b"\x65" * 32})
    return bcs.transaction_data(kind, sender, [gas])


# method -> (positional arguments, keyword arguments) that reach the node.
CALLS = {
    "get_balance": ((ADDRESS,), {}),
    "get_object": ((OBJECT,), {}),
    "get_object_with_version": ((OBJECT, 3), {}),
    "list_owned_objects": ((ADDRESS,), {}),
    "get_transaction": ((DIGEST,), {}),
    "get_latest_checkpoint": ((), {}),
    "get_checkpoint_summary": ((5,), {}),
    "execute_transaction": ((KEY.sign(transfer_data()),), {}),
    "simulate_transaction": ((transfer_data(),), {}),
    "get_chain_identifier": ((), {}),
    "get_server_version": ((), {}),
    "get_protocol_version": ((), {}),
    "get_architecture_version": ((), {}),
    "get_epoch": ((), {}),
    "get_latest_system_state": ((), {}),
    "get_embedding_dim": ((), {}),
    "get_model_min_stake": ((), {}),
    "check_api_version": ((), {}),
    "wait_for_next_epoch": ((), {"timeout": 0.2}),
    "get_next_epoch_timestamp": ((), {}),
    "get_following_epoch_timestamp": ((), {}),
    "list_targets": ((), {}),
    "get_targets": ((), {"limit": 5}),
    "get_challenge": ((OBJECT,), {}),
    "list_challenges": ((), {}),
    "get_model_manifests": ((["0x1"],), {}),
}


def transaction_calls():
    """The builders without gas (they list the sender's coins) and the signing
    methods (coin or object look-ups, then execution), with the arguments of
    their own tests."""
    import test_signing_methods as signing
    import test_transaction_builders as builders

    calls = {}
    for method, arguments, _ in builders.CASES + builders.MORE_CASES:
        calls[method] = ((), dict(arguments, sender=builders.SENDER))
    for method, arguments, _, _ in signing.case_table(signing.World()):
        calls[method] = ((signing.KEY, *arguments), {})
    import test_model_lifecycle as model

    for method, arguments in model.GOOD_BUILD.items():
        calls[method] = ((), {k: v for k, v in arguments.items() if k != "gas"})
    for method, arguments in model.GOOD_SIGNING.items():
        calls[method] = ((), arguments)
    return calls


CALLS.update(transaction_calls())


def status_details():
    from google.rpc import status_pb2  # generated with the node's messages

    doubles.rpc_build.import_generated()
    return status_pb2.Status(code=13, message="inner detail").SerializeToString().hex()


FAULTS = {
    "status with details": lambda: {"status": 13, "message": "node broke", "details": status_details()},
    "reply over 4 MiB": lambda: {"sizes": [5 << 20]},
    "truncated reply": lambda: {"messages": ["0a05ab"]},
    "truncated varint": lambda: {"messages": ["08ff"]},
    "wrong wire type": lambda: {"messages": ["0d00000000"]},
    "invalid tag": lambda: {"messages": ["ffffffff0f"]},
    "invalid UTF-8 in field 1": lambda: {"messages": ["0a02c328"]},
    "invalid UTF-8 in field 2": lambda: {"messages": ["1202c328"]},
    "unknown enum value": lambda: {"messages": ["08e707"]},
}


def script_everything(node, action):
    for method in node.SERVICES:
        node.script(method, dict(action, repeat=True))


async def one_call(client, method):
    args, kwargs = CALLS[method]
    return await asyncio.wait_for(getattr(client, method)(*args, **kwargs), 20)


async def next_call_is_served(node, client):
    node.clear()
    balances = doubles.messages("state_service")
    node.reply("GetBalance", balances.GetBalanceResponse(balance=2_000_000_000))
    assert await asyncio.wait_for(client.get_balance(ADDRESS), 20) == 2.0


def test_every_asynchronous_method_reaching_the_full_node_is_in_the_table():
    missing = [m for m in CALLS if not hasattr(vorn_sdk.VornClient, m)]
    assert not missing
    static = {"encrypt_weights", "decrypt_weights", "commitment", "to_shannons", "to_vorn"}
    # Scoring, administration, faucet and downloads reach other services.
    elsewhere = {"score", "scoring_health", "advance_epoch", "request_faucet", "fetch_model",
                 "fetch_submission_data"}
    methods = {n for n in dir(vorn_sdk.VornClient) if not n.startswith("_")}
    assert methods - static - elsewhere == set(CALLS)


@pytest.mark.parametrize("fault", sorted(FAULTS))
def test_a_faulty_reply_gives_a_runtime_error_and_the_client_goes_on(fake_node, fault):
    outcomes = {}

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        for method in CALLS:
            script_everything(fake_node, FAULTS[fault]())
            try:
                await one_call(client, method)
                outcomes[method] = "result"
            except RuntimeError as error:
                assert str(error), method
                outcomes[method] = "RuntimeError"
            except ValueError as error:  # a reply read as a well-formed but unusable value
                assert str(error), method
                outcomes[method] = "ValueError"
            await next_call_is_served(fake_node, client)

    run(main, timeout=240)
    assert set(outcomes) == set(CALLS)
    if fault in ("status with details", "reply over 4 MiB"):
        # No method can take these for a reply.
        assert set(outcomes.values()) == {"RuntimeError"}, outcomes


def test_a_status_with_details_keeps_the_node_message(fake_node):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        script_everything(fake_node, FAULTS["status with details"]())
        with pytest.raises(RuntimeError) as error:
            await one_call(client, "get_balance")
        return str(error.value)

    assert 'message: "node broke"' in run(main)


def test_a_stalled_reply_cancelled_by_the_caller_leaves_the_client_working(fake_node):
    async def main():
        client = await vorn_sdk.VornClient(fake_node.url)
        for method in CALLS:
            script_everything(fake_node, {"delay": 30})
            args, kwargs = CALLS[method]
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(getattr(client, method)(*args, **kwargs), 0.2)
            await next_call_is_served(fake_node, client)

    run(main, timeout=240)


def test_a_reset_in_the_middle_of_a_call_and_a_restarted_node():
    node = doubles.FakeNode()
    port = node.port

    async def main():
        nonlocal node
        client = await vorn_sdk.VornClient(node.url)
        for method in ("get_balance", "get_epoch", "list_owned_objects", "execute_transaction"):
            script_everything(node, {"delay": 30})
            call = asyncio.ensure_future(one_call(client, method))
            await asyncio.sleep(0.3)
            node.process.kill()  # the connection goes down mid-call
            node.process.wait(timeout=10)
            with pytest.raises(RuntimeError) as error:
                await call
            assert str(error.value), method
            # The node comes back on its port; the client reconnects.
            node = doubles.FakeNode("--port", str(port))
            await next_call_is_served(node, client)

    try:
        run(main, timeout=240)
    finally:
        node.stop()


# ---- the scoring, administration and faucet services ------------------------------------------

SIDE_CALLS = {
    "score": (doubles.SideServices.SCORE, None),
    "scoring_health": (doubles.SideServices.HEALTH, ()),
    "advance_epoch": (doubles.SideServices.ADVANCE_EPOCH, ()),
    "request_faucet": (doubles.SideServices.REQUEST_GAS, (ADDRESS,)),
}
SIDE_FAULTS = {
    "status with details": lambda: {"status": 13, "message": "service broke", "details": status_details()},
    "reply over 4 MiB": lambda: {"sizes": [5 << 20]},
    "truncated or invalid reply": lambda: {"messages": ["ff"]},
    "bytes left over": lambda: {"messages": ["01" + "00" * 40]},
    "invalid UTF-8": lambda: {"messages": ["02c328"]},
}


def side_arguments(method):
    if method == "score":
        import test_service_calls as services

        return services.SCORE_ARGS, {"data": b"x"}
    return SIDE_CALLS[method][1], {}


def test_side_service_faults_give_runtime_errors_and_the_services_go_on(fake_node):
    side = doubles.SideServices()
    url = "http://127.0.0.1:%d" % side.port

    async def main():
        client = await vorn_sdk.VornClient(fake_node.url, scoring_url=url, admin_url=url, faucet_url=url)
        for method, (path, _) in SIDE_CALLS.items():
            args, kwargs = side_arguments(method)
            for fault in SIDE_FAULTS.values():
                side.script(path, fault())
                with pytest.raises(RuntimeError) as error:
                    await asyncio.wait_for(getattr(client, method)(*args, **kwargs), 20)
                assert str(error.value), method
            # A stalled reply the caller gives up on.
            side.script(path, {"delay": 30})
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(getattr(client, method)(*args, **kwargs), 0.2)
            # The service is still served: a health check answers.
            side.clear()
            side.reply(doubles.SideServices.HEALTH, b"\x01")
            assert await asyncio.wait_for(client.scoring_health(), 20) is True

    try:
        run(main, timeout=240)
    finally:
        side.stop()
