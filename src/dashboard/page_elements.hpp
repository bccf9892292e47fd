// The parts a dashboard page is described with, independent of how it is served:
// text elements (HTML rendered against the current model), line charts of the
// model's indicator series, and the user parameters offered as sliders.
// Invariants: an element list may hold the same element at several places
// (elements are shared and immutable once built); a slider's minimum <= initial
// value <= maximum.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace hm {
class MacroModel;
}

namespace hm::dashboard {

// A piece of the page whose HTML comes from the current model.
class TextElement {
 public:
  virtual ~TextElement() = default;
  // HTML text placed in the element's place on the page.
  virtual std::string render(const MacroModel& model) const = 0;
};

struct ChartSeries {
  std::string label;  // exact label of an indicator series
  std::string color;  // a CSS colour name; case does not matter
};

// The fixed extent of a chart's value axis, for series with known bounds
// (a share runs from 0 to 1). Invariant: low < high.
struct ValueRange {
  double low;
  double high;
};

// A line chart of indicator series read by label from the model attribute
// `data_collector_name` (the only one a MacroModel has is "datacollector").
class ChartElement {
 public:
  explicit ChartElement(std::vector<ChartSeries> chart_series, std::string collector = "datacollector",
                        std::string axis_label = "", std::optional<ValueRange> range = std::nullopt)
      : series(std::move(chart_series)),
        data_collector_name(std::move(collector)),
        y_axis_label(std::move(axis_label)),
        value_range(range) {}

  std::vector<ChartSeries> series;  // drawn in this order
  std::string data_collector_name;
  std::string y_axis_label;               // shown beside the value axis; may be empty
  std::optional<ValueRange> value_range;  // none: the axis follows the values drawn
};

using PageElement = std::variant<std::shared_ptr<const TextElement>, std::shared_ptr<const ChartElement>>;

// A whole-number model parameter the user sets with a slider.
struct SliderParameter {
  std::string label;
  std::int64_t value;  // initial value
  std::int64_t min_value;
  std::int64_t max_value;
  std::string description;
  std::int64_t step = 1;
};

// The user parameters, keyed by the name of the model constructor parameter each one sets.
using UserParameters = std::vector<std::pair<std::string, SliderParameter>>;

}  // namespace hm::dashboard
