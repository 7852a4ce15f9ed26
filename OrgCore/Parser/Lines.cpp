#include "OrgCore/Parser/Lines.h"

#include <algorithm>
#include <exception>
#include <latch>
#include <system_error>
#include <thread>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/LineSteps.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Unicode.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quivane {

namespace {

using namespace line_steps;
using Kind = LineClass::Kind;
using SV = std::u16string_view;
constexpr auto npos = SV::npos;

bool isSpaceOrTabAt(SV s, std::size_t i) { return isCharAt(s, i, u' ') || isCharAt(s, i, u'\t'); }

// hasCharPrefix for a prefix of ASCII units other than CR and LF, answered
// here: its last unit begins a character of its own, so only what follows
// may extend it. The classes test such prefixes on most lines that begin
// with a mark, and a call for each (the prefix's length counted in it) was a
// tenth of their work.
// The units are compared one by one, which for a prefix of known length is
// a few compares: a view's comparison orders its units, two tests a unit.
template <std::size_t N>
[[gnu::always_inline]] inline bool startsWithChars(SV text, const char16_t (&prefix)[N]) {
    constexpr std::size_t n = N - 1;
    static_assert(n > 0);
    if (text.size() < n) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (text[k] != prefix[k]) return false;
    return clusterEnd(text, n - 1) == n;
}

// Whether two texts hold the same units, told without ordering them.
[[gnu::always_inline]] inline bool sameUnits(SV a, SV b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// trimmingTrailingBlanks, here without a call: only a mark's lines ask it.
[[gnu::always_inline]] inline SV trimmedLine(SV text) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

[[gnu::always_inline]] inline bool endsInBrace(SV content) {
    // Most lines end in neither a blank nor a brace, which their last unit
    // tells in one test: both blanks lie at or below the space.
    if (content.empty()) return false;
    if (const char16_t end = content.back(); end > u' ') return end == u'}';
    std::size_t last = content.size();
    while (last > 0 && (content[last - 1] == u' ' || content[last - 1] == u'\t')) --last;
    return last > 0 && content[last - 1] == u'}';
}

bool containsWhitespaceChar(SV s) {
    for (std::size_t i = 0; i < s.size(); i = clusterEnd(s, i))
        if (isWhitespaceCharAt(s, i)) return true;
    return false;
}


// The stars of a heading or inline task line, or 0 for another line. They
// are counted by units: a star followed by a star or by the space is whole,
// and only the space's own next unit may extend it.
[[gnu::always_inline]] inline std::size_t headingStars(SV line) {
    const std::size_t n = leadingRun(line, u'*');
    return n > 0 && isCharAt(line, n, u' ') ? n : 0;
}

// The class of a line of more stars than a heading has, or of none.
std::optional<LineClass> headingClass(SV line) {
    const std::size_t n = headingStars(line);
    if (n == 0) return std::nullopt;
    if (n < 15) return LineClass::heading(static_cast<std::int64_t>(n));
    const SV t = trimmingTrailingWhitespace(line);
    const SV rest = n < t.size() ? t.substr(n) : SV();
    if (trimmingBlanks(rest) == u"END") return LineClass::of(Kind::inlineTaskEnd);
    return LineClass::inlineTask(static_cast<std::int64_t>(n));
}

// Block names pair under canonical equivalence, so they are kept composed.
std::u16string blockName(SV name) {
    for (char16_t c : name)
        if (c >= 0x80) return toNFC(name);
    return std::u16string(name);
}

bool isAscii(SV s) {
    // The units are gathered by one "or", eight a step: a keyword's whole
    // line is asked, and a test and a branch a unit were most of its class.
    std::size_t k = 0;
    char16_t any = 0;
#if defined(__SSE2__)
    __m128i wide = _mm_setzero_si128();
    for (; k + 8 <= s.size(); k += 8)
        wide = _mm_or_si128(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + k)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(wide, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                          _mm_setzero_si128())) != 0xFFFF)
        return false;
#endif
    for (; k < s.size(); ++k) any = static_cast<char16_t>(any | s[k]);
    return any < 0x80;
}

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The names of the classes of a run of lines, shared: a note names the same
// few drawers, blocks and keywords over and over ("PROPERTIES", "src"), and
// a block of its own for each line's name, made and later freed, was most
// of the class of such a line. A name is looked for among the last few made
// that are like it (by length and first and last unit); a run of the table
// has its own, so that the blocks' counts are only ever changed by the
// thread that made them while the table is built.
class ClassNames {
public:
    // A name of these units (at least one).
    CompactText shared(SV units) {
        CompactText& slot =
            slots_[(units.size() * 7 + units.front() * 3 + units.back()) % slotCount];
        if (!sameUnits(slot.view(), units)) slot = CompactText(units);
        return slot;
    }

    // The drawer's name of these units (at least one) made before, or null:
    // a note names the same two or three drawers, whose names are then not
    // looked over unit by unit again. Only names a drawer's may be are kept
    // here (keptDrawer).
    const CompactText* knownDrawer(SV units) const {
        const CompactText& slot = drawers_[drawerSlot(units)];
        return sameUnits(slot.view(), units) ? &slot : nullptr;
    }
    // A drawer's name of these units, which its name may hold, kept for knownDrawer.
    CompactText keptDrawer(SV units) {
        CompactText& slot = drawers_[drawerSlot(units)];
        slot = CompactText(units);
        return slot;
    }

private:
    static constexpr std::size_t slotCount = 16, drawerSlots = 4;
    static std::size_t drawerSlot(SV units) {
        return (units.size() * 7 + units.front() * 3 + units.back()) % drawerSlots;
    }
    CompactText slots_[slotCount];
    CompactText drawers_[drawerSlots];
};

