"""One design vocabulary: for a sweep that varies a parameter, one that
varies rule variants and one whose points differ only in their
interventions, hm.summarise, hm.outcomes and hm.effects give the tables of
household-sweep's summary.csv, outcomes.csv, outcomes_summary.csv and
effects.csv, digit for digit, from hm.sweep's frame and from series.csv read
back (with the description and without it); every factor a sweep varies has
its design column, and the baseline names a point by any factor's JSON form."""

import json
import subprocess

import pandas
import pytest

import household_model as hm
from conftest import program

BASE = {"init_households": 50, "init_firms": 10}
COMMON = {
    "steps": 8,
    "replicates": 3,
    "entropy_seed": 29,
    "common_random_numbers": True,
    "series": ["Mean Price", "Household Liquidity"],
    "measures": ["inflation"],
    "outcomes": {"burn_in": 2, "series": ["Mean Price", "inflation"]},
}
SWEEPS = {
    "parameter": dict(COMMON, base=BASE, grid={"delta": [0.019, 0.05]}, baseline={"delta": 0.019}),
    "variants": dict(COMMON, base=BASE,
                     points=[{}, {"variants": ["monthly_demand"]}, {"variants": ["unit_labour_cost"]}],
                     baseline={"variants": []}),
    "interventions": dict(COMMON, base=BASE,
                          points=[{}, {"interventions": ["4:household_money*=0.9"]},
                                  {"interventions": ["4:household_money+=1"]}],
                          baseline={"interventions": ["4:household_money+=1"]}),
}
DESIGN = {"parameter": ["delta"], "variants": ["variants"], "interventions": ["interventions"]}
TEXT = ("variants", "interventions")


def read(path):
    table = pandas.read_csv(path, float_precision="round_trip")
    for name in TEXT:
        if name in table.columns:
            table[name] = table[name].fillna("").astype(str)
    return table


@pytest.fixture(scope="module", params=sorted(SWEEPS))
def made(request, tmp_path_factory):
    """(name, description, folder household-sweep wrote, hm.sweep's frame)."""
    name = request.param
    description = SWEEPS[name]
    root = tmp_path_factory.mktemp(name)
    path = root / "sweep.json"
    path.write_text(json.dumps(description))
    done = subprocess.run([program("household-sweep"), str(path), "--out", str(root / "out"), "--quiet"],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return name, description, root / "out", hm.sweep(description, progress=False)


def test_every_varied_factor_is_a_design_column_of_every_table(made):
    name, _, folder, frame = made
    design = DESIGN[name]
    for table in ("series.csv", "summary.csv", "outcomes.csv", "outcomes_summary.csv", "effects.csv"):
        columns = list(read(folder / table).columns)
        first = columns.index("replicate") + 1 if "replicate" in columns else columns.index("point") + 1
        assert columns[first:first + len(design)] == design, table
    assert list(frame.columns[2:2 + len(design)]) == design
    points = frame.drop_duplicates("run")[design[0]].tolist()
    assert len(set(points)) == 3 if name != "parameter" else len(set(points)) == 2


@pytest.mark.parametrize("source", ["frame", "series.csv", "series.csv without its sweep"])
def test_python_gives_the_programs_tables(made, source):
    name, description, folder, frame = made
    if source == "frame":
        table, given = frame, None
    else:
        table = read(folder / "series.csv")
        given = description if source == "series.csv" else None
    expected = read(folder / "summary.csv")
    summary = hm.summarise(table, description=given)
    pandas.testing.assert_frame_equal(summary, expected, check_exact=True)
    runs = hm.outcomes(table, burn_in=2, series=["Mean Price", "inflation"], description=given)
    pandas.testing.assert_frame_equal(runs, read(folder / "outcomes.csv"), check_exact=True)
    points = hm.outcomes(table, burn_in=2, series=["Mean Price", "inflation"], description=given, summary=True)
    pandas.testing.assert_frame_equal(points, read(folder / "outcomes_summary.csv"), check_exact=True)
    baseline = None if given is not None or source == "frame" else description["baseline"]
    effects = hm.effects(table, baseline=baseline, description=given)
    pandas.testing.assert_frame_equal(effects, read(folder / "effects.csv"), check_exact=True)


def test_points_differing_only_in_interventions_keep_their_own_runs(tmp_path):
    # 20 replicates at each of three points: 20 runs a point, not 60 at one.
    description = dict(SWEEPS["interventions"], replicates=20, steps=4)
    description.pop("outcomes")
    frame = hm.sweep(description, progress=False)
    summary = hm.summarise(frame)
    assert summary.groupby("point")["runs"].max().tolist() == [20, 20, 20]
    assert summary.drop_duplicates("point")["interventions"].tolist() == [
        "", "4:household_money*=0.9", "4:household_money+=1.0"]
    effects = hm.effects(frame, baseline=1)
    assert sorted(set(effects["point"])) == [2, 3]
    assert effects["pairs"].max() == 20


@pytest.mark.parametrize("baseline, point", [
    ({"variants": ["monthly_demand"]}, 2),
    ({"variants": []}, 1),
    ({"interventions": ["4:household_money*=0.9"]}, 2),
    ({"interventions": []}, 1),
])
def test_the_baseline_names_a_point_by_any_factors_json_form(baseline, point):
    name = "variants" if "variants" in baseline else "interventions"
    description = dict(SWEEPS[name], baseline=baseline, steps=4, replicates=2)
    plan = json.loads(hm.sweep_plan(description).attrs["sweep"])
    assert plan["baseline"] == point


@pytest.mark.parametrize("baseline, message", [
    ({"variants": 2}, "baseline.variants: must be a list of variant names, got 2"),
    ({"variants": ["monthly_demnd"]}, "baseline.variants: "),
    ({"interventions": "4:household_money+=1"}, "baseline.interventions: must be a list of interventions"),
])
def test_a_baseline_factor_in_the_wrong_form_is_refused(baseline, message):
    name = "variants" if "variants" in baseline else "interventions"
    with pytest.raises(ValueError) as raised:
        hm.sweep_plan(dict(SWEEPS[name], baseline=baseline))
    assert str(raised.value).startswith(message), str(raised.value)


def test_rows_that_disagree_with_their_point_are_refused(made):
    name, description, folder, _ = made
    table = read(folder / "series.csv")
    column = DESIGN[name][0]
    # Run 1's rows moved to another point's design value.
    other = table.loc[table["run"] == table["run"].max(), column].iloc[0]
    table.loc[table["run"] == 1, column] = other
    for given in (description, None):
        with pytest.raises(ValueError, match=f"run [12] has {column}="):
            hm.summarise(table, description=given)
