"""Loaded by every Python process the documentation examples start (the
example itself and any worker it spawns): when HM_EXAMPLE_STEPS is set,
household_model.sweep makes at most that many months per run (and a burn-in
of outcomes that would leave none is halved to fit), so that the examples run
as written but quickly."""

import os

if os.environ.get("HM_EXAMPLE_STEPS"):
    try:
        import household_model as _hm
    except ImportError:
        pass
    else:
        _full_sweep = _hm.sweep
        _most = int(os.environ["HM_EXAMPLE_STEPS"])

        def _shorter_sweep(description, *args, **kwargs):
            description = dict(description)
            description["steps"] = min(description["steps"], _most)
            outcomes = description.get("outcomes")
            if outcomes and outcomes.get("burn_in", 0) >= description["steps"]:
                description["outcomes"] = dict(outcomes, burn_in=description["steps"] // 2)
            return _full_sweep(description, *args, **kwargs)

        _hm.sweep = _shorter_sweep
