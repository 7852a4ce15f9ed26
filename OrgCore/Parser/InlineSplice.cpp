#include "OrgCore/Parser/InlineSplice.h"

#include <array>
#include <utility>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Parser/TextPieces.h"

namespace quivane::InlineSplice {

namespace {

using Index = std::int64_t;

// How far the checks look: the word around the edit may be this long, and
// the edit this long.
constexpr Index longestWord = 256;
constexpr Index longestEdit = 64;
// The openers whose next letters decide (timestamps, citations, footnotes,
// angle links' schemes, entities) stand at most this far before the edit.
constexpr Index openerReach = 32;
// A run of plain text this long is held in pieces (TextPieces.h).
constexpr Index cutFrom = static_cast<Index>(TextPieces::cutFrom);
// How many units past its end the making of a piece may read.
constexpr auto readPast = static_cast<Index>(TextPieces::readPast);
// A new cut is tried against the old pieces at a shift this many times.
constexpr int shiftTries = 2;

// The kind of node a match makes. An object asked again over new text must
// come back as the same kind, not only end where it ended: an entity's name
// followed by a letter now is a LaTeX fragment of the same length.
SyntaxKind matchKind(const InlineMatch& m) {
    struct Kind {
        SyntaxKind operator()(const InlineMatch::Emphasis& e) const { return e.kind; }
        SyntaxKind operator()(const InlineMatch::Link&) const { return SyntaxKind::link; }
        SyntaxKind operator()(const InlineMatch::Object& o) const { return o.kind; }
        SyntaxKind operator()(const InlineMatch::Container& c) const { return c.kind; }
        SyntaxKind operator()(const InlineMatch::Citation&) const { return SyntaxKind::citation; }
        SyntaxKind operator()(const InlineMatch::ExportSnippet&) const { return SyntaxKind::exportSnippet; }
    };
    return std::visit(Kind{}, m.value);
}

bool isAsciiAlnum(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool inSet(char16_t c, const AsciiSet& set) { return c < 128 && set[c]; }

bool allAlnum(std::u16string_view s) {
    for (char16_t c : s)
        if (!isAsciiAlnum(c)) return false;
    return true;
}

// The units a person types among words besides letters and digits: the
// punctuation that closes no object, opens none and is no emphasis marker,
// and the space. The scanner tries no object at them, and what it decides
// at its other positions reads them only as the neighbours of a closing
// marker or an opener, which the checks keep away from the edit.
bool isPlainPunctuation(char16_t c) { return std::u16string_view(u" .,;:!?'\"-").find(c) != std::u16string_view::npos; }

bool isTyped(char16_t c) { return isAsciiAlnum(c) || isPlainPunctuation(c); }

// The units at which the scanner tries an object (without radio targets).
bool isTrigger(char16_t c) { return std::u16string_view(u"$*+/<=@[\\^_cfhms{~").find(c) != std::u16string_view::npos; }

class Splice {
  public:
    Splice(const OldUnits& old, const TextEdit& edit)
        : old_(old), edit_(edit), lo_(edit.range.start), hi_(edit.range.end),
          r_(static_cast<Index>(edit.replacement.size())), delta_(r_ - (hi_ - lo_)) {}

    std::optional<GreenNodePtr> run(const GreenNode& paragraph, Index offset, const OrgSettings& settings,
                                    bool alphabetical, bool inSection) const;

  private:
    char16_t oldAt(Index p) const { return old_.at(static_cast<std::size_t>(p)); }
    char16_t newAt(Index p) const {
        if (p < lo_) return oldAt(p);
        if (p < lo_ + r_) return edit_.replacement[static_cast<std::size_t>(p - lo_)];
        return oldAt(p - delta_);
    }
    struct Step {
        const GreenNode* node;
        std::size_t index;
    };
    bool editIsLetters() const;
    // The edit and the units it removes are letters, digits and plain
    // punctuation (isTyped), and not all letters and digits.
    bool editIsPunctuation() const;
    // The new text from `from` to `to`, outside the inserted units, is
    // letters, digits and plain punctuation.
    bool typedAround(Index from, Index to) const;
    // The new text from `from` to `to`, outside the inserted units, is ASCII
    // letters, digits and spaces.
    bool wordsAround(Index from, Index to) const;
    bool lineStaysPlain(bool alphabetical) const;
    // The old line from `ls` is plain by its first two units, and its last
    // unit before blanks, after the edit, is no "}".
    bool lineStaysPlainFrom(Index ls, bool alphabetical, bool markup = false) const;
    std::optional<GreenNodePtr> atLineStart(const GreenNode& paragraph, Index offset, bool alphabetical) const;
    template <typename Chain>
    GreenNodePtr edited(const Chain& chain, Index ta) const;
    // The text tokens side by side among a node's children that hold the
    // child at an index: a run of plain text, in pieces when it is long
    // (TextPieces.h). `from` is the first token that ends at or after a
    // position: the first an edit there makes again.
    struct Run {
        std::size_t first = 0, last = 0;
        Index start = 0, end = 0;
        std::size_t from = 0;
        Index fromStart = 0;
        Index length() const { return end - start; }
        bool single() const { return first == last; }
    };
    static std::optional<Run> runAt(const GreenNode& node, Index nodeStart, std::size_t index, Index a);
    // The new text [from, to).
    std::u16string newText(Index from, Index to) const;
    // The pieces of a part of a new run, and the new text they are views of.
    struct Recut {
        std::u16string units;
        Index unitsAt = 0;
        std::vector<std::pair<Index, Index>> spans;
        void into(std::vector<GreenNode::TokenPiece>& out) const;
    };
    // Where a run's new cuts meet none of the old ones (a line of one phrase
    // said over and over, cut from a new line's start or from the start of
    // the line a join makes): the old tokens [keptFrom, keptTo) stand for
    // the new run after the pieces cut, shifted by whole phrases, and `tail`
    // holds the pieces of the new run's last units, which read to its end,
    // in place of the old tokens from keptTo to the run's last.
    struct Shifted {
        std::size_t keptFrom = 0, keptTo = 0;
        Recut tail;
        bool found() const { return keptTo > keptFrom; }
    };
    // Cuts the new run [runStart, runEnd) as the full parse cuts it, from
    // `a` (the run's start or a cut that stays) to where its cuts meet the
    // old ones again: a new cut at or past `meetFrom` (the edit's end or
    // later) where an old token ends, moved by the edit. The old tokens are
    // `node`'s from index `k`, which starts at the old offset `kStart`, to
    // the old run's last, `last`. Returns the index past the last old token
    // the pieces stand for: past `last` when no cut meets.
    // With `shifted`, a new cut past `meetFrom` that meets no old one is
    // also tried against the old pieces at a shift (see Shifted); when they
    // stand for the rest, it returns shifted->keptFrom.
    std::size_t recut(const GreenNode& node, std::size_t k, Index kStart, std::size_t last, Index a, Index runStart,
                      Index runEnd, Index meetFrom, Recut& out, Shifted* shifted = nullptr) const;
    // Whether the old tokens from `k` (at the old offset `kStart`) to `last`
    // stand for the new run [at, runEnd) but for its last pieces, when the
    // old text repeats itself at the distance of `at` from kStart moved by
    // the edit; fills `shifted` then.
    bool shiftedMeet(const GreenNode& node, std::size_t k, Index kStart, std::size_t last, Index at, Index runStart,
                     Index runEnd, Shifted& shifted) const;
    // The node with the old run's children [from, to) replaced by `head`,
    // and those a shifted meeting leaves after the kept ones by its tail.
    static GreenNodePtr replacedRun(const GreenNode& node, std::size_t from, std::size_t to, std::size_t last,
                                    const std::vector<GreenNode::TokenPiece>& head, const Shifted& shifted);
    // The letters edited inside `run`, a run of the chain's last node: its
    // pieces about the edit are made again, and the nodes of the chain.
    template <typename Chain>
    std::optional<GreenNodePtr> editedRun(const Chain& chain, const Run& run) const;
    // Whether the tokens beside the child at `index` are no text tokens:
    // the child is a run of its own.
    static bool alone(const GreenNode& node, std::size_t index);
    bool nothingOpensNear(Index tokenStart) const;
    bool noObjectStarts(Index from, bool scanStart, Index to, Index tokenEnd) const;
    // The start of the word that ends at lo_ (the unit after the space
    // before it, or the token's start at `ta`), and whether a scan of the
    // new text starts at it; nothing when the word is too long to read.
    std::optional<std::pair<Index, bool>> wordStart(Index ta, bool firstOfScan) const;
    // The first two units of the line a typed line ending begins, past up
    // to three spaces that indent it; nothing when the text ends first.
    std::optional<std::pair<char16_t, char16_t>> newLineLead() const;
    // Whether the line before the cut ends, but for blanks, with a "}".
    bool cutFollowsBrace() const;
    std::optional<GreenNodePtr> splitLine(const GreenNode& paragraph, Index offset, bool alphabetical) const;
    std::optional<GreenNodePtr> splitBeside(const GreenNode& paragraph, Index offset, bool alphabetical) const;
    bool cutReadsAsBefore(const GreenNode& paragraph, Index offset) const;
    // The line feed a join removes, as the paragraph's child `k`, with the
    // children on either side of it; nothing when it is no such child.
    struct RemovedFeed {
        std::size_t k;
        GreenNode::Located before, after;
    };
    std::optional<RemovedFeed> removedFeed(const GreenNode& paragraph, Index offset) const;
    std::optional<GreenNodePtr> joinLines(const GreenNode& paragraph, Index offset, bool alphabetical) const;
    std::optional<GreenNodePtr> joinBeside(const GreenNode& paragraph, Index offset, bool alphabetical) const;
    bool openersClear(const GreenNode& paragraph, Index offset) const;
    bool closersClear(const GreenNode& paragraph, const GreenNode::Located& after) const;
    // Whether the object at `start` (to `end`) of the new text is found
    // again there by a scanner over the new text from it to `to`.
    bool objectStays(Index start, Index end, SyntaxKind kind, bool scanStart, Index to) const;
    std::optional<std::u16string> newUnits(Index from, Index to) const;

    // The line feed that ends the edited line, when the tree tells it: a
    // search of the text for it reads all of a line of megabytes.
    void noteLineFeed(const GreenNode& node, const Run& run) const;

    const OldUnits& old_;
    const TextEdit& edit_;
    mutable std::optional<Index> lineFeed_;
    // How far before the edit nothingOpensNear looks.
    mutable Index reach_ = openerReach;
    Index lo_, hi_, r_, delta_;
};

bool Splice::editIsLetters() const {
    if (hi_ - lo_ > longestEdit || r_ > longestEdit || (hi_ == lo_ && r_ == 0)) return false;
    if (!allAlnum(edit_.replacement)) return false;
    for (Index p = lo_; p < hi_; ++p)
        if (!isAsciiAlnum(oldAt(p))) return false;
    return true;
}

bool Splice::editIsPunctuation() const {
    if (hi_ - lo_ > longestEdit || r_ > longestEdit || (hi_ == lo_ && r_ == 0) || editIsLetters()) return false;
    for (char16_t c : edit_.replacement)
        if (!isTyped(c)) return false;
    for (Index p = lo_; p < hi_; ++p)
        if (!isTyped(oldAt(p))) return false;
    return true;
}

bool Splice::typedAround(Index from, Index to) const {
    for (Index p = from; p < to; ++p)
        if ((p < lo_ || p >= lo_ + r_) && !isTyped(newAt(p))) return false;
    return true;
}

bool Splice::wordsAround(Index from, Index to) const {
    for (Index p = from; p < to; ++p)
        if (p < lo_ || p >= lo_ + r_)
            if (const char16_t c = newAt(p); !isAsciiAlnum(c) && c != u' ') return false;
    return true;
}

bool Splice::lineStaysPlain(bool alphabetical) const {
    // The first two units decide that the line is plain, and stay.
    // A line that opens with an object's opener is plain as well: it begins
    // no other element whatever follows.
    return lo_ >= old_.lineStart + 2 && lineStaysPlainFrom(old_.lineStart, alphabetical, true);
}

bool Splice::lineStaysPlainFrom(Index ls, bool alphabetical, bool markup) const {
    const Index le = lineFeed_ ? *lineFeed_ : static_cast<Index>(old_.nextLineFeed(static_cast<std::size_t>(hi_)));
    const char16_t first = oldAt(ls), second = oldAt(ls + 1);
    if (!opensPlainLine(first, second, alphabetical) && !(markup && opensMarkupLine(first, second))) return false;
    // Its last unit before blanks is no "}", before and after the edit: the
    // edit adds none. When the edit ends the line's words, the units before
    // it, in the old text and in the new, are looked at.
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    Index last = le;
    while (last > hi_ && blank(oldAt(last - 1))) --last;
    if (last > hi_) return oldAt(last - 1) != u'}';
    Index o = hi_, n = lo_ + r_;
    while (o > ls && blank(oldAt(o - 1))) --o;
    while (n > ls && blank(newAt(n - 1))) --n;
    return o > ls && n > ls && oldAt(o - 1) != u'}' && newAt(n - 1) != u'}';
}

// The 32 units before the edit (64 for punctuation; those of the token) hold
// no opener whose next units decide, and one unit that is not blank, or the
// unit before them is one that is neither blank nor a "\\" nor a line
// ending (the closing marker of an emphasis before the blanks between it and
// the next word): a line break's backslash reads blanks to the end, and none
// can then stand before them.
bool Splice::nothingOpensNear(Index tokenStart) const {
    const Index from = std::max(tokenStart, lo_ - reach_);
    bool filled = false;
    for (Index p = from; p < lo_; ++p) {
        const char16_t c = oldAt(p);
        if (c == u'[' || c == u'<' || c == u'\\' || c == u'@') return false;
        filled = filled || (c != u' ' && c != u'\t');
    }
    if (filled || from == 0 || from == lo_) return filled;
    const char16_t b = oldAt(from - 1);
    return b != u' ' && b != u'\t' && b != u'\\' && b != u'\n' && b != u'\r';
}

std::optional<std::pair<char16_t, char16_t>> Splice::newLineLead() const {
    const Index end = static_cast<Index>(old_.size) + delta_;
    Index lead = lo_ + r_;
    while (lead < std::min(lo_ + r_ + 3, end) && newAt(lead) == u' ') ++lead;
    if (lead + 1 >= end) return std::nullopt;
    return std::pair{newAt(lead), newAt(lead + 1)};
}

bool Splice::cutFollowsBrace() const {
    Index last = lo_;
    while (last > old_.lineStart && (oldAt(last - 1) == u' ' || oldAt(last - 1) == u'\t')) --last;
    // Only blanks before the cut on its line: no brace, and at the text's
    // first line no unit before it to read.
    return last > old_.lineStart && oldAt(last - 1) == u'}';
}

// The units [from, to) of the new text, for a scanner asked about them;
// nothing when they hold a surrogate: the scanner's indices are scalars,
// which a pair would shift from the units'.
std::optional<std::u16string> Splice::newUnits(Index from, Index to) const {
    std::u16string window;
    window.reserve(static_cast<std::size_t>(std::max<Index>(0, to - from)));
    for (Index p = from; p < to; ++p) {
        const char16_t c = newAt(p);
        if (isSurrogate(c)) return std::nullopt;
        window.push_back(c);
    }
    return window;
}

// Whether no position in [from, to] of the new text starts an object, asked
// of a scanner over the words from `from` to a little past the word after
// the edit (within the token, which ends at `tokenEnd`): with the unit
// before `from` in front, or, when `from` begins the scanned stretch (a
// paragraph's or an emphasis's contents), as the start of the scan.
bool Splice::noObjectStarts(Index from, bool scanStart, Index to, Index tokenEnd) const {
    Index end = to;
    while (end < tokenEnd && end - to < longestWord && newAt(end) != u' ') ++end;
    end = std::min(tokenEnd, end + 16);
    const Index first = scanStart ? from : from - 1;
    const auto window = newUnits(first, end);
    if (!window) return false;
    InlineScanner scanner(*window, {});
    const ScalarRange all{0, scanner.count()};
    for (Index p = from; p <= to && p < end; ++p)
        if (isTrigger((*window)[static_cast<std::size_t>(p - first)]) && scanner.match(p - first, all, false))
            return false;
    return true;
}

// An emphasis holds its contents between its two markers, scanned as a
// stretch of their own (or plain, for verbatim and code), and ends at the
// first closing marker, which letters far from any marker do not change: an
// edit among the words of its contents is one among those words.
bool isEmphasis(SyntaxKind k) {
    return k == SyntaxKind::bold || k == SyntaxKind::italic || k == SyntaxKind::underline ||
           k == SyntaxKind::strikeThrough || k == SyntaxKind::verbatim || k == SyntaxKind::code;
}

bool isLineEnding(std::u16string_view s) { return s == u"\n" || s == u"\r\n"; }

std::optional<GreenNodePtr> Splice::run(const GreenNode& paragraph, Index offset, const OrgSettings& settings,
                                        bool alphabetical, bool inSection) const {
    if (!settings.radioTargets.empty()) return std::nullopt;
    if (inSection && hi_ == lo_ && isLineEnding(edit_.replacement)) {
        if (auto g = splitLine(paragraph, offset, alphabetical)) return g;
        return splitBeside(paragraph, offset, alphabetical);
    }
    if (inSection && r_ == 0 && (hi_ - lo_ == 1 || hi_ - lo_ == 2)) {
        const bool ending = hi_ - lo_ == 1 ? oldAt(lo_) == u'\n' : oldAt(lo_) == u'\r' && oldAt(lo_ + 1) == u'\n';
        if (ending) {
            if (auto g = joinLines(paragraph, offset, alphabetical)) return g;
            return joinBeside(paragraph, offset, alphabetical);
        }
    }
    const bool letters = editIsLetters();
    if (!letters && !editIsPunctuation()) return std::nullopt;
    if (lo_ < old_.lineStart + 2) return letters ? atLineStart(paragraph, offset, alphabetical) : std::nullopt;
    // Two units before the edit and five after it: letters, digits, spaces;
    // or the line's ending right after it, after which the scanner reads
    // what it read before (each position reads only the unit before it).
    // The end of the document ends the line as a line feed does: the
    // scanner below stops at the token's end either way.
    const Index size = static_cast<Index>(old_.size);
    const bool endsLine = hi_ == size || oldAt(hi_) == u'\n' || oldAt(hi_) == u'\r';
    const Index follow = endsLine ? 0 : 5;
    if (lo_ < 2 || hi_ + follow > size) return std::nullopt;
    if (!typedAround(lo_ - 2, lo_ + r_ + follow)) return std::nullopt;
    // Punctuation beside the edit may stand in a bounded object (a
    // timestamp's repeater and warning, a clock's range) that opened farther
    // back than letters in it would.
    if (!letters || !wordsAround(lo_ - 2, lo_ + r_ + follow)) reach_ = 2 * openerReach;
    // The text token holding them, in the paragraph or in the emphases
    // around them.
    std::vector<Step> chain;
    const GreenNode* node = &paragraph;
    Index at = offset, nodeAt = offset;
    GreenNode::Child token{};
    for (;;) {
        const auto found = node->childEndingAfter(lo_ - 2 - at);
        if (!found || chain.size() > 8) return std::nullopt;
        chain.push_back({node, found->index});
        token = found->child();
        nodeAt = at;
        at += found->offset;
        if (!token.isNode() || !isEmphasis(token.kind)) break;
        node = token.node;
    }
    if (token.isNode() || token.kind != SyntaxKind::text) return std::nullopt;
    // The run of text the token is a piece of stands for it in the checks.
    const auto run = runAt(*node, nodeAt, chain.back().index, lo_);
    if (!run) return std::nullopt;
    const Index ta = run->start, tb = run->end;
    if (ta > lo_ - 2 || tb < hi_ + follow) return std::nullopt;
    if (chain.size() == 1) noteLineFeed(paragraph, *run);
    if (!lineStaysPlain(alphabetical) || !nothingOpensNear(ta)) return std::nullopt;
    // The edit's word: from the space before it, or from the run's start
    // (after an object, or where the paragraph's or an emphasis's contents
    // begin, which the scan starts at).
    const std::size_t index = run->first;
    const auto word = wordStart(ta, chain.size() == 1 ? index == 0 : index == 1);
    if (!word) return std::nullopt;
    // A word that runs back to an object before the run goes on before that
    // object: an object opening in front of it (inline code, whose language
    // may hold what reads as a subscript) may now match over it, which a
    // scan from the run's start cannot see. A line feed there ends the word,
    // and so does a bracket link or an emphasis with a blank or a line feed
    // before it: an object without blanks can then open only where that one
    // opens, where its opener ("[[" or a marker) asks its own recogniser
    // alone, which ends where it ended (at "]]", or at a closing marker whose
    // next unit the edit leaves).
    if (word->first == ta && !word->second) {
        const auto before = node->locate(index - 1);
        if (!before) return std::nullopt;
        const GreenNode::Child b = before->child();
        const Index objectStart = ta - b.length;
        const bool lineFeed = !b.isNode() && b.kind == SyntaxKind::newline;
        const bool endsOnItsOwn =
            b.isNode() && (isEmphasis(b.kind) || (b.kind == SyntaxKind::link && oldAt(objectStart) == u'[')) &&
            (objectStart == offset || isSpace(oldAt(objectStart - 1)));
        if (!lineFeed && !endsOnItsOwn) return std::nullopt;
    }
    // At the line's end the scanner below sees the end of its text where the
    // line goes on after a line feed. A word of letters, digits and plain
    // punctuation starts no object that reads past it either way: of those
    // that begin with letters, inline code and calls need a "_", and a
    // plain link's path ends at a blank as at the text's end.
    if (endsLine)
        for (Index p = word->first; p < lo_; ++p)
            if (!isTyped(oldAt(p))) return std::nullopt;
    if (!noObjectStarts(word->first, word->second, lo_ + r_, tb + delta_)) return std::nullopt;

    return editedRun(chain, *run);
}

std::optional<std::pair<Index, bool>> Splice::wordStart(Index ta, bool firstOfScan) const {
    Index space = lo_ - 1;
    while (space >= ta && lo_ - space <= longestWord && oldAt(space) != u' ') --space;
    if (lo_ - space > longestWord) return std::nullopt;
    const bool fromToken = space < ta;
    return std::make_pair(fromToken ? ta : space + 1, fromToken && firstOfScan);
}

// A line ending typed inside a text token of a paragraph (a Return in the
// middle of a line) cuts the token in two around a new line feed token, and
// the paragraph keeps every other child, when the full parse would give
// that:
// - The paragraph lies in sections only, where a line's indentation decides
//   nothing (in a list item a line in column zero would end the item). The
//   line before the cut keeps its first two units, which tell it plain, and
//   its last unit before blanks is no "}"; the line after the cut is plain
//   by its own first two units after the spaces it may begin with, and its
//   end is the old line's, checked the same way. So the paragraph's lines are two plain lines where one was,
//   and it ends where it ended.
// - The units beside the cut are letters, digits or spaces (two before it,
//   five after it), no "[", "<" or "\" stands in the 32 units before it, and
//   no position from the word before the cut to the line's first unit
//   starts an object in the new text (a scanner over the words there asks,
//   as for letters). Those are the positions whose neighbours changed.
// - Farther off, a line feed only takes from what the recognisers find: an
//   emphasis reads at most to the second line feed after its opener, and
//   the names, labels, timestamps, targets, angle links, macros and
//   inline code that reject a line feed reject it here too, while the rest
//   read over it as over any unit. An object that matched across the cut
//   would have held the token, so none did; one that failed still fails.
std::optional<GreenNodePtr> Splice::splitLine(const GreenNode& paragraph, Index offset, bool alphabetical) const {
    const Index size = static_cast<Index>(old_.size);
    if (lo_ < 2 || hi_ + 5 > size) return std::nullopt;
    if (!wordsAround(lo_ - 2, lo_ + r_ + 5)) return std::nullopt;
    // The new line may begin with spaces (a Return typed before the space
    // between two words): in a section they only indent a line of the
    // paragraph, which its first units after them tell plain.
    const auto lead = newLineLead();
    if (!lead || !opensPlainLine(lead->first, lead->second, alphabetical) || cutFollowsBrace()) return std::nullopt;
    const auto found = paragraph.childEndingAfter(lo_ - 2 - offset);
    if (!found) return std::nullopt;
    const GreenNode::Child token = found->child();
    if (token.isNode() || token.kind != SyntaxKind::text) return std::nullopt;
    const auto run = runAt(paragraph, offset, found->index, lo_);
    if (!run) return std::nullopt;
    const Index ta = run->start, tb = run->end;
    if (ta > lo_ - 2 || tb < hi_ + 5) return std::nullopt;
    noteLineFeed(paragraph, *run);
    if (!lineStaysPlain(alphabetical) || !nothingOpensNear(ta)) return std::nullopt;
    const auto word = wordStart(ta, run->first == 0);
    if (!word || !noObjectStarts(word->first, word->second, lo_ + r_, tb + delta_)) return std::nullopt;
    if (run->single() && run->length() < cutFrom) {
        const auto cut = static_cast<std::size_t>(lo_ - ta);
        // The halves are copied once, straight from the old token into the
        // new node.
        return paragraph.replacingChildrenWithTokens(found->index, found->index + 1,
                                                     {{SyntaxKind::text, token.text.substr(0, cut), {}},
                                                      {SyntaxKind::newline, edit_.replacement, {}},
                                                      {SyntaxKind::text, token.text.substr(cut), {}}});
    }
    // The run becomes two, each cut on its own: the first keeps its cuts
    // before the line ending when it stays long; the second, cut from its
    // new start, keeps the old cuts from where its own meet them again. A
    // half left short is one token again.
    const bool keepFront = run->length() >= cutFrom && lo_ - ta >= cutFrom;
    const std::size_t from = keepFront ? run->from : run->first;
    Recut front, back;
    Shifted shifted;
    recut(paragraph, run->last, run->end, run->last, keepFront ? run->fromStart : ta, ta, lo_, lo_, front);
    const std::size_t to = recut(paragraph, run->from, run->fromStart, run->last, lo_ + r_, lo_ + r_, tb + delta_,
                                 lo_ + r_, back, &shifted);
    std::vector<GreenNode::TokenPiece> pieces;
    front.into(pieces);
    pieces.push_back({SyntaxKind::newline, edit_.replacement, {}});
    back.into(pieces);
    return replacedRun(paragraph, from, to, run->last, pieces, shifted);
}

constexpr auto emphasisCloses = asciiSet(u"*/_+=~");
// What may follow an emphasis's closing marker, and a "$" fragment's, but
// for blanks.
constexpr auto afterEmphasis = asciiSet(u"-.,:!?;'\")}\\[");
constexpr auto afterDollar = asciiSet(u".,;:!?'\"()[]{}<>-");
// An emphasis marker, a "$" or a script's opener: the unit before them
// decides whether they close or open.
constexpr auto markerOrScript = asciiSet(u"*/_+=~^$");

// Whether the scan of the paragraph decides at each position what it
// decided before, when a line ending is typed at lo_ where no object of the
// paragraph crosses (the cut). Position by position:
// - Before the cut, an object found before stays: each recogniser reads at
//   most one unit past its end (a closer's neighbour, an entity's letter)
//   and takes a line feed there as it took the unit that stood there, or
//   stops at the line feed where it stopped at that unit.
// - Before the cut, a position that found nothing finds nothing: a line
//   feed only ends searches sooner (an emphasis's second line feed), or is
//   a unit names and labels reject, except where the unit before the cut
//   wanted a neighbour it did not have: a closing emphasis marker or "$"
//   before a letter, an entity's name before a letter, a "\\" before
//   blanks (a line break), a "[[" before "]" (a link of an empty path), an
//   escape "\" before a bracket. Those, and a timestamp's or a cookie's
//   opener in the units before, are turned down.
// - At the cut's far side the unit before is the line feed where it was
//   the old unit before: a blank decides as a line feed does; another unit
//   differs for an emphasis marker, a script's or a "$" there, and a word's
//   unit for a plain link, an inline call or source block (whose names
//   hold ":" or "_" before any blank), which are turned down.
// - After that each position reads the units it read before.
bool Splice::cutReadsAsBefore(const GreenNode& paragraph, Index offset) const {
    const char16_t before = oldAt(lo_ - 1), after = oldAt(lo_);
    if (isSurrogate(before) || isSurrogate(after)) return false;
    if (before == u'[' || before == u'\\' || before == u'<') return false;
    if (inSet(before, emphasisCloses) && !isSpace(after) &&
        !inSet(after, afterEmphasis))
        return false;
    if (before == u'$' && !isSpace(after) && !inSet(after, afterDollar)) return false;
    const Index ls = old_.lineStart;
    auto backOver = [&](auto&& skip) {
        Index p = lo_;
        while (p > ls && lo_ - p < longestWord && skip(oldAt(p - 1))) --p;
        return p;
    };
    // An entity's or a fragment's name, a line break's blanks.
    if (const Index w = backOver(isAsciiAlnum); w > ls && w < lo_ && oldAt(w - 1) == u'\\') return false;
    const Index b = backOver([](char16_t c) { return c == u' ' || c == u'\t'; });
    if (b < lo_ && (b == ls || oldAt(b - 1) == u'\\' || (oldAt(b - 1) == u'_' && b - 1 > ls && oldAt(b - 2) == u'\\')))
        return false;
    // The openers of bounded objects in the text tokens before the cut.
    {
        const Index from = std::max(ls, lo_ - 2 * openerReach);
        const auto start = paragraph.childEndingAfter(from - offset);
        if (!start) return false;
        Index at = offset + start->offset;
        for (auto it = start->at; at < lo_; ++it) {
            const GreenNode::Child c = *it;
            if (!c.isNode()) {
                const Index s = std::max(at, from), e = std::min(at + c.length, lo_);
                for (Index p = s; p < e; ++p)
                    if (const char16_t u = c.text[static_cast<std::size_t>(p - at)]; u == u'[' || u == u'<' || u == u'\\')
                        return false;
            }
            at += c.length;
        }
    }
    // The cut's far side.
    if (before == u' ' || before == u'\t') return true;
    if (inSet(after, markerOrScript)) return false;
    if (before < 0x80 ? isAsciiAlnum(before) : isWordScalar(before)) {
        for (Index p = lo_; p < lo_ + 8 && p < static_cast<Index>(old_.size); ++p) {
            const char16_t u = oldAt(p);
            if (u == u':' || u == u'_') return false;
            if (u == u' ' || u == u'\t' || u == u'\n' || u == u'\r') break;
        }
    }
    return true;
}

// A line ending typed beside an object of a paragraph (after a bold word's
// closing marker, before a link or a timestamp), or among words near one:
// the paragraph keeps every child, and the text token the cut lies in, if
// any, is cut in two around a new line feed token. It is taken when:
// - the paragraph lies in sections only, the line before the cut keeps its
//   first two units, which tell it plain, and no "}" ends it or the part
//   before the cut; the line after the cut, past spaces, opens with a
//   letter or an object's opener that begins no other element;
// - no object of the paragraph crosses the cut, and the scan decides as it
//   did before at every position (cutReadsAsBefore).
std::optional<GreenNodePtr> Splice::splitBeside(const GreenNode& paragraph, Index offset, bool alphabetical) const {
    const Index size = static_cast<Index>(old_.size);
    if (lo_ < 2 || hi_ + 2 > size || !lineStaysPlain(alphabetical)) return std::nullopt;
    const auto lead = newLineLead();
    if (!lead) return std::nullopt;
    const auto [first, second] = *lead;
    if (!opensPlainLine(first, second, alphabetical) && !opensMarkupLine(first, second)) return std::nullopt;
    if (cutFollowsBrace()) return std::nullopt;
    const auto found = paragraph.childEndingAfter(lo_ - 1 - offset);
    if (!found) return std::nullopt;
    const GreenNode::Child a = found->child();
    const Index ta = offset + found->offset, tb = ta + a.length;
    const bool inside = tb > lo_;
    if (inside && (a.isNode() || a.kind != SyntaxKind::text)) return std::nullopt;
    // A token that is a piece of a long run is cut by splitLine's way.
    if (inside && !alone(paragraph, found->index)) return std::nullopt;
    if (!inside) {
        // The child after the cut is the line's own.
        const auto next = paragraph.locate(found->index + 1);
        if (!next || next->child().kind == SyntaxKind::newline) return std::nullopt;
        // Between two pieces of a long run: the run becomes two, whose cuts
        // splitLine makes again.
        const auto isText = [](const GreenNode::Child& c) { return !c.isNode() && c.kind == SyntaxKind::text; };
        if (isText(a) && isText(next->child())) return std::nullopt;
    }
    if (!cutReadsAsBefore(paragraph, offset)) return std::nullopt;
    if (!inside && a.isNode()) {
        // The object before the cut, asked again of a scanner over the new
        // text from it to the new line's first units: its end stays.
        const Index end = std::min(lo_ + r_ + 8, static_cast<Index>(old_.nextLineFeed(static_cast<std::size_t>(hi_))) + delta_);
        if (!objectStays(ta, tb, a.kind, ta <= offset, end)) return std::nullopt;
    }
    if (!inside)
        return paragraph.replacingChildrenWithTokens(found->index + 1, found->index + 1,
                                                     {{SyntaxKind::newline, edit_.replacement, {}}});
    const auto cut = static_cast<std::size_t>(lo_ - ta);
    return paragraph.replacingChildrenWithTokens(found->index, found->index + 1,
                                                 {{SyntaxKind::text, a.text.substr(0, cut), {}},
                                                  {SyntaxKind::newline, edit_.replacement, {}},
                                                  {SyntaxKind::text, a.text.substr(cut), {}}});
}

// The units that close an object that rejects a line feed in it (a
// timestamp, target, angle link, macro, inline code, script in braces,
// footnote label, link or citation that a line feed cut short), or close an
// emphasis; and, to be safe, those of LaTeX fragments and export snippets.
// Then those that open such an object or an emphasis.
constexpr auto closingUnits = asciiSet(u"*/_+=~^>])}$@\\");
constexpr auto openingUnits = asciiSet(u"*/_+=~^<[{$@\\");

std::optional<Splice::RemovedFeed> Splice::removedFeed(const GreenNode& paragraph, Index offset) const {
    const auto ending = paragraph.childEndingAfter(lo_ - offset);
    if (!ending || ending->index == 0 || offset + ending->offset != lo_) return std::nullopt;
    const GreenNode::Child feed = ending->child();
    if (feed.isNode() || feed.kind != SyntaxKind::newline || feed.length != hi_ - lo_) return std::nullopt;
    const auto before = paragraph.locate(ending->index - 1);
    const auto after = paragraph.locate(ending->index + 1);
    if (!before || !after) return std::nullopt;
    return RemovedFeed{ending->index, *before, *after};
}

// The mirror of a split: the line ending between two text tokens of a
// paragraph removed (a BackSpace at a line's start), which joins the
// tokens. The checks of the lines and of the units beside the join are
// those of the split. But a line feed removed lets recognisers read
// farther: an emphasis opened on the joined line or the line before it may
// now find its closer on the joined line's second part or the line after
// it, and an object that rejected the line feed, opened on the first part,
// may find its closer on the second part. So the one side or the other must
// be clear, read from the tree's tokens:
// - the openers' side: the text tokens of the paragraph's own (not those in
//   its objects, whose scans end at their closers, which stay) on the first
//   part and on the line before it hold no unit that opens any such
//   object: every unit of those tokens was tried as an opener and failed,
//   and none of them could pass now;
// - or the closers' side: the second part, through to the end of the line
//   after it, is text tokens that hold no closing unit.
std::optional<GreenNodePtr> Splice::joinLines(const GreenNode& paragraph, Index offset, bool alphabetical) const {
    const Index size = static_cast<Index>(old_.size);
    if (lo_ < 2 || hi_ + 5 > size) return std::nullopt;
    if (!wordsAround(lo_ - 2, lo_ + 5)) return std::nullopt;
    const auto feed = removedFeed(paragraph, offset);
    if (!feed) return std::nullopt;
    const std::size_t k = feed->k;
    const GreenNode::Child first = feed->before.child(), second = feed->after.child();
    if (first.isNode() || first.kind != SyntaxKind::text) return std::nullopt;
    if (second.isNode() || second.kind != SyntaxKind::text) return std::nullopt;
    // The runs of text the two tokens are pieces of stand for them.
    const auto front = runAt(paragraph, offset, k - 1, lo_);
    const auto back = runAt(paragraph, offset, k + 1, hi_);
    if (!front || !back) return std::nullopt;
    const Index ta = front->start;
    if (ta > lo_ - 2 || back->length() < 5) return std::nullopt;
    noteLineFeed(paragraph, *back);
    if (!lineStaysPlain(alphabetical)) return std::nullopt;
    if (!nothingOpensNear(ta)) return std::nullopt;
    if (!openersClear(paragraph, offset) && !closersClear(paragraph, feed->after)) return std::nullopt;
    const auto word = wordStart(ta, front->first == 0);
    const Index joined = front->length() + back->length();
    if (!word || !noObjectStarts(word->first, word->second, lo_, ta + joined)) return std::nullopt;
    if (joined < cutFrom) {
        if (!front->single() || !back->single()) return std::nullopt;
        return paragraph.replacingChildrenWithTokens(k - 1, k + 2, {{SyntaxKind::text, first.text, second.text}});
    }
    // One run where two were: the first keeps its cuts when it was long,
    // the second those from where the joined run's cuts meet them again;
    // one that was short is cut as a part of the joined run.
    const bool keepFront = front->length() >= cutFrom;
    const std::size_t from = keepFront ? front->from : front->first;
    Recut joinedRun;
    Shifted shifted;
    const std::size_t to = recut(paragraph, back->first, back->start, back->last, keepFront ? front->fromStart : ta,
                                 ta, ta + joined, lo_ + r_, joinedRun, &shifted);
    std::vector<GreenNode::TokenPiece> pieces;
    joinedRun.into(pieces);
    return replacedRun(paragraph, from, to, back->last, pieces, shifted);
}

// The openers' side of a join: from the start of the line before the first
// part (or of the paragraph) to the join. Any opener counts on the line
// before too: an object that holds one line feed (an emphasis, a link's
// description, a fragment) opened there crossed two before the join and one
// after it.
bool Splice::openersClear(const GreenNode& paragraph, Index offset) const {
    const Index ls = old_.lineStart;
    const Index from = ls > offset ? std::max(offset, old_.lineStartOf(ls - 1)) : offset;
    const auto start = paragraph.childEndingAfter(from - offset);
    if (!start) return false;
    Index at = offset + start->offset;
    for (auto it = start->at; at < lo_; ++it) {
        const GreenNode::Child c = *it;
        if (!c.isNode() && holdsAnyOf(c.text, openingUnits)) return false;
        at += c.length;
    }
    return true;
}

// The closers' side: the second part, then the line after it.
bool Splice::closersClear(const GreenNode& paragraph, const GreenNode::Located& after) const {
    int feeds = 0;
    for (auto it = after.at; it != paragraph.children().end() && feeds < 2; ++it) {
        const GreenNode::Child c = *it;
        if (c.isNode()) return false;
        if (c.kind == SyntaxKind::newline) ++feeds;
        else if (holdsAnyOf(c.text, closingUnits)) return false;
    }
    return true;
}

bool Splice::objectStays(Index start, Index end, SyntaxKind kind, bool scanStart, Index to) const {
    const Index first = scanStart ? start : start - 1;
    if (end - first > 4096 || to < end) return false;
    const auto window = newUnits(first, to);
    if (!window) return false;
    InlineScanner scanner(*window, {});
    const auto m = scanner.match(start - first, {0, scanner.count()}, false);
    return m && m->resume() == end - first && matchKind(*m) == kind;
}

// A line ending removed beside an object (a BackSpace at the start of a
// line that an object begins, or after a line that one ends): the
// paragraph keeps every child but the line feed, and two text tokens
// beside it are joined. The lines are checked as for a join among words,
// and so are the openers before the join and the closers after it (one
// side must be clear). Beside the join:
// - an object that ends at it, or begins at it, is asked again of a scanner
//   over the new text around it: the unit after its end, or before its
//   start, is no longer a line feed (a closing marker may then close
//   nothing, a plain link or a script read on);
// - the unit after the join is no emphasis marker, "$" or script's opener,
//   which the unit before may now let close or open, unless that is a
//   blank, and the one before it no escaping "\";
// - a word joined of the two parts (when no blank ends the first) holds no
//   ":" or "_", which a plain link, an inline call or a source block would
//   begin with.
std::optional<GreenNodePtr> Splice::joinBeside(const GreenNode& paragraph, Index offset, bool alphabetical) const {
    const Index size = static_cast<Index>(old_.size);
    if (lo_ < 2 || hi_ + 2 > size || !lineStaysPlain(alphabetical)) return std::nullopt;
    const char16_t before = oldAt(lo_ - 1), after = oldAt(hi_);
    // After a blank, as after the line feed, no marker closes, no script
    // opens and no "$" closes.
    const bool blankBefore = before == u' ' || before == u'\t';
    if (isSurrogate(before) || isSurrogate(after) || before == u'\\' ||
        (!blankBefore && inSet(after, markerOrScript)))
        return std::nullopt;
    const auto feed = removedFeed(paragraph, offset);
    if (!feed) return std::nullopt;
    const std::size_t k = feed->k;
    const GreenNode::Child a = feed->before.child(), b = feed->after.child();
    if (!b.isNode() && b.kind != SyntaxKind::text) return std::nullopt;
    if (!a.isNode() && a.kind != SyntaxKind::text) return std::nullopt;
    // An object that ends at the join may now read on into what follows it
    // (an inline call's end header, an entity's or a fragment's braces or
    // brackets, a timestamp's range), and on over lines the scanner below
    // is not given.
    if (a.isNode() && inSet(after, asciiSet(u"[{(-<"))) return std::nullopt;
    const Index ta = lo_ - a.length;
    if (!a.isNode() && !nothingOpensNear(ta)) return std::nullopt;
    // An object before a text token may have read to the line feed (a
    // plain link's path, a script, trimmed back to where they end): a blank
    // of the token stops them before the join.
    // And the names a text position reads (an inline call's, a source
    // block's language, a plain link's path) may run through an object
    // that ends at the join: a blank before that object stops them.
    if (!a.isNode()) {
        Index p = lo_;
        while (p > ta && oldAt(p - 1) != u' ' && oldAt(p - 1) != u'\t') --p;
        if (p == ta && ta > offset) return std::nullopt;
        // A script's opener that found no letter or digit before the line
        // feed may find one after it.
        Index q = lo_;
        auto body = [](char16_t c) { return isAsciiAlnum(c) || c == u',' || c == u'.' || c == u'\\'; };
        while (q > ta && lo_ - q < longestWord && body(oldAt(q - 1))) --q;
        if (q > ta && (oldAt(q - 1) == u'+' || oldAt(q - 1) == u'-')) --q;
        if (q > ta && (oldAt(q - 1) == u'^' || oldAt(q - 1) == u'_')) return std::nullopt;
    } else if (ta > offset && oldAt(ta - 1) != u' ' && oldAt(ta - 1) != u'\t') {
        return std::nullopt;
    }
    if (!openersClear(paragraph, offset) && !closersClear(paragraph, feed->after)) return std::nullopt;
    // The new text's line from the join on ends where the second part's did.
    const Index lineEnd = static_cast<Index>(old_.nextLineFeed(static_cast<std::size_t>(hi_))) + delta_;
    if (a.isNode() && !objectStays(ta, lo_, a.kind, ta == offset, std::min(lineEnd, lo_ + 16))) return std::nullopt;
    if (b.isNode() && !objectStays(lo_, lo_ + b.length, b.kind, false, std::min(lineEnd, lo_ + b.length + 16)))
        return std::nullopt;
    if (!a.isNode() && !blankBefore) {
        // The word the join makes, from the space before it to the one after.
        Index from = lo_;
        while (from > ta && lo_ - from < longestWord && oldAt(from - 1) != u' ') --from;
        Index to = hi_;
        while (to < size && to - hi_ < longestWord && !isSpace(oldAt(to))) ++to;
        if (lo_ - from >= longestWord || to - hi_ >= longestWord) return std::nullopt;
        for (Index p = from; p < to; p = p + 1 == lo_ ? hi_ : p + 1)
            if (oldAt(p) == u':' || oldAt(p) == u'_') return std::nullopt;
    }
    if (!a.isNode() && !b.isNode()) {
        // Pieces of long runs, or a join that makes one, are joinLines's.
        if (a.length + b.length >= cutFrom || !alone(paragraph, k - 1) || !alone(paragraph, k + 1))
            return std::nullopt;
        return paragraph.replacingChildrenWithTokens(k - 1, k + 2, {{SyntaxKind::text, a.text, b.text}});
    }
    return paragraph.replacingChildrenWithTokens(k, k + 1, {});
}

// A line of megabytes may be one token: its text goes from the old node's
// storage into the new node's, with the edit, and is copied nowhere else.
template <typename Chain>
GreenNodePtr Splice::edited(const Chain& chain, Index ta) const {
    auto step = chain.rbegin();
    GreenNodePtr node = step->node->replacingTokenText(step->index, static_cast<std::size_t>(lo_ - ta),
                                                       static_cast<std::size_t>(hi_ - ta), edit_.replacement);
    for (++step; step != chain.rend(); ++step)
        node = step->node->replacingChildren(step->index, step->index + 1, {GreenElement(std::move(node))});
    return node;
}

std::optional<Splice::Run> Splice::runAt(const GreenNode& node, Index nodeStart, std::size_t index, Index a) {
    // One walk from the first child: a run of pieces may be long, and its
    // start is needed (the cuts depend on it).
    Run run;
    bool open = false, found = false;
    std::size_t i = 0;
    Index at = nodeStart, lastStart = nodeStart;
    for (const GreenNode::Child c : node.children()) {
        const bool text = !c.isNode() && c.kind == SyntaxKind::text;
        if (!text) {
            if (i >= index) break;
            open = false;
        } else {
            const Index end = at + c.length;
            if (!open) {
                run = Run{i, i, at, end, i, at};
                open = true;
            }
            if (end < a && run.from == i) {
                run.from = i + 1;
                run.fromStart = end;
            }
            run.last = i;
            run.end = end;
            lastStart = at;
            found = found || i == index;
        }
        at += c.length;
        ++i;
    }
    if (!found || index < run.first) return std::nullopt;
    if (run.from > run.last) {
        run.from = run.last;
        run.fromStart = lastStart;
    }
    return run;
}

void Splice::noteLineFeed(const GreenNode& node, const Run& run) const {
    const auto next = node.locate(run.last + 1);
    if (!next || next->child().isNode() || next->child().kind != SyntaxKind::newline) return;
    // "\n" or "\r\n" right after the run's last unit.
    lineFeed_ = run.end + next->child().length - 1;
}

bool Splice::alone(const GreenNode& node, std::size_t index) {
    auto text = [&](std::size_t i) {
        const auto l = node.locate(i);
        return l && !l->child().isNode() && l->child().kind == SyntaxKind::text;
    };
    return (index == 0 || !text(index - 1)) && !text(index + 1);
}

std::u16string Splice::newText(Index from, Index to) const {
    std::u16string units;
    if (to <= from) return units;
    units.reserve(static_cast<std::size_t>(to - from));
    // A run with no place to cut (a line of one phrase said over and over)
    // is one piece of megabytes: its units are read a span at a time, since
    // one by one through the old text's chunks they took a second.
    const Index editEnd = lo_ + r_;
    if (from < lo_) old_.append(static_cast<std::size_t>(from), static_cast<std::size_t>(std::min(to, lo_)), units);
    if (to > lo_ && from < editEnd) {
        const Index a = std::max(from, lo_), b = std::min(to, editEnd);
        units.append(edit_.replacement, static_cast<std::size_t>(a - lo_), static_cast<std::size_t>(b - a));
    }
    if (to > editEnd)
        old_.append(static_cast<std::size_t>(std::max(from, editEnd) - delta_), static_cast<std::size_t>(to - delta_),
                    units);
    return units;
}

void Splice::Recut::into(std::vector<GreenNode::TokenPiece>& out) const {
    for (const auto& [x, y] : spans)
        out.push_back({SyntaxKind::text,
                       std::u16string_view(units).substr(static_cast<std::size_t>(x - unitsAt),
                                                         static_cast<std::size_t>(y - x)),
                       {}});
}

std::size_t Splice::recut(const GreenNode& node, std::size_t k, Index kStart, std::size_t last, Index a,
                          Index runStart, Index runEnd, Index meetFrom, Recut& out, Shifted* shifted) const {
    // A piece ends within a few thousand units, past `longest` only where
    // no place to cut comes: the text is read a span at a time, a longer
    // one each time it ends before a cut.
    constexpr Index span = 2 * static_cast<Index>(TextPieces::longest);
    const bool cuts = runEnd - runStart >= cutFrom;
    out.unitsAt = a;
    // A run too short to cut is one piece, read whole.
    Index fetched = cuts ? std::min(runEnd, std::max(a, meetFrom) + span) : runEnd;
    out.units = newText(a, fetched);
    auto old = node.locate(k);
    Index oldEnd = old ? kStart + old->child().length : kStart;
    int tries = 0;
    for (Index at = a; at < runEnd;) {
        const Index length =
            cuts ? static_cast<Index>(TextPieces::next(std::u16string_view(out.units).substr(
                       static_cast<std::size_t>(at - a))))
                 : runEnd - at;
        if (at + length == fetched && fetched < runEnd) {
            const Index more = std::min(runEnd, fetched + std::max(span, fetched - a));
            out.units += newText(fetched, more);
            fetched = more;
            continue;
        }
        out.spans.emplace_back(at, at + length);
        at += length;
        if (at == runEnd || !old) break;
        // Each cut depends on the text from the cut before it alone: from
        // one that the old tokens have too, past the edit, they stay.
        while (k < last && oldEnd + delta_ < at) {
            ++k;
            ++old->at;
            oldEnd += (*old->at).length;
        }
        if (k < last && at >= meetFrom && oldEnd + delta_ == at) return k + 1;
        // The old piece that holds the cut moved by the edit, and the one
        // after it, start a phrase or a few before or after it.
        if (shifted && tries < shiftTries && at >= meetFrom && at >= lo_ + r_) {
            ++tries;
            if (shiftedMeet(node, k, oldEnd - (*old->at).length, last, at, runStart, runEnd, *shifted) ||
                (k < last && shiftedMeet(node, k + 1, oldEnd, last, at, runStart, runEnd, *shifted)))
                return shifted->keptFrom;
        }
    }
    return last + 1;
}

bool Splice::shiftedMeet(const GreenNode& node, std::size_t k, Index kStart, std::size_t last, Index at,
                         Index runStart, Index runEnd, Shifted& shifted) const {
    const Index shift = at - delta_ - kStart;
    const auto located = node.locate(k);
    if (shift == 0 || !old_.repeatsOver || !located) return false;
    // The new run from `at` is the old text from kStart + shift to the old
    // run's end; where that repeats itself at the shift, it is the old text
    // from kStart, a run shorter by the shift. The old pieces from kStart
    // were cut from their own units and at most `readPast` after them: those
    // whose units and those read past them both runs hold are the new ones.
    std::vector<Index> starts;
    Index oldRunEnd = kStart;
    auto it = located->at;
    for (std::size_t j = k; j <= last; ++j, ++it) {
        starts.push_back(oldRunEnd);
        oldRunEnd += (*it).length;
    }
    if (oldRunEnd + delta_ != runEnd) return false;
    const Index longer = std::max<Index>(shift, 0);
    std::size_t kept = 0;
    while (kept + 1 < starts.size() && starts[kept + 1] + readPast + longer <= oldRunEnd) ++kept;
    if (kept == 0) return false;
    const Index tailFrom = starts[kept] + shift + delta_;
    if (runEnd - tailFrom > 4 * static_cast<Index>(TextPieces::longest)) return false;
    const auto upTo = static_cast<std::size_t>(std::min(starts[kept] + readPast, oldRunEnd - longer));
    const auto from = static_cast<std::size_t>(kStart);
    const bool repeats = shift > 0 ? old_.repeatsOver(from + static_cast<std::size_t>(shift),
                                                      upTo + static_cast<std::size_t>(shift),
                                                      static_cast<std::size_t>(shift))
                                   : old_.repeatsOver(from, upTo, static_cast<std::size_t>(-shift));
    if (!repeats) return false;
    shifted.keptFrom = k;
    shifted.keptTo = k + kept;
    // The last pieces are cut again from the new text: they end where the
    // new run does.
    recut(node, last, starts.back(), last, tailFrom, runStart, runEnd, runEnd, shifted.tail);
    return true;
}

GreenNodePtr Splice::replacedRun(const GreenNode& node, std::size_t from, std::size_t to, std::size_t last,
                                 const std::vector<GreenNode::TokenPiece>& head, const Shifted& shifted) {
    if (!shifted.found()) return node.replacingChildrenWithTokens(from, to, head);
    std::vector<GreenNode::TokenPiece> tail;
    shifted.tail.into(tail);
    // The tail first: the head's indices stay as they were.
    return node.replacingChildrenWithTokens(shifted.keptTo, last + 1, tail)->replacingChildrenWithTokens(from, to, head);
}

template <typename Chain>
std::optional<GreenNodePtr> Splice::editedRun(const Chain& chain, const Run& run) const {
    const Index newLength = run.length() + delta_;
    if (run.length() < cutFrom && newLength < cutFrom) {
        if (!run.single()) return std::nullopt;
        return edited(chain, run.start);
    }
    // A run that crosses the length pieces start at is cut again whole.
    const bool whole = run.length() < cutFrom || newLength < cutFrom;
    const std::size_t from = whole ? run.first : run.from;
    auto step = chain.rbegin();
    Recut pieces;
    const std::size_t to = recut(*step->node, run.from, run.fromStart, run.last, whole ? run.start : run.fromStart,
                                 run.start, run.end + delta_, lo_ + r_, pieces);
    std::vector<GreenNode::TokenPiece> tokens;
    pieces.into(tokens);
    GreenNodePtr node = step->node->replacingChildrenWithTokens(from, to, tokens);
    for (++step; step != chain.rend(); ++step)
        node = step->node->replacingChildren(step->index, step->index + 1, {GreenElement(std::move(node))});
    return node;
}

// An edit in the first two units of a line that goes on a line of the
// paragraph before it (or starts the paragraph, or the text). The line's class is told by
// those two units, before and after the edit, so the paragraph's lines are
// the same elements. The unit before the line is its line feed, and the text
// token that starts the line is a child of the paragraph: no emphasis or
// object runs into the line from the one before, and the scanner, at the
// positions before the line, reads the same line feed after them. The
// positions from the line's start to the edit's end are asked of a scanner
// as among the words.
std::optional<GreenNodePtr> Splice::atLineStart(const GreenNode& paragraph, Index offset, bool alphabetical) const {
    const Index ls = old_.lineStart, size = static_cast<Index>(old_.size);
    // A line that ends the document has no units after the edit to look at:
    // the scanner stops at the end of the text there as at a line feed. Its
    // first two units, old and new, must still be there to class it.
    const bool endsText = hi_ == size;
    const Index follow = endsText ? 0 : 5;
    // The text's first line has no line before it: no object runs into it,
    // and the scan starts at its first unit.
    if ((ls > 0 && oldAt(ls - 1) != u'\n') || ls < offset || hi_ + follow > size) return std::nullopt;
    if (endsText && (size < ls + 2 || size + delta_ < ls + 2)) return std::nullopt;
    if (!wordsAround(ls, lo_ + r_ + follow)) return std::nullopt;
    if (!opensPlainLine(newAt(ls), newAt(ls + 1), alphabetical)) return std::nullopt;
    const auto found = paragraph.childEndingAfter(ls - offset);
    if (!found || found->offset != ls - offset) return std::nullopt;
    const GreenNode::Child token = found->child();
    if (token.isNode() || token.kind != SyntaxKind::text) return std::nullopt;
    const auto run = runAt(paragraph, offset, found->index, lo_);
    if (!run || run->start != ls || run->end < hi_ + follow) return std::nullopt;
    if (found->index > 0) {
        const auto previous = paragraph.locate(found->index - 1);
        if (!previous || previous->child().isNode() || previous->child().kind != SyntaxKind::newline)
            return std::nullopt;
    }
    // The checks of the old line (its first units, its last) hold for the
    // new one too, whose end is the old one's.
    if (!lineStaysPlainFrom(ls, alphabetical)) return std::nullopt;
    // The names and labels after openers end at the line feed, but an angle
    // link's path may go on over lines: no "<" stands just before the line.
    for (Index p = std::max(offset, ls - openerReach); p < ls; ++p)
        if (oldAt(p) == u'<') return std::nullopt;
    if (!noObjectStarts(ls, found->index == 0, lo_ + r_, run->end + delta_)) return std::nullopt;
    const std::array<Step, 1> chain{Step{&paragraph, found->index}};
    return editedRun(chain, *run);
}

} // namespace

std::optional<GreenNodePtr> paragraphAfter(const GreenNode& paragraph, std::int64_t offset, const OldUnits& old,
                                           const TextEdit& edit, const OrgSettings& settings, bool alphabetical,
                                           bool inSection) {
    return Splice(old, edit).run(paragraph, offset, settings, alphabetical, inSection);
}

} // namespace quivane::InlineSplice
