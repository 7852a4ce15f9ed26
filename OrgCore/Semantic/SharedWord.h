#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quivane {

// A short text that many headings hold alike, or none: a heading's TODO
// keyword or priority. It reads as the std::optional<std::u16string> it
// stands for, but costs one pointer in the heading where the optional string
// cost forty bytes, and copies of it share one block of text. A large file has
// hundreds of thousands of headings and a handful of distinct keywords, so
// the model hands every heading with the same word the same block (see
// `WordShare`). The block is counted and freed with its last holder.
class SharedWord {
  public:
    SharedWord() = default;
    SharedWord(std::nullopt_t) {}
    SharedWord(std::u16string_view text) : held_(new Held{{1}, std::u16string(text)}) {}
    SharedWord(const std::u16string& text) : SharedWord(std::u16string_view(text)) {}
    SharedWord(const char16_t* text) : SharedWord(std::u16string_view(text)) {}
    SharedWord(const std::optional<std::u16string>& text) {
        if (text) *this = SharedWord(std::u16string_view(*text));
    }
    SharedWord(const SharedWord& other) : held_(other.held_) {
        if (held_) held_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedWord(SharedWord&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    SharedWord& operator=(SharedWord other) noexcept {
        std::swap(held_, other.held_);
        return *this;
    }
    ~SharedWord() { reset(); }

    bool has_value() const { return held_ != nullptr; }
    explicit operator bool() const { return held_ != nullptr; }
    const std::u16string& operator*() const { return held_->text; }
    const std::u16string* operator->() const { return &held_->text; }
    const std::u16string& value() const {
        if (!held_) throw std::bad_optional_access();
        return held_->text;
    }
    std::u16string value_or(std::u16string_view fallback) const {
        return held_ ? held_->text : std::u16string(fallback);
    }
    void reset() {
        if (held_ && held_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete held_;
        held_ = nullptr;
    }
    operator std::optional<std::u16string>() const {
        return held_ ? std::optional<std::u16string>(held_->text) : std::nullopt;
    }

    // Whether two words hold the same block, as words made by one share do
    // when their texts are equal.
    bool sharesWith(const SharedWord& other) const { return held_ == other.held_; }

    friend bool operator==(const SharedWord& a, const SharedWord& b) {
        if (a.held_ == b.held_) return true;
        return a.held_ && b.held_ && a.held_->text == b.held_->text;
    }
    friend bool operator==(const SharedWord& a, std::nullopt_t) { return !a.held_; }
    friend bool operator==(const SharedWord& a, std::u16string_view b) { return a.held_ && a.held_->text == b; }
    friend bool operator==(const SharedWord& a, const std::u16string& b) { return a.held_ && a.held_->text == b; }
    friend bool operator==(const SharedWord& a, const char16_t* b) {
        return a.held_ && a.held_->text == std::u16string_view(b);
    }
    friend bool operator==(const SharedWord& a, const std::optional<std::u16string>& b) {
        return b ? a == *b : !a.held_;
    }

  private:
    struct Held {
        std::atomic<std::uint32_t> refs;
        std::u16string text;
    };
    Held* held_ = nullptr;
};

// Hands out one SharedWord for each distinct text among the last few it was
// asked for: the words of neighbouring headings are the same few.
class WordShare {
  public:
    SharedWord operator()(std::u16string_view text) {
        for (const SharedWord& w : recent_)
            if (w == text) return w;
        if (recent_.size() == recentWords) recent_.erase(recent_.begin());
        recent_.emplace_back(text);
        return recent_.back();
    }

  private:
    static constexpr std::size_t recentWords = 16;
    std::vector<SharedWord> recent_;
};

} // namespace quivane
