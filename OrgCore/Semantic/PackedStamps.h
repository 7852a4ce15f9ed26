#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "OrgCore/Time/Timestamp.h"

namespace quivane {

// One clock line: its start, its end when closed, and the duration written
// after "=>" (never computed from the stamps).
struct Clock {
    Timestamp::Point start;
    std::optional<Timestamp::Point> end;
    std::optional<std::int64_t> minutes;

    bool operator==(const Clock&) const = default;
};

// The stamps and clocks of a document model in the few bytes their values
// need. A heading's stamp as a record is 216 bytes (every number 64 bits,
// every part optional) and a clock 136, while what the scanner reads fits a
// tenth of that: four-digit years, two-digit fields, intervals of nine
// digits. A large file holds hundreds of thousands of them for as long as it
// is open, so the model keeps them packed and hands out records by value.
//
// Packing loses nothing: a value that does not fit (a record made by hand
// with a year of five digits, say) is refused by `pack`, and a list holding
// one keeps all its elements as records instead.
namespace Packed {

struct Point {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0;
    std::uint8_t flags = 0; // hasHour, hasMinute

    static std::optional<Point> pack(const Timestamp::Point& p);
    Timestamp::Point unpack() const;
};

struct Stamp {
    Point start, end;
    std::int32_t repeaterValue = 0, habitValue = 0, warningValue = 0;
    char repeaterUnit = 0, habitUnit = 0, warningUnit = 0;
    std::uint8_t repeaterKind = 0;
    std::uint8_t flags = 0; // active, hasEnd, hasRepeater, hasHabit, hasWarning, firstOccurrenceOnly

    static std::optional<Stamp> pack(const Timestamp& t);
    Timestamp unpack() const;
};

struct Clock {
    Point start, end;
    std::uint8_t flags = 0; // hasEnd, hasMinutes
    std::int64_t minutes = 0;

    static std::optional<Clock> pack(const quivane::Clock& c);
    quivane::Clock unpack() const;
};

} // namespace Packed

// Reads the elements of a list that hands them out by value, one after
// another through its operator[].
template <typename List, typename T>
class ByValueIterator {
  public:
    using value_type = T;
    using reference = T;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;

    ByValueIterator() = default;
    ByValueIterator(const List* list, std::size_t at) : list_(list), at_(at) {}
    T operator*() const { return (*list_)[at_]; }
    ByValueIterator& operator++() {
        ++at_;
        return *this;
    }
    ByValueIterator operator++(int) {
        auto was = *this;
        ++at_;
        return was;
    }
    bool operator==(const ByValueIterator& other) const { return at_ == other.at_; }

