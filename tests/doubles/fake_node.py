"""A fake full node: the 13 methods of vorn.rpc over raw bytes (see harness.py
for the commands that script its replies and read its request log).

    /usr/bin/python3 tests/doubles/fake_node.py --proto-path <build>/proto/python

Unscripted calls of a unary method get an empty reply message (every field
absent); an unscripted checkpoint subscription stays open and quiet until the
client cancels it. ExecuteTransaction and SubscribeCheckpoints are served by
vorn_testkit/execution.py (checks of the submitted transaction, scripted effects, checkpoint
feeds) unless scripted; GetServiceInfo and GetEpoch by chain_state.py (service
information, an epoch sequence, the system state) once the "chain" command has
set it. Each logged request is also decoded with the pure-Python
protobuf runtime ("decoded": its text form, or {"error": ...}).
"""
import argparse
import os
import pathlib
import sys

os.environ.setdefault("PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION", "python")

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))  # vorn_testkit

import harness  # noqa: E402

# (service module, service, method)
METHODS = [
    ("ledger_service", "LedgerService", "GetServiceInfo"),
    ("ledger_service", "LedgerService", "GetObject"),
    ("ledger_service", "LedgerService", "GetTransaction"),
    ("ledger_service", "LedgerService", "GetCheckpoint"),
    ("ledger_service", "LedgerService", "GetEpoch"),
    ("state_service", "StateService", "GetBalance"),
    ("state_service", "StateService", "ListOwnedObjects"),
    ("state_service", "StateService", "ListTargets"),
    ("state_service", "StateService", "GetChallenge"),
    ("state_service", "StateService", "ListChallenges"),
    ("subscription_service", "SubscriptionService", "SubscribeCheckpoints"),
    ("transaction_execution_service", "TransactionExecutionService", "ExecuteTransaction"),
    ("transaction_execution_service", "TransactionExecutionService", "SimulateTransaction"),
]
STREAMING = {"/vorn.rpc.SubscriptionService/SubscribeCheckpoints"}


def path_of(service, method):
    return "/vorn.rpc.%s/%s" % (service, method)


def make_decoders(proto_path):
    if not proto_path:
        return {}
    sys.path.insert(0, proto_path)
    import importlib

    from google.protobuf import text_format

    decoders = {}
    for module_name, service, method in METHODS:
        module = importlib.import_module("vorn.rpc.%s_pb2" % module_name)
        request_class = getattr(module, method + "Request")

        def decode(data, request_class=request_class):
            message = request_class()
            message.ParseFromString(data)
            return text_format.MessageToString(message, as_one_line=True)

        decoders[path_of(service, method)] = decode
    return decoders


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--proto-path", help="folder of the generated Python messages")
    args, rest = parser.parse_known_args()
    defaults = {}
    for _, service, method in METHODS:
        path = path_of(service, method)
        if path in STREAMING:
            defaults[path] = lambda request: {"hold": True}
        else:
            defaults[path] = lambda request: {"messages": [""]}
    double = harness.Double(defaults, make_decoders(args.proto_path))
    if args.proto_path:
        from vorn_testkit import execution

        hub = execution.Execution(execution.load_messages(args.proto_path))
        defaults[path_of("SubscriptionService", "SubscribeCheckpoints")] = hub.subscription_action
        defaults[path_of("TransactionExecutionService", "ExecuteTransaction")] = hub.execute_action
        double.commands["execution"] = hub.command
        double.commands["executions"] = hub.command
        import chain_state

        chain_state.install(double, defaults, path_of, args.proto_path)
    harness.serve(double, rest)


if __name__ == "__main__":
    main()
