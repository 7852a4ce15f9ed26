#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxKind.h"

namespace quivane {

// Whitespace of inline text: for ASCII exactly tab, line feed, vertical tab,
// form feed, carriage return and space; above ASCII the White_Space property.
bool isSpace(char32_t c);

// Word scalars: ASCII letters and digits ("_" is not one); above ASCII any
// Alphabetic scalar or any scalar with a numeric type.
bool isWordScalar(char32_t c);

// The emphasis kind a marker opens ("*" bold, "/" italic, "_" underline,
// "+" strike-through, "=" verbatim, "~" code).
std::optional<SyntaxKind> emphasisKind(char32_t marker);

// The first index in [from, to) at which an inline object may begin, judged
// by its unit and its neighbours alone: one of "$<@[\\^_{" anywhere; one of
// "*+/=~" after a blank (tab to carriage return, space), one of "-({'\"" or
// a unit above ASCII; one of "cfhms" after anything but an ASCII letter or
// digit and before, below `to`, its second letter ("call_", "src_", "http",
// "mailto:", "file:"); `to` when there is none. Reads text[from - 1], so
// `from` is at least 1. Every other unit is plain text to the scanner
// whatever surrounds it (when the document has no radio targets), so a scan
// may skip to the next candidate.
std::size_t nextObjectCandidate(const char16_t* text, std::size_t from, std::size_t to);
std::size_t nextObjectCandidate(const char32_t* text, std::size_t from, std::size_t to);

// nextObjectCandidate less the start letters whose third or fourth unit,
// below `to`, is not the one an object needs ("can", "make", "first": not
// "call", "src_", "http", "mail", "file"), and less a "call" without the "_"
// and a unit after it below `to`: the scanner passes those over unasked.
std::size_t nextObjectCandidatePastWords(const char16_t* text, std::size_t from, std::size_t to);
std::size_t nextObjectCandidatePastWords(const char32_t* text, std::size_t from, std::size_t to);

// A half-open range of scalar indices.
struct ScalarRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    bool empty() const { return upper <= lower; }
    bool operator==(const ScalarRange&) const = default;
};

// What starts at a position of inline text. Every position is a scalar index.
struct InlineMatch {
    struct Emphasis {
        SyntaxKind kind;
        std::int64_t open;  // index of the opening marker
        std::int64_t close; // index of the closing marker
        bool operator==(const Emphasis&) const = default;
    };
    // A bracket link "[[path]]" or "[[path][description]]".
    struct Link {
        ScalarRange path;
        std::optional<ScalarRange> description;
        ScalarRange whole;
        bool operator==(const Link&) const = default;
    };
    // An object whose node holds only the plain text of its range.
    struct Object {
        SyntaxKind kind;
        ScalarRange range;
        bool operator==(const Object&) const = default;
    };
    // An object whose contents are scanned again ("^{...}", "_{...}").
    struct Container {
        SyntaxKind kind;
        ScalarRange contents;
        ScalarRange whole;
        bool operator==(const Container&) const = default;
    };
    struct Reference {
        ScalarRange range;
        ScalarRange key; // includes the "@"
        bool operator==(const Reference&) const = default;
    };
    struct Citation {
        ScalarRange whole;
        std::int64_t opener; // first scalar after the ":" and the blanks after it
        std::optional<ScalarRange> prefix;
        std::vector<Reference> references;
        std::optional<ScalarRange> suffix;
        bool operator==(const Citation&) const = default;
    };
    struct ExportSnippet {
        ScalarRange whole;
        ScalarRange value;
        bool operator==(const ExportSnippet&) const = default;
    };

    std::variant<Emphasis, Link, Object, Container, Citation, ExportSnippet> value;

    // Where scanning goes on after this match.
    std::int64_t resume() const;
    bool operator==(const InlineMatch&) const = default;
};

namespace inline_detail {
struct Work;     // one step of the scanner's work list
struct NextMemo; // a remembered search
} // namespace inline_detail

