"""Whole coins and shannons: to_shannons rounds to the nearest shannon and
saturates, never raises for a number; to_vorn divides by 1e9."""

import math
import random

import pytest

from vorn_sdk import VornClient

MAX = 2**64 - 1


def oracle(coins):
    # Python's own arithmetic: the same binary64 product, round() ties to even.
    product = coins * 1e9
    if math.isnan(product) or product <= 0:
        return 0
    if product >= 2.0**64:
        return MAX
    return round(product)


@pytest.mark.parametrize("coins,shannons", [
    (1.5, 1_500_000_000),
    (1.001, 1_001_000_000),  # 1.001 * 1e9 lies just below; rounding, not truncation
    (8.2, 8_200_000_000),
    (0.1, 100_000_000),
    (1e-9, 1),
    (4e-10, 0),
    (0.0, 0),
    (-0.0, 0),
    (-1.0, 0),
    (-1e-12, 0),
    (math.nan, 0),
    (-math.inf, 0),
    (math.inf, MAX),
    (1e30, MAX),
    (2.0**64 / 1e9, MAX),
    (1, 1_000_000_000),
    (True, 1_000_000_000),
    (10**400, MAX),  # beyond binary64: saturates instead of OverflowError
    (-10**400, 0),
])
def test_to_shannons_edge_cases(coins, shannons):
    assert VornClient.to_shannons(coins) == shannons


def test_to_shannons_matches_python_rounding():
    rng = random.Random(5)
    values = [rng.uniform(0, 10) for _ in range(2000)]
    values += [rng.uniform(0, 1e-6) for _ in range(500)]
    values += [rng.uniform(1e9, 1.9e10) for _ in range(500)]  # near and above 2^64 shannons
    values += [k / 1000 for k in range(5000)]  # three-decimal amounts
    values += [(n + 0.5) / 1e9 for n in range(50)]  # products near halves
    for coins in values:
        assert VornClient.to_shannons(coins) == oracle(coins), coins


def test_to_shannons_accepts_what_converts_to_float():
    class Amount:
        def __float__(self):
            return 2.25

    assert VornClient.to_shannons(Amount()) == 2_250_000_000


@pytest.mark.parametrize("shannons,coins", [
    (1_500_000_000, 1.5),
    (0, 0.0),
    (1, 1e-9),
    (MAX, float(MAX) / 1e9),
])
def test_to_vorn(shannons, coins):
    result = VornClient.to_vorn(shannons)
    assert type(result) is float and result == coins
