/*
 * Ranks candidate names against a mistyped one and words the outcome as a hint. closest_names
 * first takes the candidates equal but for case and, if there are some, stops there; otherwise it
 * keeps those at the smallest edit distance within a limit. did_you_mean turns that list into
 * text.
 */
#include "toolkit/closest_name.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace hm {
namespace {

char lower(char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Levenshtein distance ignoring case, one row at a time.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Before pass i, row[j] is the distance from the first i - 1 characters of a to the first j of
  // b; diagonal saves the entry that the pass overwrites but the next column still needs.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string_view> closest_names(std::string_view name, std::span<const std::string_view> candidates) {
  std::vector<std::string_view> out;
  for (std::string_view candidate : candidates) {
    if (same_ignoring_case(name, candidate)) out.push_back(candidate);
  }
  if (!out.empty()) return out;
  // At most a third of the name may change (at least one edit, at most three),
  // so "delt" finds "delta" but "x" does not find "xi" and "n" alike.
  const std::size_t allowed = std::clamp<std::size_t>(name.size() / 3, 1, 3);
  std::size_t best = allowed + 1;
  for (std::string_view candidate : candidates) {
    const std::size_t distance = edit_distance(name, candidate);
    // A distance as large as the candidate's own length can mean that no character is shared: "x"
    // becomes "n" in one edit, so "n" is dropped.
    if (distance > allowed || distance >= candidate.size()) continue;
    if (distance < best) {
      best = distance;
      out.clear();
    }
    if (distance == best) out.push_back(candidate);
  }
  return out;
}

std::string did_you_mean(std::string_view name, std::span<const std::string_view> candidates, std::string_view quote) {
  const std::vector<std::string_view> close = closest_names(name, candidates);
  if (close.empty()) return {};
  std::string text = " (did you mean ";
  for (std::size_t i = 0; i < close.size(); ++i) {
    // Three names read as X, Y or Z.
    if (i > 0) text += i + 1 == close.size() ? " or " : ", ";
    text.append(quote).append(close[i]).append(quote);
  }
  return text + "?)";
}

}  // namespace hm
