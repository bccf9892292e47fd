"""Joint inference on impulse responses: hm.effects(joint=True) and
hm.effects_test give household-sweep's effects_joint.csv and
effects_test.csv digit for digit; the joint band holds the pointwise band at
every month and the cumulative effect sums the effects; a placebo
comparison (one parameter set, independent seeds, labelled as two points)
keeps 0 inside the joint band at every month in at least 90% of 40 small
sweeps while the pointwise bands leave it out somewhere in most of them;
clear errors for what cannot be computed."""

import json
import subprocess

import numpy
import pandas
import pytest

import household_model as hm
from conftest import program

TRANSFER = {
    "steps": 12,
    "base": {"init_households": 60, "init_firms": 12},
    "points": [{"delta": 0.019}, {"delta": 0.05}, {"delta": 0.002}],
    "replicates": 6,
    "entropy_seed": 23,
    "common_random_numbers": True,
    "series": ["Mean Price", "Employment Rate"],
    "measures": ["household_money_mean"],
    "baseline": 1,
}


def read(path):
    return pandas.read_csv(path, float_precision="round_trip")


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    root = tmp_path_factory.mktemp("bands")
    path = root / "transfer.json"
    path.write_text(json.dumps(TRANSFER))
    out = root / "out"
    done = subprocess.run([program("household-sweep"), str(path), "--out", str(out), "--jobs", "2", "--quiet"],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return out


def test_effects_joint_and_test_are_the_folders_files(folder):
    frame = read(folder / "series.csv")
    joint = hm.effects(frame, description=TRANSFER, joint=True)
    written = read(folder / "effects_joint.csv")
    effects = read(folder / "effects.csv")
    pandas.testing.assert_frame_equal(joint[list(effects.columns)], effects)
    pandas.testing.assert_frame_equal(joint[list(written.columns)].drop(columns="pairs"),
                                      written.drop(columns="pairs"), check_dtype=False)
    tests = hm.effects_test(frame, description=TRANSFER)
    pandas.testing.assert_frame_equal(tests, read(folder / "effects_test.csv"))
    assert joint.joint_low.notna().all()
    assert list(tests["from"]) == [1] * 6 and list(tests["to"]) == [12] * 6


def test_the_joint_band_holds_the_pointwise_band_and_the_cumulative_sums_the_effects(folder):
    joint = hm.effects(read(folder / "series.csv"), description=TRANSFER, joint=True)
    window = joint
    assert (window.joint_low <= window.ci_low + 1e-15).all()
    assert (window.joint_high >= window.ci_high - 1e-15).all()
    for _, rows in joint.groupby(["point", "series"]):
        assert rows.cumulative.to_numpy() == pytest.approx(rows["mean"].cumsum().to_numpy(), rel=1e-9, abs=1e-12)
    # A window of the caller's choosing: the cumulative effect starts there.
    late = hm.effects(read(folder / "series.csv"), description=TRANSFER, joint=True, start=9)
    assert late.loc[late.step < 9, "cumulative"].isna().all()
    assert (late.loc[late.step == 9, "cumulative"].to_numpy() == late.loc[late.step == 9, "mean"].to_numpy()).all()
    tests = hm.effects_test(read(folder / "series.csv"), months=(3, 7), description=TRANSFER)
    assert set(tests["from"]) == {3} and set(tests["to"]) == {7}
    assert tests.p_value.between(1 / 2000, 1).all()


def test_the_bands_are_the_same_for_the_same_seed(folder):
    frame = read(folder / "series.csv")
    description = TRANSFER
    one = hm.effects(frame, description=description, joint=True)
    seeded = hm.effects(frame, description=description, joint=True, seed=TRANSFER["entropy_seed"])
    other = hm.effects(frame, description=description, joint=True, seed=1)
    pandas.testing.assert_frame_equal(one, seeded)
    assert not one.critical.equals(other.critical)


@pytest.mark.parametrize("call, message", [
    (lambda f, d: hm.effects(f, description=d, joint=True, draws=5), "draws must be a whole number >= 19"),
    (lambda f, d: hm.effects(f, description=d, joint=True, start=0), "start must be a whole number >= 1"),
    (lambda f, d: hm.effects(f, description=d, joint=True, start=13), "month 13 is not a month of the sweep"),
    (lambda f, d: hm.effects_test(f, months=(9, 7), description=d), "the months 9 to 7 run backwards"),
    (lambda f, d: hm.effects_test(f, months=(3,), description=d), "months must be (first, last)"),
    (lambda f, d: hm.effects_test(f, description=d, seed=-1), "seed must be a whole number"),
])
def test_bad_arguments_are_refused_naming_them(folder, call, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call(read(folder / "series.csv"), TRANSFER)


def test_the_joint_band_covers_a_placebo_response_over_all_months_at_once():
    sweeps, pairs, months = 40, 10, 36
    # One parameter set, every run on its own seeds: split into 40 sweeps of
    # two "points" of 10 runs each, every difference between them is noise.
    frame = hm.sweep({"steps": months, "base": {"init_households": 40, "init_firms": 10},
                      "replicates": 2 * pairs * sweeps, "entropy_seed": 9, "series": ["Mean Dividend"]},
                     progress=False)
    frame.attrs.clear()
    covered = missed = 0
    for s in range(sweeps):
        part = frame[(frame.replicate > s * 2 * pairs) & (frame.replicate <= (s + 1) * 2 * pairs)].copy()
        local = part.replicate - s * 2 * pairs
        part.insert(2, "theta", numpy.where(local <= pairs, 0.02, 0.03))  # a label: the runs share theta
        part["replicate"] = (local - 1) % pairs + 1
        bands = hm.effects(part, baseline=1, joint=True, seed=s)
        assert (bands.joint_low <= bands.ci_low + 1e-15).all() and (bands.joint_high >= bands.ci_high - 1e-15).all()
        covered += bool(((bands.joint_low <= 0) & (bands.joint_high >= 0)).all())
        missed += bool(((bands.ci_low > 0) | (bands.ci_high < 0)).any())
    assert covered >= 36
    assert missed > sweeps // 2
