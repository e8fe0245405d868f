"""Transaction execution in the fake full node: it checks each submitted
transaction with its own means (the pure-Python protobuf runtime, the
canonical-bytes writer of bcs_writer.py driven by the
transcription alone, hashlib's Blake2b-256 and python3-nacl's Ed25519), replies
with scripted effects and feeds the open checkpoint subscriptions.

Command (on the double's command channel):
  {"cmd": "execution", ...}   sets the script for every later ExecuteTransaction
                              (keys below, all optional); {"cmd": "execution"}
                              alone restores the defaults
    "checkpoint": "before" | "after" | "never" | "close" | "fail"
        when the subscriptions see a checkpoint listing the digest: before the
        reply is sent, "after_delay" seconds after it (default 0.05), never;
        or the subscriptions end (successfully, or with "stream_status" and
        "stream_message") after the reply
    "success": false           the effects report a failed execution
                               (INSUFFICIENT_GAS, "gas budget too low")
    "reply_delay": seconds     before the reply (after "before" checkpoints)
    "decoy": true              also send a checkpoint of another transaction first
    "refuse_subscription": code   subscriptions end at once with this status

  {"cmd": "executions"}      the checks made so far: [{"digest", "problems"}, ...]

Checks of a submitted transaction (any failure ends the call with
InvalidArgument "request check failed: ..."): the digest is Base58 of Blake2b-256 of "TransactionData::" and the
canonical bytes rebuilt from the wire transaction; exactly one signature, Ed25519,
simple, 64 signature bytes and 32 public-key bytes (97 bytes with the flag); the
signature verifies over Blake2b-256 of the intent (0, 0, 1) and the canonical
bytes; the sender is Blake2b-256 of 0x00 and the public key; the read mask is
"effects", "balance_changes", "objects".
"""
import os
import queue
import re
import threading

from vorn_testkit import bcs_writer
from vorn_testkit import paths
from vorn_testkit.encodings import base58, blake2b256, unbase58  # noqa: F401  (unbase58: for the tests)


def hex32(text):
    if text.startswith("0x"):
        text = text[2:]
    value = bytes.fromhex(text.rjust(64, "0"))
    if len(value) != 32:
        raise ValueError("not 32 bytes: %r" % text)
    return value


def wire_ref(reference):
    return (hex32(reference.object_id), reference.version, unbase58(reference.digest))


