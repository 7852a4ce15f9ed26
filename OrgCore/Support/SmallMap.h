#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace quivane {

// A map of a few entries kept as one sorted vector: the records that hold
// one per heading of a big file have mostly none to three entries, where a
// tree's node per entry costs more than the entry. Reads like a std::map,
// in the same key order.
template <typename Key, typename Value> class SmallMap {
  public:
    using value_type = std::pair<Key, Value>;
    using Items = std::vector<value_type>;
    using iterator = typename Items::iterator;
    using const_iterator = typename Items::const_iterator;
    using const_reverse_iterator = typename Items::const_reverse_iterator;

    SmallMap() = default;
    SmallMap(std::initializer_list<value_type> items) {
        for (const auto& item : items)
            emplace(item.first, item.second);
    }

    template <typename K> const_iterator find(const K& key) const {
        const auto at = lowerBound(items_, key);
        return at != items_.end() && !(key < at->first) ? at : items_.end();
    }
    template <typename K> iterator find(const K& key) {
        const auto at = lowerBound(items_, key);
        return at != items_.end() && !(key < at->first) ? at : items_.end();
    }
    template <typename K> std::size_t count(const K& key) const { return find(key) == end() ? 0 : 1; }
    template <typename K> bool contains(const K& key) const { return find(key) != end(); }
    template <typename K> const Value& at(const K& key) const {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("SmallMap::at");
        return it->second;
    }
    Value& operator[](const Key& key) {
        auto at = lowerBound(items_, key);
        if (at == items_.end() || key < at->first) at = items_.insert(at, value_type(key, Value()));
        return at->second;
    }
    // Like std::map's: an entry already there stays.
    template <typename K, typename V> std::pair<iterator, bool> emplace(K&& key, V&& value) {
        auto at = lowerBound(items_, key);
        if (at != items_.end() && !(key < at->first)) return {at, false};
        return {items_.insert(at, value_type(std::forward<K>(key), std::forward<V>(value))), true};
    }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_reverse_iterator rbegin() const { return items_.rbegin(); }
    const_reverse_iterator rend() const { return items_.rend(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // Gives back what growing left over, once the map is complete.
    void shrink() { items_.shrink_to_fit(); }

    friend bool operator==(const SmallMap&, const SmallMap&) = default;

  private:
    template <typename V, typename K> static auto lowerBound(V& items, const K& key) {
        return std::lower_bound(items.begin(), items.end(), key,
                                [](const value_type& item, const K& k) { return item.first < k; });
    }

    Items items_;
};

// An optional value kept behind a pointer: a record that holds one per
// heading, where few headings have it, keeps a pointer in place of the
// whole value. Copies and compares as the value.
template <typename T> class OptionalBox {
  public:
    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    OptionalBox(T value) : value_(std::make_unique<T>(std::move(value))) {}
    OptionalBox(std::optional<T> value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    OptionalBox(const OptionalBox& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    // A value given as anything a T is made from, as an optional takes it.
    template <typename U>
    requires(!std::is_same_v<std::decay_t<U>, OptionalBox> && std::is_constructible_v<T, U&&>) OptionalBox&
    operator=(U&& value) {
        value_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    T& operator*() { return *value_; }
    T* operator->() { return value_.get(); }
    template <typename U> T value_or(U&& other) const { return value_ ? *value_ : T(std::forward<U>(other)); }
    void reset() { value_.reset(); }
    std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    // Compared with a value, an optional or nothing as an optional is. (The
    // optional's own comparison with a value would take a box for a value,
    // unequal to every empty optional.)
    template <typename U>
    requires(!std::is_same_v<U, OptionalBox> && !std::is_same_v<U, std::optional<T>> &&
             !std::is_same_v<U, std::nullopt_t>) friend bool
    operator==(const OptionalBox& a, const U& b) {
        return a.has_value() && *a == b;
    }
    friend bool operator==(const OptionalBox& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.has_value(); }

  private:
    std::unique_ptr<T> value_;
};

} // namespace quivane