// Turns one stretch of inline text (a paragraph, a title, a table cell, ...)
// into tokens and object nodes on a GreenBuilder, losslessly: every scalar of
// the scanned range lands in exactly one token, in order.
//
// The scanner works on the scalars of the text so that every recogniser
// indexes in constant time. Searches for closing delimiters remember what they
// found, and bracket pairs are matched once per scanner when a walk gets long,
// so that a paragraph full of openers without closers stays linear. Nested
// objects are scanned with a work list rather than by recursion, so that no
// depth of nesting can exhaust the call stack. The tree's readers (the
// exporters, the editor's styling) walk nested objects by recursion, so
// objects nest at most maxNesting deep: deeper markup stays plain text.
// The parser hands it every stretch of inline text (Parser::scanInline), and
// tokens are UTF-16 slices of that stretch, so positions stay those of the text.
class InlineScanner {
  public:
    static constexpr int maxNesting = 64;

    // `source` is a slice of the document text; it must outlive the scanner.
    // Radio targets are the document's, longest first.
    InlineScanner(std::u16string_view source, const std::vector<std::u16string>& radioTargets);
    ~InlineScanner();
    InlineScanner(InlineScanner&&) noexcept;
    InlineScanner& operator=(InlineScanner&&) noexcept;

    // Scans another slice of the document instead, with the same radio
    // targets, reusing the buffers of the one before.
    void load(std::u16string_view source);

    // Appends to the innermost open node of the builder the tokens and nodes
    // for chars[range]. The block parser passes the whole stretch
    // ({0, count()}) and `inLink` false. A range outside the text is clamped.
    // `from`, when the caller has already searched for the first candidate
    // (nextObjectCandidate) of a text without radio targets, is where that
    // search stopped: the scan goes on from there instead of searching again.
    void scan(ScalarRange range, GreenBuilder& builder, bool inLink, std::int64_t from = -1);

    // The object that starts at p, looking no further than range.upper; the
    // range's lower bound decides whether p is at the start of the text.
    std::optional<InlineMatch> match(std::int64_t p, ScalarRange range, bool inLink);

    // Appends the node of one match (nested contents included).
    void emit(const InlineMatch& match, GreenBuilder& builder, bool inLink);

    // Appends a range as plain text: "text" tokens and "newline" tokens.
    void emitText(ScalarRange range, GreenBuilder& builder) const;

    // True when the scalars from p equal `prefix` and end at or before limit.
    bool hasPrefix(std::u32string_view prefix, std::int64_t p, std::int64_t limit) const;

    // The recognisers: each is called at the scalar that triggers it (p) with
    // the scan's upper bound (hi), reads nothing at or beyond hi, and returns
    // the end of its object (exclusive) or nothing.
    std::optional<InlineMatch> bracketLink(std::int64_t p, std::int64_t hi);
    std::optional<std::int64_t> angleLink(std::int64_t p, std::int64_t hi) const;
    std::optional<std::int64_t> plainLink(std::int64_t p, std::int64_t hi) const;
    std::optional<std::int64_t> radioLink(std::int64_t p, std::int64_t hi) const;
    std::optional<InlineMatch> citation(std::int64_t p, std::int64_t hi);
    std::optional<ScalarRange> citationKey(std::int64_t from, std::int64_t to);
    std::optional<std::int64_t> footnoteReference(std::int64_t p, std::int64_t hi);
    std::optional<std::int64_t> statisticsCookie(std::int64_t p, std::int64_t hi) const;
    std::optional<std::int64_t> diaryTimestamp(std::int64_t p, std::int64_t hi);
    std::optional<std::int64_t> radioTarget(std::int64_t p, std::int64_t hi) const;
    std::optional<std::int64_t> target(std::int64_t p, std::int64_t hi) const;
    std::optional<std::int64_t> macro(std::int64_t p, std::int64_t hi);
    std::optional<std::int64_t> lineBreak(std::int64_t p, std::int64_t hi) const;
    std::optional<std::int64_t> entity(std::int64_t p, std::int64_t hi) const;
    std::optional<std::int64_t> latexFragment(std::int64_t p, std::int64_t hi);
    std::optional<std::int64_t> dollarFragment(std::int64_t p, std::int64_t hi);
    std::optional<std::int64_t> inlineSourceBlock(std::int64_t p, std::int64_t hi);
    std::optional<std::int64_t> inlineBabelCall(std::int64_t p, std::int64_t hi);
    std::optional<InlineMatch> exportSnippet(std::int64_t p, std::int64_t hi);
    std::optional<std::int64_t> script(std::int64_t p, std::int64_t hi) const;
    // An active or inactive timestamp, or a malformed one that still has its
    // date ("[2024-03-05 Tue>").
    std::optional<std::int64_t> timestamp(std::int64_t p, std::int64_t hi) const;
    // The index of the marker that closes an emphasis opened at p.
    std::optional<std::int64_t> emphasisClose(std::int64_t p, std::int64_t hi);

