"""Reads lines "phrase|seed hex" and checks them with python3-mnemonic; exits 1 on a mismatch."""
import sys

from mnemonic import Mnemonic

m = Mnemonic("english")
count = 0
for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    phrase, seed = line.split("|")
    if not m.check(phrase):
        print("invalid phrase:", phrase, file=sys.stderr)
        sys.exit(1)
    if Mnemonic.to_seed(phrase, "pass").hex() != seed:
        print("seed mismatch:", phrase, file=sys.stderr)
        sys.exit(1)
    count += 1
sys.exit(0 if count == 5 else 1)
