#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quivane {

// A heading index that may be absent, in 32 bits where the
// std::optional<std::int32_t> it stands for takes 64: the model holds a
// parent for every heading of a file as long as it is open, and no index is
// negative. It reads and is assigned as that optional.
class CompactIndex {
  public:
    CompactIndex() = default;
    CompactIndex(std::nullopt_t) {}
    CompactIndex(std::int32_t index) : index_(index) {}
    CompactIndex(std::optional<std::int32_t> index) : index_(index ? *index : none) {}

    bool has_value() const { return index_ != none; }
    explicit operator bool() const { return has_value(); }
    std::int32_t operator*() const { return index_; }
    std::int32_t& operator*() { return index_; }
    std::int32_t value() const {
        if (!has_value()) throw std::bad_optional_access();
        return index_;
    }
    std::int32_t value_or(std::int32_t fallback) const { return has_value() ? index_ : fallback; }
    void reset() { index_ = none; }
    operator std::optional<std::int32_t>() const {
        return has_value() ? std::optional<std::int32_t>(index_) : std::nullopt;
    }
    operator std::optional<std::int64_t>() const {
        return has_value() ? std::optional<std::int64_t>(index_) : std::nullopt;
    }

    friend bool operator==(const CompactIndex&, const CompactIndex&) = default;
    friend bool operator==(const CompactIndex& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const CompactIndex& a, std::int64_t b) { return a.has_value() && a.index_ == b; }
    friend bool operator==(const CompactIndex& a, const std::optional<std::int32_t>& b) {
        return b ? a == std::int64_t{*b} : !a.has_value();
    }
    friend bool operator==(const CompactIndex& a, const std::optional<std::int64_t>& b) {
        return b ? a == *b : !a.has_value();
    }

  private:
    static constexpr std::int32_t none = -1;
    std::int32_t index_ = none;
};

} // namespace quivane