    std::u32string_view chars() const { return chars_.view(); }
    std::int64_t count() const { return std::int64_t(chars_.size()); }
    const std::vector<std::u32string>& radioTargets() const { return radioTargets_; }
    // The UTF-16 offset in `source` of the scalar at index i (or of the end).
    std::int64_t start(std::int64_t i) const;

  private:
    struct Searches;
    Searches& searches();
    // The remembered searches for the closers of each emphasis marker.
    std::array<inline_detail::NextMemo, 6>& closerSearches();

    std::u16string_view slice(std::int64_t a, std::int64_t b) const;
    std::u16string_view sliceFound(std::int64_t a, std::int64_t b) const;
    bool isRadioStart(char32_t c) const;
    // Whether nothing inside an emphasis can start an object, so that its
    // contents are plain text without a scan.
    bool plainContents(const InlineMatch::Emphasis& e) const;
    // Whether a scan of chars[range] would find no object in it: the
    // contents of a link's description, a script's braces.
    bool plainRange(ScalarRange range) const;
    // Emits a match whose contents need no scan (nothing in them can start
    // an object) in place, and tells whether it did; a match left to the
    // work list is not touched.
    bool emitFlat(const InlineMatch& match, GreenBuilder& builder);
    // Clamps hi to the text and tells whether p lies below it: recognisers
    // called from outside with positions off the text find nothing.
    bool withinText(std::int64_t p, std::int64_t& hi) const;
    // Whether the text [a, b) within the stretch is one plain token.
    bool oneToken(std::int64_t a, std::int64_t b) const;
    // emitText for a range within the text, from the scan.
    void emitPlain(std::int64_t a, std::int64_t b, GreenBuilder& builder) const;
    // A node of this kind holding the plain text [a, b).
    void emitPlainNode(SyntaxKind kind, std::int64_t a, std::int64_t b, GreenBuilder& builder) const;
    // The first line feed in [from, to), or `to`.
    std::int64_t nextFeed(std::int64_t from, std::int64_t to) const;
    // emphasisClose's answer, -1 when there is none.
    std::int64_t closerOf(std::int64_t p, std::int64_t hi);
    // The index of the scalar that closes the bracket at p, below hi.
    std::optional<std::int64_t> matchingClose(std::int64_t p, std::int64_t hi, char32_t open, char32_t close);