// A class's name, the ASCII text in one case, written into the class; a
// short one shared among the run's (`names`, where there are).
void nameAsciiCased(LineClass& out, Kind kind, SV s, bool upper, ClassNames* names) {
    out.kind = kind;
    const auto cased = [&](char16_t* units) {
        for (std::size_t k = 0; k < s.size(); ++k) {
            const char16_t c = s[k];
            units[k] = upper ? (c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c)
                             : (c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
        }
    };
    constexpr std::size_t shortName = 32;
    if (names != nullptr && s.size() <= shortName) {
        char16_t units[shortName];
        cased(units);
        out.name = names->shared(SV(units, s.size()));
        return;
    }
    out.name = CompactText::written(s.size(), cased);
}

// Whether ASCII text begins with a lower-case ASCII prefix, in either case.
bool startsLower(SV s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (asciiLower(s[k]) != static_cast<char16_t>(prefix[k])) return false;
    return true;
}

bool isAsciiSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

// hashPlusClass for a line of ASCII alone, which is nearly every such line:
// each unit is a character of its own and the case mappings are ASCII's, so
// nothing goes through the full mappings and their copies. The class is
// written into a fresh one (plain, no name): made apart and moved in, its
// name was copied twice.
bool asciiHashPlusClassInto(SV line, SV t, LineClass& out, ClassNames* names) {
    if (startsLower(t, "#+begin_")) {
        const SV rest = t.substr(8);
        std::size_t e = 0;
        while (e < rest.size() && !isAsciiSpace(rest[e])) ++e;
        if (e > 0) return nameAsciiCased(out, Kind::blockBegin, rest.substr(0, e), false, names), true;
    }
    if (startsLower(t, "#+end_")) {
        const SV rest = t.substr(6);
        if (!rest.empty() && std::none_of(rest.begin(), rest.end(), isAsciiSpace))
            return nameAsciiCased(out, Kind::blockEnd, rest, false, names), true;
    }
    if (startsLower(t, "#+begin:")) return out.kind = Kind::dynamicBegin, true;
    if (t.size() == 6 && startsLower(t, "#+end:")) return out.kind = Kind::dynamicEnd, true;
    const std::size_t colon = line.find(u':');
    if (colon != npos && colon > 2) {
        const SV key = line.substr(2, colon - 2);
        if (std::none_of(key.begin(), key.end(), isAsciiSpace))
            return nameAsciiCased(out, Kind::keyword, key, true, names), true;
    }
    return false;
}

// The class of a line that begins with "#+" and holds a unit beyond ASCII.
std::optional<LineClass> hashPlusClass(SV line, SV trimmed) {
    const std::u16string lower = toLowerFull(trimmed);
    const SV l = lower;
    if (hasCharPrefix(l, u"#+begin_")) {
        const SV rest = l.substr(8);
        std::size_t e = 0;
        while (e < rest.size() && !isWhitespaceCharAt(rest, e)) e = clusterEnd(rest, e);
        if (e > 0) return LineClass::named(Kind::blockBegin, blockName(rest.substr(0, e)));
    }
    if (hasCharPrefix(l, u"#+end_")) {
        const SV rest = l.substr(6);
        if (!rest.empty() && !containsWhitespaceChar(rest))
            return LineClass::named(Kind::blockEnd, blockName(rest));
    }
    if (hasCharPrefix(l, u"#+begin:")) return LineClass::of(Kind::dynamicBegin);
    if (l == u"#+end:") return LineClass::of(Kind::dynamicEnd);
    const std::size_t colon = findChar(line, u':');
    if (colon != npos && colon > 2) {
        const SV key = line.substr(2, colon - 2);
        if (!containsWhitespaceChar(key)) return LineClass::named(Kind::keyword, toUpperFull(key));
    }
    return std::nullopt;
}

std::optional<LineClass> latexClass(SV line) {
    const bool begin = startsWithChars(line, u"\\begin{");
    if (!begin && !startsWithChars(line, u"\\end{")) return std::nullopt;
    const std::size_t start = begin ? 7 : 5;
    std::size_t e = start;
    while (e < line.size() && (isLetterCharAt(line, e) || isNumberCharAt(line, e) || isCharAt(line, e, u'*')))
        e = clusterEnd(line, e);
    if (e == start || !isCharAt(line, e, u'}')) return std::nullopt;
    std::u16string name(line.substr(start, e - start));
    if (begin) return LineClass::named(Kind::latexBegin, std::move(name));
    if (trimmingBlanks(line.substr(e + 1)).empty()) return LineClass::named(Kind::latexEnd, std::move(name));
    return std::nullopt;
}

std::optional<LineClass> colonClass(SV line, SV t, ClassNames* names) {
    if (t == u":" || startsWithChars(line, u": ") || startsWithChars(line, u":\t"))
        return LineClass::of(Kind::fixedWidth);
    // An ASCII line is told by its units: every drawer has an end line, and
    // a copy of it in upper case was most of its class's cost.
    if (t.size() == 5 && (isAscii(t) ? startsLower(t, ":end:") : toUpperFull(t) == u":END:"))
        return LineClass::of(Kind::drawerEnd);
    if (t.size() >= 3 && endsWithChar(t, u':')) {
        const SV inner = t.substr(1, t.size() - 2);
        if (inner.empty()) return std::nullopt;
        if (isAscii(inner)) {
            for (const char16_t c : inner)
                if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                      c == u'-'))
                    return std::nullopt;
            return LineClass{Kind::drawerBegin, false, 0, names != nullptr ? names->shared(inner) : CompactText(inner)};
        }
        for (std::size_t i = 0; i < inner.size(); i = clusterEnd(inner, i))
            if (!isLetterCharAt(inner, i) && !isNumberCharAt(inner, i) && !isCharAt(inner, i, u'_') &&
                !isCharAt(inner, i, u'-'))
                return std::nullopt;
        return LineClass::named(Kind::drawerBegin, std::u16string(inner));
    }
    return std::nullopt;
}

