"""The binding layer's argument matching and conversion errors: the exact
TypeError texts, OverflowError passed through unchanged."""

import pytest

import vorn_sdk

V = vorn_sdk.VornClient
K = vorn_sdk.Keypair

# (call, exception class, exact message)
CASES = [
    # missing
    (lambda: V.to_shannons(), TypeError,
     "VornClient.to_shannons() missing 1 required positional argument: 'vorn'"),
    # too many positional
    (lambda: V.to_shannons(1, 2), TypeError,
     "VornClient.to_shannons() takes 1 positional arguments but 2 were given"),
    # unexpected keyword
    (lambda: V.to_vorn(shannons=1, vorn=2), TypeError,
     "VornClient.to_vorn() got an unexpected keyword argument 'vorn'"),
    # duplicate
    (lambda: V.to_vorn(1, shannons=2), TypeError,
     "VornClient.to_vorn() got multiple values for argument 'shannons'"),
    # wrong types, named after the parameter
    (lambda: V.to_shannons("1.0"), TypeError, "argument 'vorn': must be real number, not str"),
    (lambda: V.to_vorn(1.5), TypeError,
     "argument 'shannons': 'float' object cannot be interpreted as an integer"),
    (lambda: V.to_vorn(None), TypeError,
     "argument 'shannons': 'NoneType' object cannot be interpreted as an integer"),
    # out-of-range integers: the interpreter's OverflowError, unchanged
    (lambda: V.to_vorn(-1), OverflowError, "can't convert negative int to unsigned"),
    (lambda: V.to_vorn(2**64), OverflowError, "int too big to convert"),
]


@pytest.mark.parametrize("call,exc,message", CASES, ids=[c[2][:60] for c in CASES])
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == message


def test_wrapped_type_error_keeps_the_original_as_cause():
    with pytest.raises(TypeError) as info:
        V.to_shannons([])
    assert isinstance(info.value.__cause__, TypeError)
    assert str(info.value) == "argument 'vorn': " + str(info.value.__cause__)


def test_keywords_match_parameter_names():
    assert V.to_vorn(shannons=1_500_000_000) == 1.5
    assert V.to_shannons(vorn=2) == 2_000_000_000


def test_int_subclasses_and_index_objects_are_integers():
    class Index:
        def __index__(self):
            return 3_000_000_000

    assert V.to_vorn(True) == 1e-9
    assert V.to_vorn(Index()) == 3.0
