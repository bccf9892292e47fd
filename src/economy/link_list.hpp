// LinkList: an ordered list of 32-bit ids (a firm's customers or workers)
// whose entries can be removed in O(1) without disturbing the order of the
// others. A removal leaves a hole in the storage; iteration, size(), front()
// and back() see only the live entries, in list order. When holes come to
// outnumber live entries the storage is compacted, and the caller is told of
// every entry that moved so it can keep its record of where each id sits.
// Invariants: live() entries are the non-hole storage entries; an id never
// equals kHole; compaction keeps the live entries' relative order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <utility>
#include <vector>

namespace hm {

class LinkList {
 public:
  using value_type = std::uint32_t;
  static constexpr value_type kHole = ~value_type{0};
  static constexpr std::size_t npos = ~std::size_t{0};

  // Forward iteration over the live entries.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = LinkList::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    const_iterator(const value_type* at, const value_type* end) : at_(at), end_(end) { skip(); }
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    const_iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

   private:
    void skip() {
      while (at_ != end_ && *at_ == kHole) ++at_;
    }
    const value_type* at_ = nullptr;
    const value_type* end_ = nullptr;
  };
  using iterator = const_iterator;

  LinkList() = default;
  LinkList(std::initializer_list<value_type> ids) : entries_(ids), live_(ids.size()) {}
  explicit LinkList(std::vector<value_type> ids) : entries_(std::move(ids)), live_(entries_.size()) {}

  const_iterator begin() const { return {entries_.data(), entries_.data() + entries_.size()}; }
  const_iterator end() const { return {entries_.data() + entries_.size(), entries_.data() + entries_.size()}; }

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // REQUIRES: !empty().
  value_type front() const { return *begin(); }
  value_type back() const {
    std::size_t p = entries_.size();
    while (entries_[p - 1] == kHole) --p;
    return entries_[p - 1];
  }

  // Appends id and returns its storage position.
  std::size_t push_back(value_type id) {
    entries_.push_back(id);
    ++live_;
    return entries_.size() - 1;
  }
  void clear() {
    entries_.clear();
    live_ = 0;
  }

  // Storage: live entries and holes, in list order.
  std::size_t storage_size() const { return entries_.size(); }
  value_type at_storage(std::size_t position) const { return entries_[position]; }
  bool has_holes() const { return live_ != entries_.size(); }

  // Whether the entry at storage position `position` is the live entry id.
  bool holds(std::size_t position, value_type id) const {
    return position < entries_.size() && entries_[position] == id;
  }

  // Turns the entry at a storage position into a hole. REQUIRES: it is live.
  void remove_at(std::size_t position) {
    entries_[position] = kHole;
    --live_;
  }

  // True once holes outnumber live entries (and there are enough of them for a
  // compaction to be worth its pass): compacting then costs O(1) per removal.
  bool wants_compaction() const {
    const std::size_t holes = entries_.size() - live_;
    return holes >= 8 && holes > live_;
  }

  // Closes every hole, keeping the order; calls moved(id, new_position) for
  // every live entry whose storage position changed.
  template <class Moved>
  void compact(Moved moved) {
    std::size_t out = 0;
    for (std::size_t p = 0; p < entries_.size(); ++p) {
      const value_type id = entries_[p];
      if (id == kHole) continue;
      if (out != p) {
        entries_[out] = id;
        moved(id, out);
      }
      ++out;
    }
    entries_.resize(out);
  }

  std::vector<value_type> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const LinkList& a, const LinkList& b) { return a.to_vector() == b.to_vector(); }
  friend bool operator==(const LinkList& a, const std::vector<value_type>& b) { return a.to_vector() == b; }

  friend std::ostream& operator<<(std::ostream& out, const LinkList& list) {
    out << '{';
    const char* separator = "";
    for (value_type id : list) {
      out << separator << id;
      separator = ", ";
    }
    return out << '}';
  }

 private:
  std::vector<value_type> entries_;
  std::size_t live_ = 0;
};

}  // namespace hm