// "+" followed by one or more groups of hyphens closed by "+", and nothing else.
bool isTableElRule(SV t) {
    if (t.size() < 3 || t[0] != u'+') return false;
    std::size_t i = 1;
    bool groups = false;
    while (i < t.size()) {
        const std::size_t dashes = i;
        while (i < t.size() && t[i] == u'-') ++i;
        if (i == dashes || i == t.size() || t[i] != u'+') return false;
        ++i;
        groups = true;
    }
    return groups;
}

bool isHorizontalRule(SV t) {
    if (t.size() < 5) return false;
    for (char16_t c : t)
        if (c != u'-') return false;
    return true;
}

// Asks for the whole 2 MB pages inside a freshly reserved buffer to be huge
// pages, before anything is written to it; smaller buffers are left alone.
template <typename T> void preferHugePages(const std::vector<T>& buffer) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t end = start + buffer.capacity() * sizeof(T);
    const std::uintptr_t from = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = end & ~(huge - 1);
    // Advice only: where it is refused the pages come one by one, as before.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)buffer;
#endif
}

} // namespace

bool LineClass::operator==(const LineClass& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::heading:
    case Kind::inlineTask: return level == o.level;
    case Kind::blockBegin:
    case Kind::blockEnd:
    case Kind::drawerBegin:
    case Kind::latexBegin:
    case Kind::latexEnd:
    case Kind::keyword: return name == o.name;
    default: return true;
    }
}

bool isMarkedLine(const ClassifiedLine& c) {
    // Most lines are none of the kinds, which one test of a mask tells: a
    // branch on each line's kind was mostly mispredicted.
    constexpr auto bit = [](Kind k) { return std::uint32_t{1} << static_cast<unsigned>(k); };
    constexpr std::uint32_t wanted = bit(Kind::heading) | bit(Kind::blockBegin) | bit(Kind::blockEnd) |
                                     bit(Kind::dynamicBegin) | bit(Kind::dynamicEnd) | bit(Kind::drawerBegin) |
                                     bit(Kind::drawerEnd) | bit(Kind::latexBegin) | bit(Kind::keyword);
    static_assert(static_cast<unsigned>(Kind::plain) < 32);
    return (bit(c.cls.kind) & wanted) != 0 || c.cls.endsInBrace;
}

std::vector<MarkedLine> markedLines(const std::vector<ClassifiedLine>& info, const std::vector<RawLine>& lines) {
    std::vector<MarkedLine> marked;
    const std::size_t n = std::min(info.size(), lines.size());
    for (std::size_t k = 0; k < n; ++k)
        if (isMarkedLine(info[k])) marked.emplace_back(static_cast<std::int64_t>(k), info[k].cls);
    return marked;
}

