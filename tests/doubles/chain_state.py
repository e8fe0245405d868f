"""The chain as the fake full node shows it: service information and an epoch
sequence with its system state, served for GetServiceInfo and GetEpoch when
those are not scripted. Until the first "chain" command (and after "clear") the
node keeps its empty default replies.

Command (on the double's command channel):
  {"cmd": "chain", ...}   sets what follows (every key optional); the answer
                          carries "epoch" (the current one) and "reads" (the
                          GetEpoch calls served so far)
    "chain": text, "server": text
        the service information's chain name and server version (null: the
        field is absent)
    "epoch": n              the current epoch (default 1)
    "epochs": [n, ...]      the epochs of the next GetEpoch calls, one per
                            call; the last one stays current after them
    "advance": n            the current epoch moves n ahead now
    "protocol_version": n   the epoch's protocol configuration (default 1)
    "architecture_version": text   its "model_architecture_version" attribute
    "state": hex            a vorn.rpc.SystemState to serve (its epoch is
                            replaced by the current one); by default a small
                            valid state
  {"cmd": "chain", "reset": true}   back to the empty default replies

A GetEpoch call asking for a particular epoch is answered with that epoch
number and does not move the sequence.
"""
import importlib
import sys
import threading


def load_messages(proto_path):
    sys.path.insert(0, proto_path)
    return {name: importlib.import_module("vorn.rpc.%s_pb2" % name)
            for name in ("ledger_service", "system_state", "validator")}


class ChainState:
    """What GetServiceInfo and GetEpoch answer once the chain is set."""

    def __init__(self, messages):
        self.ledger = messages["ledger_service"]
        self.system_state = messages["system_state"]
        self.validator = messages["validator"]
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.active = False
            self.chain = "localnet"
            self.server = "vorn-node/0.1.5"
            self.epoch = 1
            self.pending = []
            self.reads = 0
            self.protocol_version = 1
            self.architecture_version = "1"
            self.state = self.default_state()

    def default_state(self):
        parameters = self.system_state.SystemParameters()
        for field in parameters.DESCRIPTOR.fields:
            setattr(parameters, field.name, 0.5 if field.type == field.TYPE_FLOAT else field.number)
        return self.system_state.SystemState(
            epoch=1, epoch_start_timestamp_ms=1_700_000_000_000, protocol_version=1, parameters=parameters,
            validators=self.validator.ValidatorSet(total_stake=0),
            emission_pool=self.system_state.EmissionPool(balance=0, emission_per_epoch=0))

    def command(self, cmd):
        if cmd.get("reset"):
            self.reset()
            return {"ok": True}
        with self.lock:
            self.active = True
            for key in ("chain", "server", "protocol_version", "architecture_version"):
                if key in cmd:
                    setattr(self, key, cmd[key])
            if "epoch" in cmd:
                self.epoch = int(cmd["epoch"])
            if "epochs" in cmd:
                self.pending = [int(n) for n in cmd["epochs"]]
            if "advance" in cmd:
                self.epoch += int(cmd["advance"])
            if "state" in cmd:
                state = self.system_state.SystemState()
                state.ParseFromString(bytes.fromhex(cmd["state"]))
                self.state = state
            return {"ok": True, "epoch": self.epoch, "reads": self.reads}

    def wrap(self, fallback, answer):
        """The default action of a method: `answer` once the chain is set."""
        def action(request):
            with self.lock:
                active = self.active
            return answer(request) if active else fallback(request)
        return action

    def service_info_action(self, request):
        with self.lock:
            info = self.ledger.GetServiceInfoResponse(epoch=self.epoch)
            if self.chain is not None:
                info.chain = self.chain
            if self.server is not None:
                info.server = self.server
        return {"messages": [info.SerializeToString().hex()]}

    def epoch_action(self, request):
        asked = self.ledger.GetEpochRequest()
        asked.ParseFromString(request)
        with self.lock:
            self.reads += 1
            if asked.HasField("epoch"):
                number = asked.epoch
            else:
                if self.pending:
                    self.epoch = self.pending.pop(0)
                number = self.epoch
            epoch = self.system_state.Epoch(epoch=number, first_checkpoint=number)
            epoch.start.seconds = self.state.epoch_start_timestamp_ms // 1000
            epoch.protocol_config.protocol_version = self.protocol_version
            if self.architecture_version is not None:
                epoch.protocol_config.attributes["model_architecture_version"] = self.architecture_version
            epoch.system_state.CopyFrom(self.state)
            epoch.system_state.epoch = number
        reply = self.ledger.GetEpochResponse(epoch=epoch)
        return {"messages": [reply.SerializeToString().hex()]}


def install(double, defaults, path_of, proto_path):
    """Serves GetServiceInfo and GetEpoch from a ChainState once it is set,
    with the "chain" command, and resets it on "clear"."""
    chain = ChainState(load_messages(proto_path))
    for service, method, answer in [("LedgerService", "GetServiceInfo", chain.service_info_action),
                                    ("LedgerService", "GetEpoch", chain.epoch_action)]:
        path = path_of(service, method)
        defaults[path] = chain.wrap(defaults[path], answer)
    double.commands["chain"] = chain.command
    command = double.command

    def command_with_reset(cmd):
        if cmd.get("cmd") == "clear":
            chain.reset()
        return command(cmd)

    double.command = command_with_reset
    return chain
