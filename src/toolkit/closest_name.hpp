// Suggestions for a mistyped name: the known names closest to it, for "did
// you mean ...?" in error messages. A name differing only in case is always
// closest; otherwise the edit distance (insertions, deletions, substitutions,
// ignoring case) decides, and names too far from the input are not offered,
// so a suggestion is never a wild guess.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// The candidates closest to `name`, in candidate order; empty when none is close.
std::vector<std::string_view> closest_names(std::string_view name, std::span<const std::string_view> candidates);

// " (did you mean X?)", " (did you mean X or Y?)", with each name wrapped in
// `quote`; empty when no candidate is close.
std::string did_you_mean(std::string_view name, std::span<const std::string_view> candidates,
                         std::string_view quote = "");

}  // namespace hm