namespace {


// classifyInto, put in the loops over a table's lines: a call for each line
// cost it as much as telling a plain line.
[[gnu::always_inline]] inline void classifyLineInto(const RawLine& line, bool alphabetical,
                                                   ClassifiedLine& out, ClassNames* names);

[[gnu::always_inline]] inline void markedLineClassInto(SV line, char16_t first, char16_t second, bool columnZero,
                                                      bool alphabetical, LineClass& out, ClassNames* names);

// The lines [from, to) classified into their fresh classes, the marked ones
// noted with their index plus `first`. Most lines begin in column zero,
// whose fresh class is unindented already: they are dispatched by their
// first units without the count of their indentation, and a line those
// units tell plain (most often prose) has only its "}" written.
template <bool alphabetical>
void classifyRange(const RawLine* raw, ClassifiedLine* classes, std::size_t from, std::size_t to,
                   std::vector<MarkedLine>& marked, std::int64_t first, ClassNames& names) {
    for (std::size_t k = from; k < to; ++k) {
        ClassifiedLine& c = classes[k];
        const SV content = raw[k].content();
        // An empty line (one in seven of a note's) is blank, its fresh class
        // already unindented and without a "}".
        if (content.empty()) {
            c.cls.kind = Kind::blank;
            continue;
        }
        // Both blanks lie at or below the space, where few other units do:
        // most lines are told unindented by one test.
        const char16_t lead = content[0];
        constexpr std::uint64_t blanks = std::uint64_t{1} << u' ' | std::uint64_t{1} << u'\t';
        if (lead > u' ' || ((std::uint64_t{1} << lead) & blanks) == 0) {
            const bool brace = endsInBrace(content);
            c.cls.endsInBrace = brace;
            const char16_t second = content.size() > 1 ? content[1] : 0;
            if (opensPlainLine(lead, second, alphabetical)) {
                if (brace) [[unlikely]]
                    marked.emplace_back(first + static_cast<std::int64_t>(k), c.cls);
                continue;
            }
            // A table's row, the most common mark after a colon, is told
            // here: a bar that nothing after it extends.
            if (lead == u'|' && second < characters_detail::firstJoiner) {
                c.cls.kind = Kind::tableRow;
                if (brace) [[unlikely]]
                    marked.emplace_back(first + static_cast<std::int64_t>(k), c.cls);
                continue;
            }
            markedLineClassInto(content, lead, second, true, alphabetical, c.cls, &names);
        } else {
            classifyLineInto(raw[k], alphabetical, c, &names);
        }
        if (isMarkedLine(c)) marked.emplace_back(first + static_cast<std::int64_t>(k), c.cls);
    }
}


// The places for lines a table that grows is given at a time: a few dozen
// kilobytes, written while they are still in cache.
constexpr std::size_t linesAStep = 2048;

// Where the lines of a run of the text go: a table that grows (one thread,
// which does not know the count of lines beforehand), or places in a table
// sized beforehand (a run of a large text, one of several threads').
// The marked lines (isMarkedLine) are noted as they are classified.
struct GrowingLines {
    // Sized past its lines while they are split: the first `used` are
    // lines, and finish() cuts it to them.
    std::vector<RawLine>& lines;
    std::vector<ClassifiedLine>* info;
    std::vector<MarkedLine>* marked;
    std::size_t used = 0;
    ClassNames names;

    LineWriter writer() { return {lines.data() + used, lines.data() + lines.size()}; }
    void commit(LineWriter w) { used = static_cast<std::size_t>(w.at - lines.data()); }
    // More room, the lines written so far kept: the next places of those
    // reserved, or, for a text of very short lines that outgrows the guess
    // it was reserved by, twice as many.
    [[gnu::noinline]] LineWriter grow(LineWriter w) {
        commit(w);
        if (lines.size() < lines.capacity())
            lines.resize(std::min(lines.capacity(), lines.size() + linesAStep));
        else
            lines.resize(std::max<std::size_t>(lines.size() * 2, 16));
        return writer();
    }
    void put(LineWriter& w, SV content, SV ending) {
        if (w.at == w.end) [[unlikely]]
            w = grow(w);
        *w.at++ = {content, ending};
    }
    // Room for `n` more lines at `w`, which putInRoom then puts without a
    // test each: a stretch's gathered feeds are counted before its lines.
    void makeRoom(LineWriter& w, std::size_t n) {
        while (static_cast<std::size_t>(w.end - w.at) < n) [[unlikely]]
            w = grow(w);
    }
    void putInRoom(LineWriter& w, SV content, SV ending) { *w.at++ = {content, ending}; }
    std::size_t size() const { return used; }
    void classify(std::size_t from, std::size_t to, bool alphabetical) {
        // The fresh classes are made in one go: one by one, the table's end
        // was read back after each line's class was written.
        info->resize(to);
        if (alphabetical)
            classifyRange<true>(lines.data(), info->data(), from, to, *marked, 0, names);
        else
            classifyRange<false>(lines.data(), info->data(), from, to, *marked, 0, names);
    }
    void finish() { lines.resize(used); }
};

struct PlacedLines {
    RawLine* lines;
    ClassifiedLine* info;
    std::int64_t first; // the index in the table of the run's first line
    std::size_t room;   // the lines counted in the run
    std::vector<MarkedLine> marked;
    std::size_t count = 0;
    ClassNames names;

