#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "OrgCore/Support/SharedUnits.h"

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
        bits_ = reinterpret_cast<std::uintptr_t>(new (raw) Held{{1}, static_cast<std::uint32_t>(text.size())});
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
        made.bits_ = reinterpret_cast<std::uintptr_t>(new (raw) Held{{1}, static_cast<std::uint32_t>(size)});
        write(made.units());
        return made;
    }
    CompactText(const char16_t* text) : CompactText(std::u16string_view(text)) {}
    CompactText(const CompactText& other) : bits_(other.bits_) { hold(); }
    CompactText(CompactText&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    CompactText& operator=(CompactText other) noexcept {
        std::swap(bits_, other.bits_);
        return *this;
    }
    ~CompactText() { release(); }

    std::u16string_view view() const {
        if (bits_ == 0) return {};
        if (inUnits()) return {unitsWithin(), bits_ >> lengthShift};
        return {units(), held()->size};
    }
    operator std::u16string_view() const { return view(); }
    // A copy as a string, for readers that keep or change one.
    operator std::u16string() const { return std::u16string(view()); }
    std::u16string str() const { return std::u16string(view()); }

    std::size_t size() const { return view().size(); }
    std::size_t length() const { return size(); }
    bool empty() const { return bits_ == 0; }
    const char16_t* data() const { return bits_ ? view().data() : u""; }
    const char16_t* begin() const { return data(); }
    const char16_t* end() const { return data() + size(); }
    char16_t operator[](std::size_t i) const { return view()[i]; }
    char16_t front() const { return view().front(); }
    char16_t back() const { return view().back(); }
    std::u16string substr(std::size_t from, std::size_t count = std::u16string_view::npos) const {
        return std::u16string(view().substr(from, count));
    }
    std::size_t find(std::u16string_view what, std::size_t from = 0) const { return view().find(what, from); }
    std::size_t find(char16_t what, std::size_t from = 0) const { return view().find(what, from); }
    bool starts_with(std::u16string_view prefix) const { return view().starts_with(prefix); }
    bool ends_with(std::u16string_view suffix) const { return view().ends_with(suffix); }

    // Whether two texts hold the same block, as texts made by one share do
    // when they are equal (or the same place of the same shared units).
    bool sharesWith(const CompactText& other) const { return bits_ == other.bits_; }
    // Whether the text points into shared units instead of holding a block
    // of its own (see TextWithin).
    bool pointsIntoUnits() const { return inUnits(); }

    friend bool operator==(const CompactText& a, const CompactText& b) {
        return a.bits_ == b.bits_ || a.view() == b.view();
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
    friend class TextWithin;

    struct Held {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
    };
    static_assert(sizeof(Held) == 8);

    // A text of a file just opened lies in the units the file was decoded
    // into, which its tree keeps alive anyway: a title read there (a large
    // file has millions) costs no block at all when it is held as where it
    // lies. The word then holds, instead of a block's address (which is
    // even), a one, the number of the counted hold on the units it points
    // into (see TextWithin), its offset in them and its length.
    static constexpr std::uintptr_t inUnitsFlag = 1;
    static constexpr unsigned holdShift = 1, holdBits = 15;
    static constexpr unsigned offsetShift = 16, offsetBits = 32;
    static constexpr unsigned lengthShift = 48, lengthBits = 16;
    static_assert(sizeof(std::uintptr_t) == 8 && alignof(Held) >= 2);

    // One counted hold on shared units. Holds are numbered, so that a text
    // names its one in a few bits; the table of them is read without a lock
    // by the holders of texts, whose count keeps their hold in place.
    struct Hold {
        std::atomic<std::uint32_t> refs;
        const char16_t* begin;
        SharedUnits units;
    };
    static constexpr std::size_t holdCount = std::size_t{1} << holdBits;
    static std::atomic<Hold*> holds_[holdCount];
    // Drops the hold whose last text went.
    static void dropHold(std::size_t number);

    bool inUnits() const { return (bits_ & inUnitsFlag) != 0; }
    std::size_t holdNumber() const { return (bits_ >> holdShift) & ((std::uintptr_t{1} << holdBits) - 1); }
    const char16_t* unitsWithin() const {
        return holds_[holdNumber()].load(std::memory_order_acquire)->begin +
               ((bits_ >> offsetShift) & ((std::uintptr_t{1} << offsetBits) - 1));
    }
    Held* held() const { return reinterpret_cast<Held*>(bits_); }
    char16_t* units() const { return reinterpret_cast<char16_t*>(reinterpret_cast<std::byte*>(held()) + sizeof(Held)); }
    void hold() const {
        if (bits_ == 0) return;
        if (inUnits()) {
            holds_[holdNumber()].load(std::memory_order_acquire)->refs.fetch_add(1, std::memory_order_relaxed);
        } else {
            held()->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void release() {
        if (bits_ == 0) return;
        if (inUnits()) {
            const std::size_t number = holdNumber();
            if (holds_[number].load(std::memory_order_acquire)->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
                dropHold(number);
        } else if (held()->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            held()->~Held();
            ::operator delete(held());
        }
        bits_ = 0;
    }

    std::uintptr_t bits_ = 0;
};

// Hands out compact texts of pieces of shared units (a file just opened,
// which its tree keeps alive) that point into them instead of holding a
// copy; a piece that does not lie in them, or too long or too far into them
// to be named so, is copied as ever. The texts keep the units alive, so a
// text kept after its file is closed keeps the file's units: only what the
// document model holds as long as its document is made so.
class TextWithin {
  public:
    TextWithin() = default;
    TextWithin(const TextWithin&) = delete;
    TextWithin& operator=(const TextWithin&) = delete;
    ~TextWithin() { let(); }

    // `piece` as a text; `units` are the ones it may lie in (none: copied).
    CompactText operator()(const SharedUnits* units, std::u16string_view piece);

  private:
    void let();

    const std::u16string* units_ = nullptr;
    // This share's own text of the units' first unit, which keeps the hold
    // on them while it is used (none when no hold was free).
    CompactText anchor_;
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
