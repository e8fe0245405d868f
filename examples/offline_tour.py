"""A tour of what vorn_sdk does without a network: amounts in whole coins and
shannons.

Run it with scripts/demo, or with the built module on sys.path:
    VORN_BUILD_DIR=build /usr/bin/python3 examples/offline_tour.py
"""

import os
import pathlib
import sys

build = pathlib.Path(os.environ.get("VORN_BUILD_DIR", pathlib.Path(__file__).resolve().parents[1] / "build"))
sys.path.insert(0, str(build / "src" / "python"))

from vorn_sdk import VornClient  # noqa: E402


def amounts():
    print("== Amounts: 1 VORN = 1,000,000,000 shannons")
    for coins in (1.5, 1.001, 8.2, -3.0, 1e30):
        print(f"  to_shannons({coins!r}) = {VornClient.to_shannons(coins)}")
    print(f"  to_vorn(2_500_000_000) = {VornClient.to_vorn(2_500_000_000)}")


def main():
    amounts()


if __name__ == "__main__":
    main()