    LineWriter writer() { return {lines + count, lines + room}; }
    void commit(LineWriter w) { count = static_cast<std::size_t>(w.at - lines); }
    void put(LineWriter& w, SV content, SV ending) {
        // The count and the split find the same line feeds; the test keeps
        // a run inside its places whatever happens.
        if (w.at != w.end) *w.at++ = {content, ending};
    }
    // The places of a run are counted beforehand, and put tests each anyway.
    void makeRoom(LineWriter&, std::size_t) {}
    void putInRoom(LineWriter& w, SV content, SV ending) { put(w, content, ending); }
    std::size_t size() const { return count; }
    void classify(std::size_t from, std::size_t to, bool alphabetical) {
        if (alphabetical)
            classifyRange<true>(lines, info, from, to, marked, first, names);
        else
            classifyRange<false>(lines, info, from, to, marked, first, names);
    }
    void finish() {}
};

// The units of a run from which its line feeds are gathered (Put::gathered):
// a megabyte of text, split faster so, the notes of a few dozen kilobytes
// and a reparse's pieces slower.
constexpr std::size_t gatheredFrom = std::size_t{1} << 18;

// Splits the run [from, to) of the text, which ends at the text's end or
// just after a line feed, and tells whether "<<<" occurs in it when asked
// (tripleOpen not null): the search for radio targets is a pass over the
// whole text of its own otherwise, and the units are loaded here anyway.
// With `classify`, the lines of each stretch of a couple of thousand units
// are classified right after their split, while those units and lines are
// still in cache: a pass over the lines of its own read them all again.
template <bool look, typename Out>
void splitRun(SV text, std::size_t from, std::size_t to, Out& out, bool classify, bool alphabetical,
              bool* tripleOpen) {
    const char16_t* const base = text.data();
    std::size_t start = from, p = from, classified = out.size();
    bool triple = false;
    auto classifyNew = [&] {
        if (!classify) return;
        const std::size_t split = out.size();
        out.classify(classified, split, alphabetical);
        classified = split;
    };
#if defined(__SSE2__)
    const RunBounds run{from, to};
    constexpr std::size_t stretch = 2048;
    const bool wide = hasAvx2();
    const bool gather = to - from >= gatheredFrom;
    while (p + 64 <= to) {
        const std::size_t stop = classify ? std::min(to, p + stretch) : to;
        if (gather)
            p = wide ? splitSteps64<Put::gathered, look>(base, p, stop, out, start, triple, run)
                     : splitSteps16<Put::gathered, look>(base, p, stop, out, start, triple, run);
        else
            p = wide ? splitSteps64<Put::eachStep, look>(base, p, stop, out, start, triple, run)
                     : splitSteps16<Put::eachStep, look>(base, p, stop, out, start, triple, run);
        classifyNew();
    }
    p = splitSteps16<Put::eachStep, look>(base, p, to, out, start, triple, run);
#endif
    if (look && !triple) {
        const std::size_t back = p >= from + 2 ? p - 2 : from;
        triple = holdsTripleOpenUnits(SV(base + back, to - back));
    }
    LineWriter w = out.writer();
    for (; p < to; ++p)
        if (base[p] == u'\n') endLines(out, w, base, p, 1, start);
    if (start < to) out.put(w, SV(base + start, to - start), SV());
    out.commit(w);
    classifyNew();
    out.finish();
    if (look) *tripleOpen = triple;
}

// A table that grows: a line is rarely shorter than its own line view.
void startTable(SV text, std::vector<RawLine>& lines, std::vector<ClassifiedLine>* info) {
    lines.clear();
    lines.reserve(text.size() / 32 + 1);
    preferHugePages(lines);
    // The split writes into the places it is given and cuts the table to
    // its lines after. They are given a step at a time (GrowingLines::grow):
    // all of them at once were a pass of their own over the table's memory,
    // which then held nothing, and was read from memory again to be written.
    lines.resize(std::min(lines.capacity(), linesAStep));
    if (info == nullptr) return;
    info->clear();
    info->reserve(lines.capacity());
    preferHugePages(*info);
}

// Units of text a thread of the line table is given at the least, and the
// most threads. From a megabyte of text the table is a third of a parse,
// and threads from a million units took a tenth off a parse of two
// megabytes. The threads wait for each other twice (counted, then split),
// and the steps after the table read its lines from their caches: four
// threads from half a million units took a tenth off the parse of a
// megabyte alone, but made the HTML export of one, whose own threads run
// beside the parse, a tenth slower.
constexpr std::size_t unitsPerTableThread = std::size_t{1} << 19;
constexpr unsigned maxTableThreads = 4;

// Making fresh pages present is the kernel's work, not the memory's: more
// threads than the table's own shorten it.
constexpr std::size_t tablePopulateThreads = 8;
// The table's bytes from which that pays: a text of a few megabytes has a
// table of tens, made as before.
constexpr std::size_t tablePopulatedFrom = std::size_t{128} << 20;

unsigned tableThreadsFor(std::size_t units) { return threadsForShares(units, unitsPerTableThread, maxTableThreads); }

// The table of a large text by several threads, each a run of whole lines:
// each counts its run's lines, the table is sized once for them all, and
// each then splits and classifies its run into its own places, so that no
// thread's lines are copied after. Returns whether "<<<" occurs.
bool tableOnThreads(SV text, unsigned threads, bool alphabetical, std::vector<RawLine>& lines,
                    std::vector<ClassifiedLine>& info, std::vector<MarkedLine>& marked) {
    std::vector<std::size_t> cuts{0};
    for (unsigned t = 1; t < threads; ++t) {
        // Searched sixteen units at a time: in a text of one long line the
        // search reads on to its end.
        const std::size_t lf = findUnit(text, u'\n', std::max(cuts.back(), text.size() / threads * t));
        if (lf == npos || lf + 1 == text.size()) break;
        if (lf + 1 > cuts.back()) cuts.push_back(lf + 1);
    }
    cuts.push_back(text.size());
    const std::size_t runs = cuts.size() - 1;
    // Where each run's lines begin in the table, and the total after the last.
    std::vector<std::size_t> firsts(runs + 1, 0);
    std::vector<char> triples(runs, 0);
    std::vector<std::vector<MarkedLine>> marks(runs);
    std::vector<std::exception_ptr> failures(runs);
    std::latch counted(static_cast<std::ptrdiff_t>(runs)), sized(1);
    bool unsized = false;
    auto count = [&](std::size_t r) {
        std::size_t n = countFeeds(text.data(), cuts[r], cuts[r + 1]);
        // Only the last run can end without a line feed.
        if (r + 1 == runs && text.back() != u'\n') ++n;
        firsts[r + 1] = n;
        counted.count_down();
    };
    auto fill = [&](std::size_t r) {
        if (unsized) return;
        try {
            const std::size_t at = firsts[r];
            PlacedLines out{lines.data() + at, info.data() + at, static_cast<std::int64_t>(at), firsts[r + 1] - at, {}};
            bool triple = false;
            splitRun<true>(text, cuts[r], cuts[r + 1], out, true, alphabetical, &triple);
            triples[r] = triple;
            marks[r] = std::move(out.marked);
        } catch (...) {
            failures[r] = std::current_exception();
        }
    };
    auto work = [&](std::size_t r) {
        count(r);
        sized.wait();
        fill(r);
    };
    {
        std::vector<std::jthread> others;
        std::size_t r = 1;
        try {
            for (; r < runs; ++r) others.emplace_back(work, r);
        } catch (...) {
            // No thread to be had: the runs left are done here (the others
            // wait for the table to be sized, so nothing may leave first).
        }
        const std::size_t own = r;
        count(0);
        for (std::size_t k = own; k < runs; ++k) count(k);
        counted.wait();
        for (std::size_t k = 0; k < runs; ++k) firsts[k + 1] += firsts[k];
        try {
            lines.clear();
            info.clear();
            const std::size_t count = firsts[runs];
            if (count * (sizeof(RawLine) + sizeof(ClassifiedLine)) >= tablePopulatedFrom) {
                // Hundreds of megabytes for a huge text: its pages are made
                // present on several threads first, or this thread alone
                // stopped at each of them while the runs waited for the table.
                LargeBuffers::resizeReady(lines, count, tablePopulateThreads);
                LargeBuffers::resizeReady(info, count, tablePopulateThreads);
            } else {
                lines.reserve(count);
                info.reserve(count);
                preferHugePages(lines);
                preferHugePages(info);
                lines.resize(count);
                info.resize(count);
            }
        } catch (...) {
            unsized = true;
            failures[0] = std::current_exception();
        }
        sized.count_down();
        fill(0);
        for (std::size_t k = own; k < runs; ++k) fill(k);
    } // the others are joined here, before anything reads the table
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    marked.clear();
    for (const auto& run : marks) marked.insert(marked.end(), run.begin(), run.end());
    return std::find(triples.begin(), triples.end(), 1) != triples.end();
}

// The lines alone, on this thread, and whether "<<<" occurs when asked.
std::vector<RawLine> splitOnly(SV text, bool* tripleOpen) {
    std::vector<RawLine> lines;
    startTable(text, lines, nullptr);
    GrowingLines out{lines, nullptr, nullptr};
    if (tripleOpen != nullptr)
        splitRun<true>(text, 0, text.size(), out, false, false, tripleOpen);
    else
        splitRun<false>(text, 0, text.size(), out, false, false, nullptr);
    return lines;
}

} // namespace

