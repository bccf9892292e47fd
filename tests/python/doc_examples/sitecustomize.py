"""Loaded by every Python process the documentation examples start (the
example itself and any worker it spawns): when HM_EXAMPLE_STEPS is set,
household_model.sweep makes at most that many months per run, so that the
examples run as written but quickly."""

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
            return _full_sweep(description, *args, **kwargs)

        _hm.sweep = _shorter_sweep