    // The scalars of the text being scanned: the first ones of a buffer
    // that only grows, so that loading a stretch writes its scalars once
    // (a string resized to each stretch zero-filled it first, a third of the
    // time of a load). Reading one past the last finds a 0, as it would at
    // the end of a string. (Reading a stretch without surrogates in its own
    // code units instead spared the copy but cost every read a test of
    // which form it was in, which came to more on ordinary notes.)
    // A long stretch without surrogates is read in its own code units all
    // the same: its copy, four bytes a scalar of memory fresh from the
    // system, cost more than all the reads of its few candidates. The first
    // caller that needs the scalars as a string (a timestamp, an entity's
    // name) has them copied then.
    class Scalars {
      public:
        char32_t operator[](std::size_t i) const {
            if (units_ != nullptr) [[unlikely]]
                return i < size_ ? char32_t(units_[i]) : 0;
            return data_[i];
        }
        const char32_t* data() const { return units_ != nullptr ? widen() : data_; }
        std::size_t size() const { return size_; }
        std::u32string_view view() const { return {data(), size_}; }
        // Room for n scalars and the 0 after them; what was there is lost.
        char32_t* reserve(std::size_t n);
        // The first n scalars of the room, the 0 written after them.
        void take(std::size_t n);
        // The n code units at `units`, none a surrogate, as the scalars,
        // read where they are; they must outlive this use of them.
        void borrow(const char16_t* units, std::size_t n);

      private:
        char32_t* room(std::size_t n) const;
        // Copies the borrowed units into the buffer and reads them there.
        const char32_t* widen() const;
        mutable std::unique_ptr<char32_t[]> buffer_;
        mutable std::size_t capacity_ = 0;
        mutable const char32_t* data_ = U"";
        std::size_t size_ = 0;
        mutable const char16_t* units_ = nullptr;
    };
    Scalars chars_;
    std::vector<std::u32string> radioTargets_;
    std::unordered_set<char32_t> radioStarts_;
    // The ASCII scalars at which match() is tried, radio starts included, and
    // whether any radio target starts above ASCII.
    std::array<bool, 128> triggers_{};
    bool wideRadioStarts_ = false;
    std::u16string_view source_;
    // starts_[i] is the offset in source_ of chars_[i], with one extra last
    // element for the end; left empty when the text has no surrogate pairs,
    // since then the two indices are the same.
    std::vector<std::int64_t> starts_;
    // Whether plain text is cut from source_ at the scalar indices: the text
    // has no surrogate pairs. A stretch of it within a line that is shorter
    // than a run cut into pieces (TextPieces.h) is then one token.
    bool flat_ = true;
    // The scalar indices of the text's line feeds, in order, noted while
    // its scalars are written: the text and newline tokens are cut at them
    // and an emphasis is bounded by them without a search for them. A -1
    // comes before them and the largest index after them, so that a walk
    // through the table needs no test of its ends.
    // Two cursors step through it, each the index of the first feed at or
    // after the last position its users asked about: one for the text
    // emitted, one for the searches ahead of it (an emphasis's closer, a
    // source block's end). The searches run ahead of what is emitted, and
    // one cursor for both was sent back by a search for each piece of text.
    // The table is a buffer that only grows, written through a pointer with
    // room told beside it, so that the widening notes feeds without a call
    // (a vector's growth in the loop made it save every register it used).
    class Feeds {
      public:
        Feeds();
        std::int64_t operator[](std::size_t i) const { return buffer_[i]; }
        const std::int64_t* data() const { return buffer_.get(); }
        // Forgets the feeds noted; the -1 before them stays.
        void clear() { size_ = 1; }
        // Where the next feed goes, and the end of the room for feeds.
        std::int64_t* end() const { return buffer_.get() + size_; }
        std::int64_t* limit() const { return buffer_.get() + capacity_; }
        void setEnd(const std::int64_t* end) { size_ = std::size_t(end - buffer_.get()); }
        // Room for at least n feeds after those noted.
        void reserveMore(std::size_t n);
        void push(std::int64_t i) {
            if (size_ == capacity_) reserveMore(1);
            buffer_[size_++] = i;
        }

      private:
        std::unique_ptr<std::int64_t[]> buffer_;
        std::size_t capacity_ = 0;
        std::size_t size_ = 0;
    };
    Feeds feeds_;
    mutable std::size_t emittedFeed_ = 1;
    mutable std::size_t searchedFeed_ = 1;
    std::unique_ptr<Searches> searches_;
    std::vector<inline_detail::Work> workBuffer_, planBuffer_;
};

} // namespace quivane
