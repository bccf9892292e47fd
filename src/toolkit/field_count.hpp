// field_count<T>(): the number of data members of an aggregate T, found at
// compile time as the most initialisers a braced initialisation of T takes.
// Tables that describe every member of a struct compare their length with it
// in a static_assert, so that a member added to the struct and not to its
// table stops the build. Valid for aggregates whose members are not
// themselves aggregates (brace elision would count their members instead):
// numbers, flags, and classes with constructors.
#pragma once

#include <cstddef>
#include <utility>

namespace hm {
namespace field_count_detail {

// Converts to any member type; only ever named in unevaluated contexts.
struct AnyMember {
  template <class T>
  operator T() const;  // NOLINT: deliberately implicit
};

template <class T, std::size_t... I>
constexpr bool initialisable_from(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), AnyMember{})...}; };
}

}  // namespace field_count_detail

template <class T, std::size_t N = 0>
constexpr std::size_t field_count() {
  if constexpr (field_count_detail::initialisable_from<T>(std::make_index_sequence<N + 1>{})) {
    return field_count<T, N + 1>();
  } else {
    return N;
  }
}

}  // namespace hm
