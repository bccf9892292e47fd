// The rows a dashboard page is described with, independent of how it is
// served: one row per page place (a title, a line chart of indicator series,
// a line break) and one row per user parameter offered as a slider. The rows
// are plain constant data: their texts and series lists are views of static
// storage, so a table of them is built at compile time and never changes.
// Invariants: a chart row has at least one series and no title; a text row
// (title or line break) has no series; a slider's minimum <= initial value <=
// maximum.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hm {
class MacroModel;
}

namespace hm::dashboard {

struct ChartSeries {
  std::string_view label;  // exact label of an indicator series
  std::string_view color;  // a CSS colour name; case does not matter
};

// The fixed extent of a chart's value axis, for series with known bounds
// (a share runs from 0 to 1). Invariant: low < high.
struct ValueRange {
  double low;
  double high;
};

enum class PlaceKind { title, chart, spacer };

// One place on the page. Every chart reads its series by label from the
// model's one series collection, `datacollector`.
struct PagePlace {
  std::string_view name;  // the element standing here (one element may stand at several places)
  PlaceKind kind;
  std::string_view title = {};                 // title places: the text shown
  std::span<const ChartSeries> series = {};    // chart places: drawn in this order
  std::string_view y_axis_label = {};          // chart places: shown beside the value axis; may be empty
  std::optional<ValueRange> value_range = {};  // chart places; none: the axis follows the values drawn
};

// A title: renders its text unchanged (no escaping, no markup) for any model.
struct TitleTextElement {
  explicit TitleTextElement(std::string text) : title(std::move(text)) {}
  std::string render(const MacroModel&) const { return title; }

  std::string title;
};

// A line break: renders "<br>" for any model.
struct SpacerTextElement {
  std::string render(const MacroModel&) const { return "<br>"; }
};

// The HTML a text place shows against `model`; empty at a chart's place.
std::string render_place(const PagePlace& place, const MacroModel& model);

// A whole-number model parameter the user sets with a slider.
struct SliderParameter {
  std::string_view label;
  std::int64_t value;  // initial value
  std::int64_t min_value;
  std::int64_t max_value;
  std::string_view description;
  std::int64_t step = 1;
  // The run-state field that reports the current run's value (the page shows
  // it in the slider until the user changes it); empty: none does.
  std::string_view state_field = {};
};

// A user parameter, under the name of the model constructor parameter it sets.
struct UserParameter {
  std::string_view name;
  SliderParameter slider;
};

using UserParameters = std::vector<UserParameter>;

// User parameter values by constructor parameter name.
using ParameterValues = std::map<std::string, std::int64_t>;

}  // namespace hm::dashboard
