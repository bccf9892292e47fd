// SmallList: an ordered list of trivially copyable values that keeps up to
// N of them inside the object and moves to the heap only beyond that. Used
// for the agents' link lists, whose length is small and fixed in practice,
// so that an agent's links sit in the same cache lines as its other fields.
// Offers the part of std::vector's interface that link lists need: append at
// the end, erase closing the gap, index, iterate, clear. Takes 4 bytes beside
// its N values (the size, whose top bit says the values are on the heap; the
// heap block's address then takes the values' place, and the block holds its
// own capacity), so that seven 32-bit links and their count fill 32 bytes.
// Invariant: the values live on the heap exactly while that bit is set, and
// a heap block's capacity is more than N.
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
  static_assert(N > 0);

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

  std::size_t size() const { return size_ & kSizeMask; }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return on_heap() ? heap()->capacity : N; }

  T* data() { return on_heap() ? heap()->values() : inline_values(); }
  const T* data() const { return on_heap() ? heap()->values() : inline_values(); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  void push_back(const T& value) {
    if (size() == capacity()) grow(static_cast<std::uint32_t>(capacity() * 2));
    data()[size()] = value;
    ++size_;
  }

  void reserve(std::size_t capacity) {
    if (capacity > this->capacity()) grow(static_cast<std::uint32_t>(capacity));
  }

  // Removes the value at `position`, closing the gap; returns the position after it.
  T* erase(const T* position) {
    T* first = data();
    const std::size_t index = static_cast<std::size_t>(position - first);
    std::copy(first + index + 1, first + size(), first + index);
    --size_;
    return first + index;
  }

  void clear() { size_ &= kOnHeap; }

  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const SmallList& a, const SmallList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const SmallList& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  // The top bit of size_ says the values are on the heap; the rest is the size.
  static constexpr std::uint32_t kOnHeap = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kSizeMask = kOnHeap - 1;

  // A heap block: its capacity, then the values.
  struct Heap {
    std::uint32_t capacity;
    T* values() { return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(this) + kValuesAt); }
  };
  static constexpr std::size_t kValuesAt = (sizeof(Heap) + alignof(T) - 1) / alignof(T) * alignof(T);

  bool on_heap() const { return (size_ & kOnHeap) != 0; }
  T* inline_values() { return reinterpret_cast<T*>(storage_); }
  const T* inline_values() const { return reinterpret_cast<const T*>(storage_); }
  // On the heap, the storage holds the block's address (copied, since the
  // storage need not be aligned for a pointer).
  Heap* heap() const {
    Heap* block;
    std::memcpy(&block, storage_, sizeof block);
    return block;
  }

  void assign(const T* first, const T* last) {
    reserve(static_cast<std::size_t>(last - first));
    std::copy(first, last, data());
    size_ = (size_ & kOnHeap) | static_cast<std::uint32_t>(last - first);
  }

  void grow(std::uint32_t capacity) {
    if (capacity < N) capacity = N;
    void* memory = std::malloc(kValuesAt + sizeof(T) * capacity);
    if (!memory) throw std::bad_alloc();
    Heap* block = ::new (memory) Heap{capacity};
    std::copy(begin(), end(), block->values());
    release();
    std::memcpy(storage_, &block, sizeof block);
    size_ |= kOnHeap;
  }

  // Frees the heap block, if any; the values are then inline (and
  // undefined unless copied there).
  void release() {
    if (on_heap()) std::free(heap());
    size_ &= kSizeMask;
  }

  void steal(SmallList& other) {
    size_ = other.size_;
    std::memcpy(storage_, other.storage_, sizeof storage_);
    other.size_ = 0;
  }

  std::uint32_t size_ = 0;
  // N values inline, or the heap block's address.
  alignas(T) unsigned char storage_[std::max(sizeof(T) * N, sizeof(Heap*))];
};

}  // namespace hm
