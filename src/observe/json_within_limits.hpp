// JSON text from outside (a sweep file, a request body, a folder's record)
// parsed within limits: nesting no deeper than `max_depth` containers and, if
// asked, no key repeated in one object. The limits are checked in a first,
// streaming pass that builds nothing, so a refused text never becomes a value
// (copying, printing or freeing a deeply nested value recurses once per
// level); the value is built in a second pass only when the text passed.
// Both passes take time linear in the text's length: the library's
// parser-callback interface is not used, as it rescans a container after each
// of its members ends (quadratic in an array of many objects).
// Errors: JsonLimitError for a broken limit; the library's own exceptions
// (parse_error for text that is not JSON, a NUL byte anywhere included;
// out_of_range 406 for a number beyond a double's range) for the rest, as its
// plain parse throws them.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/error.hpp"

namespace hm {

struct JsonLimits {
  // Containers (objects and arrays) nested in one another, the outermost
  // counting as 1: `[]` is depth 1, `{"a": []}` depth 2.
  int max_depth = 64;
  bool refuse_repeated_keys = false;
};

class JsonLimitError : public Error {
 public:
  enum class Limit { too_deep, repeated_key };
  JsonLimitError(Limit limit, std::string key, const std::string& message)
      : Error(ErrorKind::request, message), limit_(limit), key_(std::move(key)) {}
  Limit limit() const { return limit_; }
  // The repeated key, as given (for too_deep: empty).
  const std::string& key() const { return key_; }

 private:
  Limit limit_;
  std::string key_;
};

namespace json_limits_detail {

// The first pass: follows the nesting and the keys of each open object,
// builds no value.
template <class Json>
class LimitChecker : public nlohmann::json_sax<Json> {
  using Base = nlohmann::json_sax<Json>;

 public:
  explicit LimitChecker(const JsonLimits& limits) : limits_(limits) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(typename Base::number_integer_t) override { return true; }
  bool number_unsigned(typename Base::number_unsigned_t) override { return true; }
  bool number_float(typename Base::number_float_t, const typename Base::string_t&) override { return true; }
  bool string(typename Base::string_t&) override { return true; }
  bool binary(typename Base::binary_t&) override { return true; }

  bool start_object(std::size_t) override {
    open();
    return true;
  }
  bool end_object() override {
    open_keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open();
    return true;
  }
  bool end_array() override {
    open_keys_.pop_back();
    return true;
  }
  bool key(typename Base::string_t& key) override {
    if (limits_.refuse_repeated_keys && !open_keys_.back().insert(key).second) {
      throw JsonLimitError(JsonLimitError::Limit::repeated_key, key,
                           "the key \"" + key + "\" appears twice in one object");
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // The exception the plain parse would throw: the caller sees no
    // difference between the passes.
    if (const auto* parse = dynamic_cast<const nlohmann::detail::parse_error*>(&error)) throw *parse;
    if (const auto* range = dynamic_cast<const nlohmann::detail::out_of_range*>(&error)) throw *range;
    throw std::runtime_error(error.what());
  }

 private:
  void open() {
    if (static_cast<int>(open_keys_.size()) >= limits_.max_depth) {
      throw JsonLimitError(JsonLimitError::Limit::too_deep, {},
                           "the JSON is nested deeper than " + std::to_string(limits_.max_depth) + " levels");
    }
    open_keys_.emplace_back();  // arrays too: the stack's size is the depth
  }

  const JsonLimits& limits_;
  std::vector<std::set<std::string>> open_keys_;
};

}  // namespace json_limits_detail

// The JSON value of `text` (nlohmann::json or nlohmann::ordered_json); see the
// top of this file for what is refused.
template <class Json = nlohmann::json>
Json parse_json_within(std::string_view text, const JsonLimits& limits) {
  // The library's parser takes a NUL byte for the end of its input and would
  // accept the text before it, leaving the rest unread; JSON text holds no
  // NUL byte (in a string it is written \u0000), so one anywhere is refused.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw Json::parse_error::create(101, nul + 1, "a NUL byte, which JSON text never holds", nullptr);
  }
  json_limits_detail::LimitChecker<Json> checker(limits);
  Json::sax_parse(text.begin(), text.end(), &checker);
  return Json::parse(text.begin(), text.end());
}

}  // namespace hm