def snake_case(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def wire_item(value, written):
    """One wire value as the transcription value of type `written`."""
    if written in ("VornAddress", "ObjectID"):
        return hex32(value)
    if written == "ObjectRef":
        return wire_ref(value)
    if written in ("u64", "Version (u64)"):
        return int(value)
    if written in ("byte vector", "bytes", "byte string"):
        return bytes(value)
    if written in ("ModelWeightsUrlCommitment", "ModelWeightsCommitment", "DataCommitment"):
        return bytes(value)
    if written == "ModelWeightsManifest":
        return {"manifest": wire_manifest(value.manifest), "decryption_key": bytes(value.decryption_key)}
    if written == "SubmissionManifest":
        return {"manifest": wire_manifest(value.manifest)}
    if written == "VornTensor":
        # An embedding is a list of floats on the wire, a distance score one float.
        values = [value] if isinstance(value, float) else list(value)
        return (values, [len(values)])
    raise ValueError("the fake node cannot rebuild a %r" % (written,))


def wire_manifest(manifest):
    """A wire Manifest as the transcription value of Manifest V1."""
    version = manifest.version
    return ("V1", {"url": version.url, "metadata": ("V1", {"checksum": bytes(version.metadata.version.checksum),
                                                           "size": version.metadata.version.size})})


def wire_field(message, name, written):
    """Field `name` of a wire message as the transcription value of type `written`.
    A repeated wire field is always present (the client sends present lists)."""
    if written.startswith("optional "):
        inner = written[len("optional "):]
        if not inner.startswith("list of ") and not message.HasField(name):
            return None
        return wire_field(message, name, inner)
    if written.startswith("list of "):
        return [wire_item(v, written[len("list of "):]) for v in getattr(message, name)]
    return wire_item(getattr(message, name), written)


def wire_kind(kind):
    """The transcription value of a wire kind: each field of the kind (or of its
    argument record) read from the wire field of the same name."""
    which = kind.WhichOneof("kind")
    variants = {snake_case(v["name"]): v for v in bcs_writer.ENUMS["TransactionKind"]["variants"]}
    variant = variants.get(which)
    if variant is None:
        raise ValueError("the fake node cannot rebuild the kind %r" % (which,))
    body = getattr(kind, which)
    if variant["shape"] == "named":
        fields = variant["fields"]
        return (variant["name"], {f["name"]: wire_field(body, f["name"], f["type"]) for f in fields})
    record = variant["fields"][0]["type"]
    fields = bcs_writer.RECORDS[record]["fields"]
    return (variant["name"], {f["name"]: wire_field(body, f["name"], f["type"]) for f in fields})


def canonical_bytes(transaction):
    """Canonical bytes of the wire transaction's data, rebuilt independently."""
    return bcs_writer.transaction_data(
        wire_kind(transaction.kind), hex32(transaction.sender),
        [wire_ref(r) for r in transaction.gas_payment])


def check_request(request):
    """(digest text of the request, canonical bytes or None, list of problems)."""
    from nacl.exceptions import BadSignatureError
    from nacl.signing import VerifyKey

    problems = []
    transaction = request.transaction
    digest = transaction.digest
    try:
        data = canonical_bytes(transaction)
    except Exception as error:  # noqa: BLE001 - reported as a problem
        return digest, None, ["transaction not rebuilt: %s" % error]
    expected = base58(blake2b256(b"TransactionData::" + data))
    if digest != expected:
        problems.append("digest %r, expected %r" % (digest, expected))
    if list(request.read_mask.paths) != ["effects", "balance_changes", "objects"]:
        problems.append("read mask %r" % list(request.read_mask.paths))
    if len(request.signatures) != 1:
        problems.append("%d signatures" % len(request.signatures))
        return digest, data, problems
    signature = request.signatures[0]
    simple = signature.simple
    if signature.scheme != 0 or not signature.HasField("simple") or simple.scheme != 0:
        problems.append("not a simple Ed25519 signature")
        return digest, data, problems
    flagged = b"\x00" + simple.signature + simple.public_key
    if len(simple.signature) != 64 or len(simple.public_key) != 32 or len(flagged) != 97:
        problems.append("signature of %d bytes" % len(flagged))
        return digest, data, problems
    try:
        VerifyKey(simple.public_key).verify(blake2b256(bytes([0, 0, 1]) + data), simple.signature)
    except BadSignatureError:
        problems.append("the signature does not verify")
    sender = blake2b256(b"\x00" + simple.public_key).hex()
    if transaction.sender != sender:
        problems.append("sender %r, signer %r" % (transaction.sender, sender))
    return digest, data, problems


class Execution:
    """ExecuteTransaction and SubscribeCheckpoints of the fake node."""

    def __init__(self, messages):
        # messages: the generated modules (effects_pb2, subscription_service_pb2,
        # transaction_execution_service_pb2)
        self.pb = messages
        self.lock = threading.Lock()
        self.script = {}
        self.feeds = []
        self.sequence = 0
        self.checked = []  # per ExecuteTransaction: {"digest", "problems"}

    def command(self, cmd):
        """The "execution" command sets the script; "executions" reads the checks."""
        with self.lock:
            if cmd.get("cmd") == "executions":
                return {"ok": True, "executions": list(self.checked)}
            self.script = {k: v for k, v in cmd.items() if k != "cmd"}
        return {"ok": True}

    # ---- checkpoint subscriptions ----

    def subscription_action(self, request):
        with self.lock:
            refuse = self.script.get("refuse_subscription")
        if refuse:
            return {"status": int(refuse), "message": "subscriptions refused"}
        feed = queue.Queue()

        def run(context):
            # Headers at once: the client submits only once the subscription is open.
            context.send_initial_metadata(())
            with self.lock:
                self.feeds.append(feed)
            try:
                while context.is_active():
                    try:
                        item = feed.get(timeout=0.02)
                    except queue.Empty:
                        continue
                    if item[0] == "message":
                        yield item[1]
                    elif item[0] == "end":
                        return {}
                    else:
                        return {"status": item[1], "message": item[2]}
                return None
            finally:
                with self.lock:
                    self.feeds.remove(feed)

        return {"feed": run}

    def push(self, item):
        with self.lock:
            feeds = list(self.feeds)
        for feed in feeds:
            feed.put(item)

    def checkpoint(self, digest):
        with self.lock:
            self.sequence += 1
            sequence = self.sequence
        message = self.pb.subscription_service_pb2.SubscribeCheckpointsResponse()
        message.cursor = sequence
        message.checkpoint.sequence_number = sequence
        message.checkpoint.transactions.add().digest = digest
        return ("message", message.SerializeToString())

    # ---- execution ----

    def effects(self, digest, success):
        pb = self.pb.effects_pb2
        effects = pb.TransactionEffects()
        effects.status.success = success
        if not success:
            effects.status.error.kind = pb.INSUFFICIENT_GAS
            effects.status.error.description = "gas budget too low"
        effects.epoch = 1
        effects.fee.base_fee = 1
        effects.fee.operation_fee = 2
        effects.fee.value_fee = 3
        effects.fee.total_fee = 6
        effects.transaction_digest = digest
        effects.lamport_version = 9
        return effects

    def execute_action(self, request_bytes):
        request = self.pb.transaction_execution_service_pb2.ExecuteTransactionRequest()
        request.ParseFromString(request_bytes)
        digest, _, problems = check_request(request)
        with self.lock:
            script = dict(self.script)
            self.checked.append({"digest": digest, "problems": problems})
        if problems:
            return {"status": 3, "message": "request check failed: " + "; ".join(problems)}
        mode = script.get("checkpoint", "after")
        if script.get("decoy"):
            self.push(self.checkpoint(base58(blake2b256(b"decoy"))))
        if mode == "before":
            self.push(self.checkpoint(digest))
        reply = self.pb.transaction_execution_service_pb2.ExecuteTransactionResponse()
        reply.transaction.digest = digest
        reply.transaction.effects.CopyFrom(self.effects(digest, script.get("success", True)))
        after = None
        if mode == "after":
            after = self.checkpoint(digest)
        elif mode == "close":
            after = ("end",)
        elif mode == "fail":
            after = ("fail", int(script.get("stream_status", 10)), script.get("stream_message", "stream failed"))
        if after is not None:
            delay = float(script.get("reply_delay", 0)) + float(script.get("after_delay", 0.05))
            timer = threading.Timer(delay, self.push, (after,))
            timer.daemon = True
            timer.start()
        return {"messages": [reply.SerializeToString().hex()], "delay": float(script.get("reply_delay", 0))}


def load_messages(proto_path):
    import importlib
    import types

    paths.put_first(proto_path)
    names = ["effects_pb2", "subscription_service_pb2", "transaction_execution_service_pb2"]
    return types.SimpleNamespace(**{n: importlib.import_module("vorn.rpc." + n) for n in names})


os.environ.setdefault("PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION", "python")
