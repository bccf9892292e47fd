"""A checkpoint whose text is not ours is refused as a StateError, not as an
error of the JSON reader; an identity's reproduce command is shell-quoted."""

import json

import pytest

import household_model as hm
from household_model._core import StateError


def test_hostile_checkpoint_text_is_a_state_error(tmp_path):
    model = hm.MacroModel(init_households=12, init_firms=4, num_typeA=2, entropy_seed=9)
    model.quiet = True
    model.run(2)
    good = tmp_path / "good.json"
    model.save_state(str(good))
    text = good.read_text()
    edits = {
        "format a number": ('"format":"household-model checkpoint"', '"format":7'),
        "shell code in the seed": ('"entropy_seed":"9"', '"entropy_seed":"1; touch PWNED"'),
        "a key given twice": ('"layout":1', '"layout":1,"layout":1'),
    }
    for name, (before, after) in edits.items():
        assert before in text, name
        bad = tmp_path / "bad.json"
        bad.write_text(text.replace(before, after, 1))
        with pytest.raises(StateError):
            hm.MacroModel.load_state(str(bad))
    loaded = hm.MacroModel.load_state(str(good))
    assert loaded.run_identity["reproduce"].startswith("household-run ")
    assert json.loads(text)["run"]["reproduce"] == loaded.run_identity["reproduce"]
