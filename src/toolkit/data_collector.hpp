// DataCollector: named model-level reporters and one series per reporter.
// collect(model) evaluates every reporter once, in the order they were given,
// and appends its value to that reporter's series; series(label) gives a series
// back by its exact label, values in collection order. All series always have
// the same length. Reporters only read the model.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hm {

template <class ModelT>
class DataCollector {
 public:
  using Reporter = std::function<double(const ModelT&)>;

  DataCollector() = default;
  explicit DataCollector(std::vector<std::pair<std::string, Reporter>> model_reporters) {
    for (auto& [label, reporter] : model_reporters) {
      labels_.push_back(std::move(label));
      reporters_.push_back(std::move(reporter));
    }
    series_.resize(labels_.size());
  }

  void collect(const ModelT& model) {
    for (std::size_t i = 0; i < reporters_.size(); ++i) series_[i].push_back(reporters_[i](model));
  }

  // Throws std::out_of_range naming the label when no reporter has it.
  const std::vector<double>& series(std::string_view label) const {
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      if (labels_[i] == label) return series_[i];
    }
    throw std::out_of_range("no series labelled \"" + std::string(label) + "\"");
  }

  const std::vector<double>& series_at(std::size_t index) const { return series_.at(index); }
  // Replaces every series (a saved run's history). REQUIRES: one series per
  // label, in label order, all of one length.
  void restore_series(std::vector<std::vector<double>> series) { series_ = std::move(series); }
  const std::vector<std::string>& labels() const { return labels_; }
  // Number of collections made so far.
  std::size_t length() const { return series_.empty() ? 0 : series_.front().size(); }

 private:
  std::vector<std::string> labels_;
  std::vector<Reporter> reporters_;
  std::vector<std::vector<double>> series_;
};

}  // namespace hm
