"""The README's example and its list of methods stay true.

The example (the python block after the README's comment naming this file)
runs as a program of its own, with the built module on PYTHONPATH as the
README tells, against the fake full node: the values of NODE_URL and
SECRET_KEY are replaced by the node's URL and a key whose coins the node
lists; the rest of the block runs as written. The list of methods (the
bullets after the README's comment naming this file) names every method of
both classes once, in table order within each group, with the groups whose
members a rule decides checked against that rule."""
import json
import os
import re
import subprocess
import sys

import pytest

import vorn_sdk
from vorn_testkit import doubles, execution
from vorn_testkit.paths import DATA, MODULE_DIR, REPO
from vorn_testkit.transactions import Coin, listing, requests

pytestmark = pytest.mark.timeout(90)

README = (REPO / "README.md").read_text()
TABLES = json.loads((DATA / "python_method_tables.json").read_text())
MARK = "tests/python/test_readme.py"

KEY = vorn_sdk.Keypair.from_secret_key(bytes(range(32)))
SENDER_BYTES = bytes.fromhex(KEY.address())
RECIPIENT_BYTES = b"\xab" * 32


def marked_section(kind):
    """The text after the README's comment that names this file and `kind`."""
    comments = [m for m in re.finditer(r"<!--(.*?)-->", README, re.S) if MARK in m.group(1) and kind in m.group(1)]
    assert len(comments) == 1, kind
    return README[comments[0].end():]


def example_source():
    match = re.match(r"\s*```python\n(.*?)\n```", marked_section("NODE_URL"), re.S)
    assert match, "no python block after the example's comment"
    return match.group(1)


def substituted(source, **values):
    for name, value in values.items():
        pattern = re.compile(r"^%s = .*$" % name, re.M)
        assert len(pattern.findall(source)) == 1, name
        source = pattern.sub(lambda _: "%s = %r" % (name, value), source)
    return source


def run_example(node, tmp_path):
    program = tmp_path / "example.py"
    program.write_text(substituted(example_source(), NODE_URL=node.url, SECRET_KEY=KEY.to_encoded()))
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR))
    # From a folder of its own, so that only PYTHONPATH finds the module.
    return subprocess.run([sys.executable, str(program)], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=60)


def balance_reply(shannons):
    return doubles.messages("state_service").GetBalanceResponse(balance=shannons)


# (execution script, coins the node lists, the lines the example prints after the balance, executions)
CASES = {
    "sent": ({}, True, ["sent 0.5 VORN to 0x" + "ab" * 32], 1),
    "failed execution": ({"success": False}, True,
                         ["failed: Transaction failed: TransferCoin failed: Failure { error: InsufficientGas }"], 1),
    "no coin": ({}, False, ["failed: No coin found for " + KEY.address()], 0),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_the_example_runs_against_the_fake_node(fake_node, tmp_path, case):
    script, funded, lines, executions = CASES[case]
    fake_node.command(cmd="execution", **script)
    try:
        fake_node.reply("GetBalance", balance_reply(2_500_000_000), repeat=True)
        coins = [Coin(0x41, 9_000_000_000, SENDER_BYTES)] if funded else []
        fake_node.reply("ListOwnedObjects", listing(*coins), repeat=True)
        out = run_example(fake_node, tmp_path)
    finally:
        fake_node.command(cmd="execution")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["balance: 2.5 VORN"] + lines
    pb = doubles.messages("transaction_execution_service")
    sent = requests(fake_node, "ExecuteTransaction", pb.ExecuteTransactionRequest)
    assert len(sent) == executions
    for request in sent:
        kind = execution.wire_kind(request.transaction.kind)
        assert kind[0] == "TransferCoin"
        assert (kind[1]["amount"], kind[1]["recipient"]) == (500_000_000, RECIPIENT_BYTES)
    assert all(c["problems"] == [] for c in fake_node.command(cmd="executions")["executions"])


def test_the_substitution_leaves_the_rest_of_the_example_as_written():
    source = example_source()
    changed = substituted(source, NODE_URL="http://127.0.0.1:1", SECRET_KEY="k")
    kept = [line for line in source.splitlines() if not line.startswith(("NODE_URL = ", "SECRET_KEY = "))]
    assert [line for line in changed.splitlines() if not line.startswith(("NODE_URL = ", "SECRET_KEY = "))] == kept
    assert "asyncio.run(main())" in kept


# ---- the list of methods ----

def listed_groups():
    """{group label: [method names]} of the README's list, in its order."""
    text = marked_section("method list").lstrip("\n")
    block = text[:text.index("\n\n")]
    groups = {}
    for item in re.split(r"^- ", block, flags=re.M)[1:]:
        label, _, names = item.partition(": ")
        groups[" ".join(label.split())] = re.findall(r"`(\w+)`", names)
    return groups


def rows(cls):
    return TABLES[cls]


def test_the_method_list_names_every_method_once_in_table_order():
    groups = listed_groups()
    keypair = [label for label in groups if label.startswith("`Keypair`")]
    assert len(keypair) == 1
    assert groups.pop(keypair[0]) == [r["name"] for r in rows("Keypair")]
    order = [r["name"] for r in rows("VornClient")]
    listed = [name for names in groups.values() for name in names]
    assert sorted(listed) == sorted(order)
    assert len(listed) == len(set(listed))
    for label, names in groups.items():
        assert names == sorted(names, key=order.index), label
    for name in listed:
        assert callable(getattr(vorn_sdk.VornClient, name))


def test_the_groups_that_a_rule_decides():
    groups = listed_groups()

    def group(prefix):
        found = [label for label in groups if label.startswith(prefix)]
        assert len(found) == 1, prefix
        return groups[found[0]]

    table = rows("VornClient")
    assert group("Helpers") == [r["name"] for r in table if r["static"]]
    assert group("Unsigned transactions") == [r["name"] for r in table if r["name"].startswith("build_")]
    signing = [r["name"] for r in table if r["text_signature"].startswith(r["name"] + "($self, signer")]
    assert sorted(group("Models and data") + group("Signed and executed")) == sorted(signing)
    assert all(not r["static"] and r["asynchronous"] for r in table if r["name"] in signing)