  private:
    const List* list_ = nullptr;
    std::size_t at_ = 0;
};

// A list of `T` held as `P` (see above) in one block: a list costs one
// pointer while empty, and a block holds no spare room once `shrink_to_fit`
// has run. Elements are read by value; the list is changed only by adding at
// the end or clearing.
template <typename T, typename P>
class PackedList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<P>);

  public:
    using const_iterator = ByValueIterator<PackedList, T>;

    PackedList() = default;
    PackedList(const PackedList& other) { copyFrom(other); }
    PackedList(PackedList&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    PackedList& operator=(const PackedList& other) {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    PackedList& operator=(PackedList&& other) noexcept {
        if (this != &other) {
            clear();
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    ~PackedList() { clear(); }

    std::size_t size() const { return block_ ? head().size : 0; }
    bool empty() const { return size() == 0; }
    T operator[](std::size_t i) const {
        return head().wide ? wideAt(i) : packedAt(i).unpack();
    }
    T front() const { return (*this)[0]; }
    T back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(const T& value) {
        const std::optional<P> packed = block_ && head().wide ? std::nullopt : P::pack(value);
        if (!packed && block_ && !head().wide) widen();
        const bool wide = block_ ? head().wide : !packed;
        const std::size_t n = size();
        if (!block_ || n == head().capacity) regrow(wide, n == 0 ? 1 : n * 2);
        if (wide) {
            wideAt(n) = value;
        } else {
            packedAt(n) = *packed;
        }
        ++head().size;
    }
    void clear() {
        ::operator delete(block_);
        block_ = nullptr;
    }
    void shrink_to_fit() {
        if (block_ && head().capacity != head().size) {
            if (head().size == 0) {
                clear();
            } else {
                regrow(head().wide, head().size);
            }
        }
    }

    bool operator==(const PackedList& other) const {
        if (size() != other.size()) return false;
        for (std::size_t i = 0; i < size(); ++i)
            if (!((*this)[i] == other[i])) return false;
        return true;
    }

  private:
    // The kind shares the capacity's word, so that a block of one stamp
    // fits the allocator's next smaller size.
    struct Head {
        std::uint32_t size = 0;
        std::uint32_t capacity : 31 = 0;
        std::uint32_t wide : 1 = 0;
    };
    // The elements follow the head, aligned for either kind.
    static constexpr std::size_t headBytes = 8;
    static_assert(sizeof(Head) <= headBytes && alignof(T) <= headBytes && alignof(P) <= headBytes);

    Head& head() const { return *static_cast<Head*>(block_); }
    std::byte* data() const { return static_cast<std::byte*>(block_) + headBytes; }
    T& wideAt(std::size_t i) const { return reinterpret_cast<T*>(data())[i]; }
    P& packedAt(std::size_t i) const { return reinterpret_cast<P*>(data())[i]; }

    // A block of `capacity` elements of the given kind holding the present
    // ones, which are of that kind already.
    void regrow(bool wide, std::size_t capacity) {
        const std::size_t n = size();
        const std::size_t bytes = capacity * (wide ? sizeof(T) : sizeof(P));
        void* block = ::operator new(headBytes + bytes);
        Head* h = new (block) Head{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(capacity), wide};
        std::byte* to = static_cast<std::byte*>(block) + headBytes;
        if (wide) {
            for (std::size_t i = 0; i < n; ++i) new (to + i * sizeof(T)) T(wideAt(i));
        } else {
            for (std::size_t i = 0; i < n; ++i) new (to + i * sizeof(P)) P(packedAt(i));
        }
        ::operator delete(block_);
        block_ = h;
    }
    // Turns a packed block into one of records, with room for one more.
    void widen() {
        const std::size_t n = size();
        void* block = ::operator new(headBytes + (n + 1) * sizeof(T));
        Head* h = new (block) Head{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n + 1), true};
        std::byte* to = static_cast<std::byte*>(block) + headBytes;
        for (std::size_t i = 0; i < n; ++i) new (to + i * sizeof(T)) T(packedAt(i).unpack());
        ::operator delete(block_);
        block_ = h;
    }
    void copyFrom(const PackedList& other) {
        if (!other.block_) return;
        const std::size_t n = other.size();
        const bool wide = other.head().wide;
        const std::size_t bytes = headBytes + n * (wide ? sizeof(T) : sizeof(P));
        block_ = ::operator new(bytes);
        new (block_) Head{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), wide};
        std::byte* to = data();
        for (std::size_t i = 0; i < n; ++i) {
            if (wide) {
                new (to + i * sizeof(T)) T(other.wideAt(i));
            } else {
                new (to + i * sizeof(P)) P(other.packedAt(i));
            }
        }
    }

    void* block_ = nullptr;
};

using TimestampList = PackedList<Timestamp, Packed::Stamp>;
using ClockList = PackedList<Clock, Packed::Clock>;

// A word holding a few values packed into it, or the address of a list of
// them where they do not fit: the form of a heading's planning stamps and of
// its clocks, where most headings have values that fit a word and a list of
// its own would cost a block each. `InWord` reads a word whose lowest bit is
// set: `count(word)` values, the i-th by `at(word, i)`. A word of 0 holds
// none; any other word is the address of a `List` (aligned, so its lowest
// bit is clear). Values that fit the word are always held in it, so two
// words are equal exactly when their values are.
template <typename List, typename InWord>
class WordOrList {
  public:
    using value_type = decltype(InWord::at(std::uint64_t{}, std::size_t{}));
    using const_iterator = ByValueIterator<WordOrList, value_type>;

    WordOrList() = default;
    WordOrList(const WordOrList& other) : word_(other.word_) {
        if (const List* held = other.list()) word_ = reinterpret_cast<std::uint64_t>(new List(*held));
    }
    WordOrList(WordOrList&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
    WordOrList& operator=(const WordOrList& other) {
        if (this != &other) *this = WordOrList(other);
        return *this;
    }
    WordOrList& operator=(WordOrList&& other) noexcept {
        if (this != &other) {
            clear();
            word_ = std::exchange(other.word_, 0);
        }
        return *this;
    }
    ~WordOrList() { clear(); }

    std::size_t size() const {
        if (inWord()) return InWord::count(word_);
        return word_ ? list()->size() : 0;
    }
    bool empty() const { return word_ == 0; }
    value_type operator[](std::size_t i) const { return inWord() ? InWord::at(word_, i) : (*list())[i]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // Whether the values lie in the word rather than in a list of their own.
    bool inWord() const { return (word_ & inWordTag) != 0; }

    void clear() {
        delete list();
        word_ = 0;
    }
    void shrink_to_fit() {
        if (List* held = list()) held->shrink_to_fit();
    }

    bool operator==(const WordOrList& other) const {
        if (inWord() && other.inWord()) return word_ == other.word_;
        if (size() != other.size()) return false;
        for (std::size_t i = 0; i < size(); ++i)
            if (!((*this)[i] == other[i])) return false;
        return true;
    }

  protected:
    static constexpr std::uint64_t inWordTag = 1;
    static_assert(alignof(List) >= 2);

    std::uint64_t word() const { return word_; }
    // Null, or the list of values the word cannot hold.
    List* list() const { return inWord() ? nullptr : reinterpret_cast<List*>(word_); }
    // Holds a packed word (its tag set) or a list made by new, in place of
    // what was held.
    void hold(std::uint64_t word) {
        clear();
        word_ = word;
    }
    void hold(List* list) { hold(reinterpret_cast<std::uint64_t>(list)); }

  private:
    std::uint64_t word_ = 0;
};

namespace Packed {
// Planning words and clock words (PackedStamps.cpp) as `WordOrList` reads them.
struct PlanningWord {
    static std::size_t count(std::uint64_t word);
    static Timestamp at(std::uint64_t word, std::size_t i);
};
struct ClockWord {
    static std::size_t count(std::uint64_t) { return 1; }
    static quivane::Clock at(std::uint64_t word, std::size_t);
};
} // namespace Packed

// The stamps of a heading's planning line, three at most, in one word. Most
// planning lines hold a date or two without a range, repeater or warning:
// those stamps are held in the word itself (a date in 25 bits, a date with
// its time in 36), and any other set lies in a list the word points to. A
// large file of TODO headings has a planning line under every third
// heading, and each of their lists of two stamps took a block of 80 bytes.
class PlanningStamps : public WordOrList<TimestampList, Packed::PlanningWord> {
  public:
    PlanningStamps() = default;
    // Holds these stamps, in this order.
    explicit PlanningStamps(std::span<const Timestamp> stamps);
};
static_assert(sizeof(PlanningStamps) == 8);

// The clock lines of a heading in one word. Most headings with a logbook have
// one closed clock that starts and ends on the same day: that clock is held
// in the word itself, and a heading of none or of any other clocks costs the
// word and, past none, a list the word points to. A large file of TODO
// headings has a logbook under every seventh heading, and each list of one
// clock took a block of 32 bytes.
class HeadingClocks : public WordOrList<ClockList, Packed::ClockWord> {
  public:
    void push_back(const Clock& clock);
};
static_assert(sizeof(HeadingClocks) == 8);

} // namespace quivane
