#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace quivane {

// A text kept in great numbers: one the document model keeps for as long as
// its document is open (a heading's title, a property's key or value, a
// link's target), or the name a line of a parse's line table holds. It reads as
// the std::u16string it stands for (a view of it, a copy of it, comparisons
// with any text) but costs one pointer where the string cost thirty-two
// bytes, and its units lie in one block with their count and no spare room.
// A large file holds a few hundred thousand of them, most of them unchanged
// after they are read. The text never changes once made, so copies share the
// block, counted and freed with its last holder: the same few property keys
// of a whole file can then be one block each (see `TextShare`).
class CompactText {
  public:
    CompactText() = default;
    CompactText(std::u16string_view text) {
        if (text.empty()) return;
        void* raw = ::operator new(sizeof(Held) + text.size() * sizeof(char16_t));
        held_ = new (raw) Held{{1}, static_cast<std::uint32_t>(text.size())};
        std::memcpy(units(), text.data(), text.size() * sizeof(char16_t));
    }
    CompactText(const std::u16string& text) : CompactText(std::u16string_view(text)) {}
    // A text of `size` units that `write(units)` writes in place: one made
    // from another text changed unit by unit needs no copy of its own.
    template <typename Write>
    static CompactText written(std::size_t size, Write&& write) {
        CompactText made;
        if (size == 0) return made;
        void* raw = ::operator new(sizeof(Held) + size * sizeof(char16_t));
        made.held_ = new (raw) Held{{1}, static_cast<std::uint32_t>(size)};
        write(made.units());
        return made;
    }
    CompactText(const char16_t* text) : CompactText(std::u16string_view(text)) {}
    CompactText(const CompactText& other) : held_(other.held_) {
        if (held_) held_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CompactText(CompactText&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    CompactText& operator=(CompactText other) noexcept {
        std::swap(held_, other.held_);
        return *this;
    }
    ~CompactText() { release(); }

    std::u16string_view view() const { return held_ ? std::u16string_view(units(), held_->size) : std::u16string_view(); }
    operator std::u16string_view() const { return view(); }
    // A copy as a string, for readers that keep or change one.
    operator std::u16string() const { return std::u16string(view()); }
    std::u16string str() const { return std::u16string(view()); }

    std::size_t size() const { return held_ ? held_->size : 0; }
    std::size_t length() const { return size(); }
    bool empty() const { return held_ == nullptr; }
    const char16_t* data() const { return held_ ? units() : u""; }
    const char16_t* begin() const { return data(); }
    const char16_t* end() const { return data() + size(); }
    char16_t operator[](std::size_t i) const { return units()[i]; }
    char16_t front() const { return units()[0]; }
    char16_t back() const { return units()[size() - 1]; }
    std::u16string substr(std::size_t from, std::size_t count = std::u16string_view::npos) const {
        return std::u16string(view().substr(from, count));
    }
    std::size_t find(std::u16string_view what, std::size_t from = 0) const { return view().find(what, from); }
    std::size_t find(char16_t what, std::size_t from = 0) const { return view().find(what, from); }
    bool starts_with(std::u16string_view prefix) const { return view().starts_with(prefix); }
    bool ends_with(std::u16string_view suffix) const { return view().ends_with(suffix); }

    // Whether two texts hold the same block, as texts made by one share do
    // when they are equal.
    bool sharesWith(const CompactText& other) const { return held_ == other.held_; }

    friend bool operator==(const CompactText& a, const CompactText& b) {
        return a.held_ == b.held_ || a.view() == b.view();
    }
    friend bool operator==(const CompactText& a, std::u16string_view b) { return a.view() == b; }
    friend bool operator==(const CompactText& a, const std::u16string& b) { return a.view() == b; }
    friend bool operator==(const CompactText& a, const char16_t* b) { return a.view() == std::u16string_view(b); }
    friend std::strong_ordering operator<=>(const CompactText& a, const CompactText& b) {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const CompactText& a, std::u16string_view b) { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const CompactText& a, const std::u16string& b) {
        return a.view() <=> std::u16string_view(b);
    }
    friend std::u16string operator+(const CompactText& a, std::u16string_view b) {
        std::u16string out(a.view());
        out += b;
        return out;
    }
    friend std::u16string operator+(std::u16string_view a, const CompactText& b) {
        std::u16string out(a);
        out += b.view();
        return out;
    }
    friend std::u16string operator+(const std::u16string& a, const CompactText& b) {
        return std::u16string_view(a) + b;
    }
    friend std::u16string operator+(const CompactText& a, const std::u16string& b) {
        return a + std::u16string_view(b);
    }
    friend std::u16string operator+(const char16_t* a, const CompactText& b) { return std::u16string_view(a) + b; }
    friend std::u16string operator+(const CompactText& a, const char16_t* b) { return a + std::u16string_view(b); }
    friend std::u16string operator+(const CompactText& a, char16_t b) {
        std::u16string out(a.view());
        out += b;
        return out;
    }

  private:
    struct Held {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
    };
    static_assert(sizeof(Held) == 8);

    char16_t* units() const { return reinterpret_cast<char16_t*>(reinterpret_cast<std::byte*>(held_) + sizeof(Held)); }
    void release() {
        if (held_ && held_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            held_->~Held();
            ::operator delete(held_);
        }
        held_ = nullptr;
    }

    Held* held_ = nullptr;
};

// Hands out one CompactText for each distinct text among the last few it was
// asked for: the property keys of neighbouring headings are the same few.
class TextShare {
  public:
    CompactText operator()(std::u16string_view text) {
        for (const CompactText& t : recent_)
            if (t == text) return t;
        recent_[next_] = CompactText(text);
        const CompactText& made = recent_[next_];
        next_ = (next_ + 1) % recentTexts;
        return made;
    }

  private:
    static constexpr std::size_t recentTexts = 16;
    CompactText recent_[recentTexts];
    std::size_t next_ = 0;
};

} // namespace quivane
