"""A model's parameters as a read-only mapping: reading works as for a dict,
and assignment raises TypeError naming the call that does change a parameter
(MacroModel.set_parameter), instead of changing a copy nobody reads."""

from collections.abc import Mapping


class ParameterView(Mapping):
    """The 20 parameters in constructor order, name -> value; read-only."""

    __slots__ = ("_values",)

    def __init__(self, values):
        self._values = dict(values)

    def __getitem__(self, name):
        return self._values[name]

    def __iter__(self):
        return iter(self._values)

    def __len__(self):
        return len(self._values)

    def __repr__(self):
        return f"ParameterView({self._values!r})"

    def __setitem__(self, name, value):
        raise TypeError(
            f"model.parameters is read-only: model.set_parameter({name!r}, {value!r}) changes a parameter "
            "from the next month on (recorded in the run's identity)"
        )

    def __delitem__(self, name):
        raise TypeError("model.parameters is read-only: every model has all 20 parameters")

    def copy(self):
        """The parameters as a plain dict."""
        return dict(self._values)
