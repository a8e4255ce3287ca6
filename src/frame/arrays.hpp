#pragma once
// Thin 1-based views over the run's arrays and the small fixed arrays of the
// run record, so that the code can count from 1 as the command language and
// the listings do, without scattered -1s.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace tovik {

template <class T>
class Span1 {
 public:
  Span1() = default;
  Span1(T* data, std::int64_t size) : data_(data), size_(size) {}
  T& operator()(std::int64_t i) const {
    assert(i >= 1 && i <= size_);
    return data_[i - 1];
  }
  // The view from element i on (1-based), as a routine handed "x from element k".
  Span1 from(std::int64_t i) const { return Span1(data_ + (i - 1), size_ - (i - 1)); }
  T* data() const { return data_; }
  std::int64_t size() const { return size_; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  std::int64_t size_ = 0;
};

template <class T, int N>
struct Array1 {
  std::array<T, N> v{};
  T& operator()(int i) {
    assert(i >= 1 && i <= N);
    return v[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= N);
    return v[static_cast<std::size_t>(i - 1)];
  }
  void fill(const T& value) { v.fill(value); }
  static constexpr int size() { return N; }
};

}  // namespace tovik
