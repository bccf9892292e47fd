"""Joint inference on a sweep's impulse responses: the cumulative effects
and simultaneous bands of household-sweep's effects_joint.csv
(effects(joint=True)) and the tests of no effect of its effects_test.csv
(effects_test()), made by the same compiled code from a long table."""

import io
import numbers

from . import _core
from ._summary import _check_frame, _pandas, _plain_number, _read_table, _table_columns


def effects_test(frame, months=None, baseline=None, description=None, *, seed=None, draws=1999):
    """The test of "no effect over months a to b" for every scenario and series: effects_test.csv.

    frame, baseline, description: as for effects(). months: (a, b), both
    included; left out, each scenario's months from its first (as
    effects(joint=True) takes it) to the last. The statistic is the largest
    |mean difference| / standard error over those months (months whose
    pairs all differ by the same amount are left out of it), and its
    p-value the share of `draws` bootstrap resamples of the pairs whose
    largest studentized deviation from the pairs' mean is at least as large
    (counting the sample itself: (1 + k) / (draws + 1)); the sup-t test that
    the joint band of effects(joint=True) inverts (Montiel Olea and
    Plagborg-Moller, 2019). It assumes the pairs are independent draws
    (replicates on their own seeds) and that every pair has all the months.
    p is 1 when every difference of the months is 0, and 0 when a month has
    the same non-zero difference in every pair. seed: as for effects().

    Returns one row per scenario and series: point, the design's
    parameters, series, from, to, pairs, statistic, p_value, draws.
    """
    _check_frame(frame, "effects_test")
    pandas = _pandas("effects_test")
    columns, text = _effect_columns(frame, baseline, description, "effects_test")
    first = last = None
    if months is not None:
        if isinstance(months, (str, bytes)) or len(months) != 2:
            raise ValueError(f"effects_test: months must be (first, last), got {months!r}")
        first = _whole_count(months[0], "effects_test: the first month", 1)
        last = _whole_count(months[1], "effects_test: the last month", 1)
    csv = _core.effects_test_csv(*columns, text, first, last, _seed(seed, "effects_test"),
                                 _whole_count(draws, "effects_test: draws", 19))
    return _read_table(pandas, csv)


def with_joint_bands(table, frame, baseline, description, start, seed, draws):
    """effects()'s table with effects_joint.csv's columns after its own (effects(joint=True))."""
    pandas = _pandas("effects")
    columns, text = _effect_columns(frame, baseline, description, "effects")
    start = None if start is None else _whole_count(start, "effects: start", 1)
    joint_csv = _core.effects_joint_csv(*columns, text, start, _seed(seed, "effects"),
                                        _whole_count(draws, "effects: draws", 19))
    bands = _read_table(pandas, joint_csv)
    keys = list(bands.columns[:bands.columns.get_loc("pairs")])
    return table.merge(bands.drop(columns=["pairs", "mean"]), on=keys, how="left", validate="one_to_one")


def _effect_columns(frame, baseline, description, who):
    """The compiled code's arguments for a sweep's paired differences: the
    long table's columns (each row's replicate among them) and the baseline as JSON text
    (None: the sweep's). The one place the joint bands and tests read the
    table, through the summary's reader."""
    import json
    if "replicate" not in frame.columns:
        raise ValueError(f"{who}: the table has no column 'replicate' (a scenario's run is paired with the "
                         "baseline's run of the same replicate)")
    if baseline is None:
        text = None
    elif isinstance(baseline, bool) or not isinstance(baseline, (numbers.Integral, dict)):
        raise TypeError(f"{who}: baseline must be a design point's number or a dict of its design values, "
                        f"got {baseline!r}")
    else:
        value = int(baseline) if isinstance(baseline, numbers.Integral) else baseline
        text = json.dumps(value, default=_plain_number)
    return _table_columns(frame, description, who), text


def _whole_count(value, what, least):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < least:
        raise ValueError(f"{what} must be a whole number >= {least}, got {value!r}")
    return int(value)


def _seed(seed, who):
    if seed is None:
        return None
    if isinstance(seed, bool) or not isinstance(seed, numbers.Integral) or not 0 <= seed < 2**64:
        raise ValueError(f"{who}: seed must be a whole number from 0 to 2**64 - 1, got {seed!r}")
    return int(seed)
