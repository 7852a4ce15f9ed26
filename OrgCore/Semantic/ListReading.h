#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <iterator>
#include <span>
#include <vector>

namespace quivane {

// The reading side of the model's small lists (`CompactList`, a list a
// heading owns; `SharedList`, one many headings hold alike): each keeps its
// elements contiguous behind one pointer and gives `data()` and `size()`;
// this reads them as the vector they stand for. A view is a span; a copy is
// a vector asked for by name, so that no reader copies a heading's list
// unawares.
template <typename List, typename T>
class ListReading {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;
    using const_reverse_iterator = std::reverse_iterator<const T*>;

    operator std::span<const T>() const { return {begin(), list().size()}; }
    // A list of compact texts copies to a list of strings the same way.
    template <typename U>
        requires std::constructible_from<U, const T&>
    explicit operator std::vector<U>() const {
        return std::vector<U>(begin(), end());
    }

    bool empty() const { return list().size() == 0; }
    const T* begin() const { return list().data(); }
    const T* end() const { return list().data() + list().size(); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    const T& operator[](std::size_t i) const { return list().data()[i]; }
    const T& front() const { return list().data()[0]; }
    const T& back() const { return list().data()[list().size() - 1]; }

    template <typename U>
    friend bool operator==(const List& a, const std::vector<U>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  protected:
    ListReading() = default;

  private:
    const List& list() const { return static_cast<const List&>(*this); }
};

} // namespace quivane
