// SmallList: an ordered list of trivially copyable values that keeps up to
// N of them inside the object and moves to the heap only beyond that. Used
// for the agents' link lists, whose length is small and fixed in practice,
// so that an agent's links sit in the same cache lines as its other fields.
// Offers the part of std::vector's interface that link lists need: append at
// the end, erase closing the gap, index, iterate, clear. Invariant: the values
// live inline exactly while capacity() == N.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <vector>

namespace hm {

template <class T, std::uint32_t N>
class SmallList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  SmallList() = default;
  SmallList(std::initializer_list<T> values) {
    for (const T& v : values) push_back(v);
  }
  SmallList(const SmallList& other) { assign(other.begin(), other.end()); }
  SmallList(SmallList&& other) noexcept { steal(other); }
  SmallList& operator=(const SmallList& other) {
    if (this != &other) {
      clear();
      assign(other.begin(), other.end());
    }
    return *this;
  }
  SmallList& operator=(SmallList&& other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }
  ~SmallList() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }

  T* data() { return capacity_ == N ? inline_ : heap_; }
  const T* data() const { return capacity_ == N ? inline_ : heap_; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  void push_back(const T& value) {
    if (size_ == capacity_) grow(capacity_ * 2);
    data()[size_++] = value;
  }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(static_cast<std::uint32_t>(capacity));
  }

  // Removes the value at `position`, closing the gap; returns the position after it.
  T* erase(const T* position) {
    T* first = data();
    const std::size_t index = static_cast<std::size_t>(position - first);
    std::copy(first + index + 1, first + size_, first + index);
    --size_;
    return first + index;
  }

  void clear() { size_ = 0; }

  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const SmallList& a, const SmallList& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const SmallList& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  void assign(const T* first, const T* last) {
    reserve(static_cast<std::size_t>(last - first));
    std::copy(first, last, data());
    size_ = static_cast<std::uint32_t>(last - first);
  }

  void grow(std::uint32_t capacity) {
    if (capacity < N) capacity = N;
    T* fresh = static_cast<T*>(std::malloc(sizeof(T) * capacity));
    if (!fresh) throw std::bad_alloc();
    std::copy(begin(), end(), fresh);
    release();
    heap_ = fresh;
    capacity_ = capacity;
  }

  void release() {
    if (capacity_ != N) std::free(heap_);
    capacity_ = N;
  }

  void steal(SmallList& other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (capacity_ == N) {
      std::copy(other.inline_, other.inline_ + size_, inline_);
    } else {
      heap_ = other.heap_;
    }
    other.capacity_ = N;
    other.size_ = 0;
  }

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = N;
  union {
    T inline_[N];
    T* heap_;
  };
};

}  // namespace hm