std::vector<RawLine> splitRawLines(SV text) { return splitOnly(text, nullptr); }

std::vector<RawLine> splitRawLines(SV text, bool& holdsTripleOpen) { return splitOnly(text, &holdsTripleOpen); }

bool splitAndClassify(SV text, bool alphabetical, std::vector<RawLine>& lines, std::vector<ClassifiedLine>& info,
                      std::vector<MarkedLine>& marked) {
    if (const unsigned threads = tableThreadsFor(text.size()); threads > 1)
        return tableOnThreads(text, threads, alphabetical, lines, info, marked);
    startTable(text, lines, &info);
    marked.clear();
    // A note marks about a line in five; grown from nothing, the list was
    // copied a dozen times.
    marked.reserve(lines.capacity() / 4);
    GrowingLines out{lines, &info, &marked};
    bool triple = false;
    splitRun<true>(text, 0, text.size(), out, true, alphabetical, &triple);
    return triple;
}

SV trimmingTrailingWhitespace(SV text) { return trimmingTrailingBlanks(text); }

bool isListBullet(SV line, bool indented, bool alphabetical) {
    if (line.empty()) return false;
    std::size_t bulletEnd = 0;
    if (isCharAt(line, 0, u'-') || isCharAt(line, 0, u'+') || (indented && isCharAt(line, 0, u'*'))) {
        bulletEnd = 1;
    } else if (alphabetical && line[0] < 0x80 && isLetterCharAt(line, 0) && clusterEnd(line, 0) == 1 &&
               (isCharAt(line, 1, u'.') || isCharAt(line, 1, u')'))) {
        bulletEnd = 2;
    } else {
        std::size_t d = 0;
        while (d < line.size() && line[d] >= u'0' && line[d] <= u'9' && clusterEnd(line, d) == d + 1) ++d;
        if (d == 0) return false;
        if (!isCharAt(line, d, u'.') && !isCharAt(line, d, u')')) return false;
        bulletEnd = d + 1;
    }
    return bulletEnd == line.size() || isSpaceOrTabAt(line, bulletEnd);
}

namespace {

// A class the helpers above found, put into a fresh one (plain, no name).
bool take(std::optional<LineClass>&& found, LineClass& out) {
    if (!found) return false;
    out.kind = found->kind;
    out.level = found->level;
    if (!found->name.empty()) out.name = std::move(found->name);
    return true;
}

// lineClass written into a fresh class: most lines of a note begin with a
// mark (a star, a colon, a dash, a bar), and a class made and moved for
// each of them, with its empty name, was a sixth of the classification.
// Every prefix is told by its units before a look at whole characters.
// The classes of lines that begin with a star of no heading, "#", "\\" or
// ":", which are made apart and moved in: kept out of the dispatch below,
// whose other lines then pay nothing of their frame.
[[gnu::noinline]] bool takeHeadingClass(SV line, LineClass& out) { return take(headingClass(line), out); }

[[gnu::noinline]] bool takeHashClass(SV line, char16_t second, LineClass& out, ClassNames* names) {
    const SV t = trimmedLine(line);
    if (second == u'+' && startsWithChars(line, u"#+") &&
        (isAscii(t) ? asciiHashPlusClassInto(line, t, out, names) : take(hashPlusClass(line, t), out)))
        return true;
    if (t.size() == 1 ||
        ((second == u' ' || second == u'\t') &&
         (startsWithChars(line, u"# ") || startsWithChars(line, u"#\t")))) {
        out.kind = Kind::comment;
        return true;
    }
    return false;
}

[[gnu::noinline]] bool takeLatexClass(SV line, LineClass& out) { return take(latexClass(line), out); }

// The units a drawer's name may hold, below 128.
constexpr AsciiSet drawerNameUnits =
    asciiSet(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");

// colonClass written into a fresh class, for a line whose first character
// is the colon alone and whose second unit is `second`. A line of ASCII
// alone, which is nearly every such line, is told by one walk over its
// units: a property's line (":ID: 1") by its last unit, a drawer's line by
// its name's units, whose tests one by one, each a branch, were most of its
// class; a drawer's name made before (its end's most often) by its units alone.
[[gnu::noinline]] bool takeColonClass(SV line, char16_t second, LineClass& out, ClassNames* names) {
    const SV t = trimmedLine(line);
    if (((second == u' ' || second == u'\t') && clusterEnd(line, 1) == 2) || t.size() == 1) {
        out.kind = Kind::fixedWidth;
        return true;
    }
    // Both drawers' lines end in ":", as whole characters (no unit below
    // U+0300 extends the one before it).
    if (t.size() < 3 || t.back() != u':') return false;
    const SV inner = t.substr(1, t.size() - 2);
    if (inner.size() == 3 && asciiLower(inner[0]) == u'e' && asciiLower(inner[1]) == u'n' &&
        asciiLower(inner[2]) == u'd') {
        out.kind = Kind::drawerEnd;
        return true;
    }
    if (names != nullptr)
        if (const CompactText* known = names->knownDrawer(inner)) {
            out.kind = Kind::drawerBegin;
            out.name = *known;
            return true;
        }
    bool name = true;
    for (const char16_t c : inner) {
        if (c >= 0x80) return take(colonClass(line, t, names), out);
        name = name && drawerNameUnits[c];
    }
    if (!name) return false;
    out.kind = Kind::drawerBegin;
    out.name = names != nullptr ? names->keptDrawer(inner) : CompactText(inner);
    return true;
}

// The same for a line that opensPlainLine does not tell plain, by its first
// unit: each mark has its own classes, and a line that is none of them may
// still be a list item.
[[gnu::always_inline]] inline void markedLineClassInto(SV line, char16_t first, char16_t second, bool columnZero,
                                                      bool alphabetical, LineClass& out, ClassNames* names) {
    auto is = [&out](Kind k) { out.kind = k; };
    switch (first) {
    case u'*':
        if (!columnZero) break;
        // A heading's class is written here: made apart and moved in, with
        // its empty name, it cost a heading line more than the rest.
        if (const std::size_t stars = headingStars(line); stars > 0 && stars < 15) {
            out.kind = Kind::heading;
            out.level = static_cast<std::int32_t>(stars);
            return;
        }
        // A star begins a list item only where it is indented.
        takeHeadingClass(line, out);
        return;
    // Nor does any of these marks.
    case u'#':
        takeHashClass(line, second, out, names);
        return;
    case u'\\':
        takeLatexClass(line, out);
        return;
    case u':':
        if (clusterEnd(line, 0) == 1) takeColonClass(line, second, out, names);
        return;
    case u'|':
        if (isCharAt(line, 0, u'|')) is(Kind::tableRow);
        return;
    case u'+':
        // Both rules have a hyphen second, which spares a list item's line the trim.
        if (second == u'-' && isTableElRule(trimmedLine(line))) return is(Kind::tableElRule);
        break;
    case u'%':
        if (columnZero && second == u'%' && startsWithChars(line, u"%%(")) is(Kind::diarySexp);
        return;
    case u'-':
        if (second == u'-' && isHorizontalRule(trimmedLine(line))) return is(Kind::horizontalRule);
        // Most items open with "- ", both whole characters where the unit
        // after the space extends neither: told here without the bullet's
        // general test.
        if (second == u' ' && (line.size() == 2 || line[2] < characters_detail::firstJoiner))
            return is(Kind::listItem);
        break;
    case u'[':
        if (columnZero && second == u'f' && startsWithChars(line, u"[fn:")) {
            const std::size_t close = findChar(line, u']', 4);
            if (close != npos && close > 4) is(Kind::footnoteDefinition);
        }
        return;
    case u'C':
        if (second == u'L' && startsWithChars(line, u"CLOCK:")) return is(Kind::clock);
        if (second == u'L' && startsWithChars(line, u"CLOSED:")) return is(Kind::planning);
        break;
    case u'S':
        if (startsWithChars(line, u"SCHEDULED:")) return is(Kind::planning);
        break;
    case u'D':
        if (startsWithChars(line, u"DEADLINE:")) return is(Kind::planning);
        break;
    default: break;
    }
    if (isListBullet(line, !columnZero, alphabetical)) return is(Kind::listItem);
}

void lineClassInto(SV line, bool columnZero, bool alphabetical, LineClass& out) {
    const char16_t first = line.empty() ? 0 : line[0];
    const char16_t second = line.size() > 1 ? line[1] : 0;
    if (opensPlainLine(first, second, alphabetical)) return;
    markedLineClassInto(line, first, second, columnZero, alphabetical, out, nullptr);
}

} // namespace

LineClass lineClass(SV line, bool columnZero, bool alphabetical) {
    LineClass c;
    lineClassInto(line, columnZero, alphabetical, c);
    return c;
}

std::vector<ClassifiedLine> classifyLines(const std::vector<RawLine>& lines, bool alphabetical) {
    std::vector<ClassifiedLine> info;
    // Each line is judged alone, so a large text's lines are shared out
    // among a few threads in runs of equal length; below that a thread's
    // start costs more than it saves.
    constexpr std::size_t linesPerThread = std::size_t{1} << 15;
    constexpr unsigned maxThreads = 4;
    const unsigned threads = threadsForShares(lines.size(), linesPerThread, maxThreads);
    if (threads <= 1) {
        info.reserve(lines.size());
        preferHugePages(info);
        // Filled in place: moving a class in copied its empty name, a call
        // for every line.
        for (const auto& l : lines) classifyInto(l, alphabetical, info.emplace_back());
        return info;
    }
    info.reserve(lines.size());
    preferHugePages(info);
    info.resize(lines.size());
    std::vector<std::exception_ptr> failures(threads);
    auto classifyRun = [&](std::size_t t) {
        try {
            const std::size_t from = lines.size() * t / threads, to = lines.size() * (t + 1) / threads;
            for (std::size_t k = from; k < to; ++k) info[k] = classifyLine(lines[k], alphabetical);
        } catch (...) {
            failures[t] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> others;
        unsigned t = 1;
        try {
            for (; t < threads; ++t) others.emplace_back(classifyRun, t);
        } catch (const std::system_error&) {
            // No thread to be had: the runs left are classified here.
            for (; t < threads; ++t) classifyRun(t);
        }
        classifyRun(0);
    } // the others are joined here, before anything reads or moves the classes
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return info;
}

namespace {

// The columns of a line's leading spaces and tabs, and where they end,
// counted by whole characters.
std::size_t indentationByCharacters(SV content, std::int64_t& columns) {
    std::int64_t column = 0;
    std::size_t i = 0;
    while (i < content.size()) {
        if (isCharAt(content, i, u' ')) {
            column += 1;
        } else if (isCharAt(content, i, u'\t')) {
            column = column / 8 * 8 + 8;
        } else {
            break;
        }
        ++i;
    }
    columns = column;
    return i;
}

// The same, counted unit by unit: a blank is a whole character unless the
// unit after it extends it, and only the last blank has anything but a blank
// after it. A unit that may extend it (a combining mark after indentation,
// which hardly occurs) has them counted by characters instead.
[[gnu::always_inline]] inline std::size_t indentation(SV content, std::int64_t& columns) {
    // Counted in a local: the class's own field was written back each blank.
    std::int64_t column = 0;
    std::size_t i = 0;
    for (; i < content.size(); ++i) {
        if (content[i] == u' ')
            column += 1;
        else if (content[i] == u'\t')
            column = column / 8 * 8 + 8;
        else
            break;
    }
    if (i < content.size() && content[i] >= characters_detail::firstJoiner) [[unlikely]]
        return indentationByCharacters(content, columns);
    columns = column;
    return i;
}

[[gnu::always_inline]] inline void classifyLineInto(const RawLine& line, bool alphabetical,
                                                   ClassifiedLine& out, ClassNames* names) {
    const SV content = line.content();
    out.cls.endsInBrace = endsInBrace(content);
    const std::size_t i = indentation(content, out.indent);
    if (i == content.size()) {
        out.cls.kind = Kind::blank;
    } else {
        const char16_t first = content[i], second = i + 1 < content.size() ? content[i + 1] : 0;
        if (opensPlainLine(first, second, alphabetical))
            out.cls.kind = Kind::plain;
        else
            markedLineClassInto(content.substr(i), first, second, out.indent == 0, alphabetical, out.cls, names);
    }
}

} // namespace

void classifyInto(const RawLine& line, bool alphabetical, ClassifiedLine& out) {
    classifyLineInto(line, alphabetical, out, nullptr);
}

ClassifiedLine classifyLine(const RawLine& line, bool alphabetical) {
    ClassifiedLine c;
    classifyInto(line, alphabetical, c);
    return c;
}

} // namespace quivane
