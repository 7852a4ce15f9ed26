/*
 * Turns Org text into LaTeX. `document` expands includes and macros, parses the result and gathers
 * its keyword lines, then hands tree, text and keywords to a `LaTeXRenderer`, whose constructor
 * reads the options and counts footnotes before `body` writes a word. The template goes around a
 * finished body, with a head built from the same options and keywords. A setting or construct that
 * cannot be written faithfully is refused by throwing `Unsupported` rather than exported wrongly.
 * Node offsets count units in the text the tree was parsed from, so tree and text travel together
 * through every step.
 */
#include "OrgCore/Export/LaTeXExport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;

namespace LaTeXExport {

// The base class is initialised before `reason_`, so the UTF-8 copy is made while `reason` is
// still intact, and the move comes after it.
Unsupported::Unsupported(std::u16string reason) : UserError(utf16ToUtf8(reason)), reason_(std::move(reason)) {}

// Built on the first call and shared from then on. `preamble` looks a class up with `at`, so the
// constructor checks the name against this table first.
const std::map<std::u16string, DocumentClass>& classes() {
    static const std::map<std::u16string, DocumentClass> table = [] {
        // Each command yields a numbered and a starred form: "section" becomes "\section{%s}" and
        // "\section*{%s}". The order of the list is the order of heading levels, outermost first.
        auto levels = [](std::vector<std::u16string> commands) {
            std::vector<std::pair<std::u16string, std::u16string>> out;
            for (const auto& c : commands) out.emplace_back(u"\\" + c + u"{%s}", u"\\" + c + u"*{%s}");
            return out;
        };
        std::map<std::u16string, DocumentClass> t;
        t[u"article"] = {u"\\documentclass[11pt]{article}",
                         levels({u"section", u"subsection", u"subsubsection", u"paragraph", u"subparagraph"})};
        t[u"report"] = {u"\\documentclass[11pt]{report}",
                        levels({u"part", u"chapter", u"section", u"subsection", u"subsubsection"})};
        t[u"book"] = {u"\\documentclass[11pt]{book}",
                      levels({u"part", u"chapter", u"section", u"subsection", u"subsubsection"})};
        return t;
    }();
    return table;
}

const std::vector<Package>& packages() {
    static const std::vector<Package> table = {
        {u"", u"amsmath", {u"lualatex", u"xelatex"}},
        {u"", u"fontspec", {u"lualatex", u"xelatex"}},
        {u"utf8", u"inputenc", {u"pdflatex"}},
        {u"T1", u"fontenc", {u"pdflatex"}},
        {u"", u"graphicx", {}},
        {u"", u"longtable", {}},
        {u"", u"wrapfig", {}},
        {u"", u"rotating", {}},
        {u"normalem", u"ulem", {}},
        {u"", u"amsmath", {u"pdflatex"}},
        {u"", u"amssymb", {u"pdflatex"}},
        {u"", u"capt-of", {}},
        {u"", u"hyperref", {}},
    };
    return table;
}

// Names are lower case and compared exactly, so a caller that wants to accept other spellings has
// to lower them first, as `preamble` does.
const std::vector<std::u16string>& compilers() {
    static const std::vector<std::u16string> table = {u"pdflatex", u"xelatex", u"lualatex"};
    return table;
}

const Regex& plainLink() {
    // A path runs over characters other than white space and brackets, may
    // hold parenthesised parts two deep, and ends in a word character, "/",
    // "-" or such a part, so that trailing punctuation stays outside.
    static const Regex pattern(
        u"(?<![\\p{L}\\p{N}_])(attachment|bbdb|bibtex|docview|doi|elisp|eww|file\\+emacs|file\\+sys|file|ftp|gnus|"
        u"help|https|http|id|info|irc|mailto|mhe|news|rmail|shell|shortdoc|w3m):"
        u"((?:[^\\s\\[\\]()<>]|\\((?:[^\\s\\[\\]()<>]|\\([^\\s\\[\\]()<>]*\\))*\\))*"
        u"(?:[^\\p{P}\\p{S}\\s]|[/-]|\\((?:[^\\s\\[\\]()<>]|\\([^\\s\\[\\]()<>]*\\))*\\)))",
        Regex::caseInsensitive);
    return pattern;
}

namespace {
// The link types of `plainLink`, lower case; the longest has ten units.
bool isPlainLinkType(std::u16string_view word) {
    static constexpr std::u16string_view types[] = {
        u"attachment", u"bbdb", u"bibtex", u"docview", u"doi",   u"elisp", u"eww",  u"file+emacs", u"file+sys",
        u"file",       u"ftp",  u"gnus",   u"help",    u"https", u"http",  u"id",   u"info",       u"irc",
        u"mailto",     u"mhe",  u"news",   u"rmail",   u"shell", u"shortdoc", u"w3m"};
    // This also keeps the copy below inside its ten-unit buffer. A longer type added to the table
    // would need this limit, the buffer and the window in `plainLinks` raised together.
    if (word.size() > 10) return false;
    char16_t lower[10];
    for (std::size_t i = 0; i < word.size(); ++i)
        lower[i] = word[i] >= u'A' && word[i] <= u'Z' ? char16_t(word[i] + 32) : word[i];
    const std::u16string_view folded(lower, word.size());
    for (const auto type : types)
        if (type == folded) return true;
    return false;
}
// The "+" belongs here for the types "file+emacs" and "file+sys".
bool isTypeUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+';
}
} // namespace

// Returns the links in text order without overlap, with offsets into `text`. In "see file:a
// http:b" the colon at 8 leads back to "file" at 4 and a match of 4 to 10; the next search starts
// at 10, finds the colon at 15 and matches 11 to 17.
std::vector<Regex::Match> plainLinks(std::u16string_view text) {
    // A match starts with a link type and its colon, so it starts at most ten
    // units before the first colon after the previous match, with no colon
    // between. Where those units are ASCII the type is read by hand and the
    // pattern tried only at a real type; otherwise (case folding maps some
    // other letters to ASCII ones) the pattern is tried at each of them.
    std::vector<Regex::Match> out;
    const Regex& pattern = plainLink();
    // One matcher serves every try; making one per try costs more than
    // the match.
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    // Made at the first try, so text without a link type before a colon pays nothing. The matcher
    // reads `input`, which itself only borrows the units of `text`, so both have to outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher;
    std::size_t from = 0;
    for (std::size_t colon = text.find(u':'); colon != std::u16string_view::npos;
         colon = text.find(u':', std::max(colon + 1, from))) {
        if (colon < from) continue;
        // The window never reaches back past the end of the previous match, which keeps matches
        // from overlapping, nor below zero when the colon stands among the first ten units.
        const std::size_t window = std::max(from, colon >= 10 ? colon - 10 : std::size_t(0));
        const bool ascii = std::all_of(text.begin() + window, text.begin() + colon, [](char16_t c) { return c < 0x80; });
        const auto tryAt = [&](std::size_t start) {
            if (!matcher) matcher = pattern.matcher(input);
            UErrorCode status = U_ZERO_ERROR;
            // As `Regex::matchAt`: the text around is visible to lookaround.
            matcher->region(static_cast<int64_t>(start), static_cast<int64_t>(text.size()), status);
            // Transparent bounds let the look-behind see the unit before `start`. In "_http:a" the
            // type is tried at "http", and it is the "_" outside the region that makes the pattern
            // refuse it.
            matcher->useTransparentBounds(true);
            matcher->useAnchoringBounds(false);
            // `lookingAt` has to match at the start of the region; a search would wander on to
            // links that belong to later colons.
            const bool found = matcher->lookingAt(status);
            // A failure (the pattern's limits) is reported as matchAt reports it.
            std::optional<Regex::Match> m;
            if (U_FAILURE(status)) {
                m = pattern.matchAt(text, static_cast<std::int64_t>(start));
            } else if (found) {
                m.emplace();
                for (int32_t g = 0; g <= matcher->groupCount(); ++g)
                    m->groups.emplace_back(matcher->start64(g, status), matcher->end64(g, status));
            }
            if (!m) return false;
            from = static_cast<std::size_t>(m->end());
            out.push_back(std::move(*m));
            return true;
        };
        if (!ascii) {
            for (std::size_t start = window; start < colon; ++start)
                if (tryAt(start)) break;
            continue;
        }
        // For "x+http:a" the run is "x+http". Its start is tried first and is no type; the next
        // allowed start is 2, after the "+", where "http" is one.
        std::size_t run = colon;
        while (run > window && isTypeUnit(text[run - 1])) --run;
        // Inside the run a match can only start after a "+", which the
        // pattern's look-behind lets through.
        for (std::size_t start = run; start < colon; ++start) {
            if (start != run && text[start - 1] != u'+') continue;
            if (isPlainLinkType(text.substr(start, colon - start)) && tryAt(start)) break;
        }
    }
    return out;
}

namespace {

std::optional<std::u16string> directoryOf(const std::optional<std::u16string>& path) {
    if (!path) return std::nullopt;
    return folderOf(*path);
}

// Besides "\n" and "\r" this takes the vertical tab, the form feed, U+0085 and the Unicode line
// and paragraph separators.
bool isLineEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }


// The result is a view into the argument, so it may be used only as long as the string behind it
// lives.
std::u16string_view trimNewlines(std::u16string_view s) {
    while (!s.empty() && isLineEnd(s.front())) s.remove_prefix(1);
    while (!s.empty() && isLineEnd(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

// For callers that need the text alone; a tree made on the way is dropped.
std::u16string expanded(std::u16string_view text, const OrgSettings& settings, const std::optional<std::u16string>& path,
                        std::chrono::system_clock::time_point now) {
    return expandedAndParsed(text, settings, path, now).text;
}

// Copies the text once. A caller that can give its string away should use the owned form, which
// moves it through instead.
Expanded expandedAndParsed(std::u16string_view text, const OrgSettings& settings,
                           const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now) {
    return expandedAndParsedOwned(std::u16string(text), settings, path, now);
}

// Includes come before macros, so calls brought in by included text are expanded too. The tree
// comes back only when the text held a "{{{" and had to be parsed here; otherwise it is empty and
// the caller has to parse. If present, it fits the returned text exactly.
Expanded expandedAndParsedOwned(std::u16string text, const OrgSettings& settings,
                                const std::optional<std::u16string>& path,
                                std::chrono::system_clock::time_point now) {
    IncludeBudget budget;
    std::u16string out = ExportPreprocess::includes(std::move(text), directoryOf(path), 0, std::nullopt, &budget);
    constexpr char16_t marker = 0xE000;
    // Every place a macro call or a "{{{" to keep could start; most
    // documents have none or a few, and only the nodes around them are read.
    std::vector<std::size_t> calls;
    // Stepping by one unit also finds overlapping starts: "{{{{" gives 0 and 1, since either could
    // open a macro. The list ends up ascending, which the binary searches below rely on.
    for (std::size_t at = findCaseless(out, u"{{{"); at != std::u16string::npos; at = findCaseless(out, u"{{{", at + 1))
        calls.push_back(at);
    if (!calls.empty()) {
        // The marker later turns back into "{", so a U+E000 of the text's own would be changed
        // along with the marks. Such a text is refused before any work is done.
        if (findCaseless(out, std::u16string_view(&marker, 1)) != std::u16string::npos)
            throw Unsupported(u"U+E000 in the text");
        // The text is parsed before expansion because only the tree tells a real macro call from a
        // "{{{" in verbatim text, which has to survive as it is.
        auto tree = OrgParser::parse(out, settings);
        // A call lies inside every node that holds it, so a walk entering
        // only the nodes that hold some "{{{" meets every macro, and every
        // verbatim node with a "{{{" to keep, in document order; verbatim
        // nodes without one are copied unchanged all the same.
        const auto holdsCall = [&](std::int64_t from, std::int64_t to) {
            // Finds the first call start at or after `from` and asks whether it lies before `to`.
            // The range is half open, so a call starting exactly at `to` belongs to the next node.
            const auto it = std::lower_bound(calls.begin(), calls.end(), static_cast<std::size_t>(from));
            return it != calls.end() && std::int64_t(*it) < to;
        };
        std::vector<TextRange> macros, verbatim;
        // Green nodes know their length but not their position, so each entry carries the absolute
        // offset, starting from 0 at the root.
        std::vector<std::pair<const GreenNode*, std::int64_t>> stack{{tree.green().get(), 0}};
        while (!stack.empty()) {
            const auto [node, offset] = stack.back();
            stack.pop_back();
            const TextRange range{offset, offset + node->length()};
            switch (node->kind()) {
            case SyntaxKind::macro:
                // A macro node counts only if a "{{{" was found exactly where it starts.
                if (std::binary_search(calls.begin(), calls.end(), static_cast<std::size_t>(offset)))
                    macros.push_back(range);
                break;
            case SyntaxKind::block:
            case SyntaxKind::comment:
            case SyntaxKind::fixedWidth:
            case SyntaxKind::latexEnvironment:
            case SyntaxKind::verbatim:
            case SyntaxKind::code:
            case SyntaxKind::exportSnippet:
                // The last two units are left out because all three braces have to fit in the
                // node. In a node from 10 to 20 the last possible start is 17, which is below 18.
                if (holdsCall(range.start, range.end - 2)) verbatim.push_back(range);
                break;
            default: break;
            }
            // Children are visited last to first, so each start is the previous start less the
            // child's length. Pushing them in that order makes the stack give the first child back
            // first, which is what keeps `macros` in document order.
            std::int64_t childEnd = range.end;
            node->forEachChildFromEnd([&](const GreenNode::Child& child) {
                const std::int64_t childStart = childEnd - child.length;
                if (child.isNode() && holdsCall(childStart, childEnd)) stack.emplace_back(child.node, childStart);
                childEnd = childStart;
                return true;
            });
        }
        // A plain link holds no white space, so one that runs into a macro
        // lies on the macro's line, and a scan from the start of that line
        // finds the links there as a scan of the whole text does: only the
        // lines with macros are read.
        // Macros come in document order.
        for (std::size_t i = 0; i < macros.size();) {
            const auto at = static_cast<std::size_t>(macros[i].start);
            // The test for 0 keeps `at - 1` from wrapping round when a macro opens the text.
            const auto lineStart = at == 0 ? std::u16string::npos : out.rfind(u'\n', at - 1);
            const std::size_t from = lineStart == std::u16string::npos ? 0 : lineStart + 1;
            const std::size_t lineEnd = std::min(out.find(u'\n', at), out.size());
            // Gathers the macros that start on this line, from `i` up to `last`, so that the line
            // is scanned for links once however many macros it holds.
            std::size_t last = i;
            while (last < macros.size() && macros[last].start < std::int64_t(lineEnd))
                ++last;
            // At least one macro is used up in each round, so the loop moves on.
            last = std::max(last, i + 1);
            const auto line = std::u16string_view(out).substr(from, lineEnd - from);
            for (const auto& m : plainLinks(line))
                for (std::size_t k = i; k < last; ++k)
                    if (m.start() + std::int64_t(from) < macros[k].start &&
                        macros[k].start < m.end() + std::int64_t(from))
                        throw Unsupported(u"Plain links running into other objects");
            i = last;
        }
        std::stable_sort(verbatim.begin(), verbatim.end(),
                         [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
        // The "{{{" kept in verbatim text are marked in place: a marker
        // stands where it was and the length is unchanged. Each mark is
        // found past the ones before it, so they are found in the text as it
        // is, which is copied only when there are any.
        std::vector<std::size_t> marks;
        // Nodes that start inside a range already read are skipped, so nothing nested is marked
        // twice. The stable sort keeps an outer node ahead of an inner one with the same start,
        // because the walk met the outer one first.
        std::int64_t cursor = 0;
        for (const auto& r : verbatim) {
            if (r.start < cursor) continue;
            for (auto at = static_cast<std::size_t>(r.start);
                 (at = findCaseless(std::u16string_view(out).substr(0, static_cast<std::size_t>(r.end)), u"{{{",
                                    at)) != std::u16string::npos;
                 at += 3)
                marks.push_back(at);
            cursor = r.end;
        }
        const bool marked = !marks.empty();
        std::optional<std::u16string> marking;
        if (marked) {
            // The marks go into a copy because `out` is still needed unmarked: the tree was parsed
            // from it, and the edit below is measured against it.
            marking = out;
            for (const auto at : marks) (*marking)[at] = marker;
        }
        auto expandedText =
            ExportPreprocess::expandedMacros(marking ? *marking : out, path, now, settings.setupKeywords);
        // With no new text and no marks, `out` is exactly what was parsed, so text and tree go
        // back as they are.
        if (!expandedText && !marked) return {std::move(out), std::move(tree)};
        std::u16string rebuilt = expandedText ? std::move(*expandedText) : std::move(*marking);
        // The marks turn back into "{" before the comparison with `out`; otherwise every kept
        // "{{{" would count as a change and widen the stretch to reparse.
        std::replace(rebuilt.begin(), rebuilt.end(), marker, u'{');
        // The expansion changes a few stretches of a text parsed already: the
        // tree of the result is that tree reparsed over the one stretch from
        // the first change to the last, which equals a parse of the result.
        const std::size_t shorter = std::min(out.size(), rebuilt.size());
        const std::size_t prefix = commonPrefix(out, rebuilt);
        // The suffix is sought only in what the prefix leaves over, so the two cannot claim the
        // same units. From "aa" to "aaa" the prefix takes 2, nothing is left of the shorter text,
        // and the edit inserts "a" at 2.
        const std::size_t suffix =
            commonSuffix(std::u16string_view(out).substr(prefix), std::u16string_view(rebuilt).substr(prefix),
                         shorter - prefix);
        // For "a {{{v}}} b" becoming "a 12 b", prefix and suffix are 2 each, so the range is 2 to
        // 9 in the old text and the replacement is "12". The range counts in `out`, the
        // replacement comes from `rebuilt`.
        const TextEdit edit{{std::int64_t(prefix), std::int64_t(out.size() - suffix)},
                            rebuilt.substr(prefix, rebuilt.size() - suffix - prefix)};
        // An empty range with an empty replacement means both texts are equal, and the tree
        // stands. Otherwise the reparse needs the old text, so `out` must still be unchanged here.
        if (edit.range.length() > 0 || !edit.replacement.empty()) tree = OrgParser::reparse(tree, out, edit, settings);
        return {std::move(rebuilt), std::move(tree)};
    }
    if (auto expandedText = ExportPreprocess::expandedMacros(out, path, now, settings.setupKeywords))
        out = std::move(*expandedText);
    if (findCaseless(out, std::u16string_view(&marker, 1)) != std::u16string::npos)
        std::replace(out.begin(), out.end(), marker, u'{');
    // The empty tree tells the caller that this text has not been parsed yet.
    return {std::move(out), std::nullopt};
}

// With `bodyOnly` the arguments `author`, `now` and `timeZone` have no effect, as they serve the
// template alone. With `file` a non-empty result is made to end in a newline; an empty one stays
// empty.
std::u16string document(std::u16string_view text, const OrgSettings& settings, const std::optional<std::u16string>& path,
                        std::chrono::system_clock::time_point now, bool bodyOnly, std::u16string_view author,
                        std::u16string_view language, std::u16string_view timeZone, bool file) {
    std::u16string decoded = ExportPreprocess::decodedLineEnds(std::u16string(text));
    auto [prepared, parsed] = expandedAndParsedOwned(std::move(decoded), settings, path, now);
    // A tree from the expansion already fits `prepared`, so a second parse is needed only when
    // there is none.
    auto tree = parsed ? std::move(*parsed) : OrgParser::parse(prepared, settings);
    // Lines from the settings go in ahead of the document's own. The order matters for keywords
    // where the last value wins, such as LANGUAGE in the renderer's constructor.
    std::vector<std::u16string> keywords;
    for (const auto line : splitLines(settings.setupKeywords))
        if (!line.empty()) keywords.emplace_back(line);
    // Keywords are elements: the walk enters only the nodes that hold elements.
    std::vector<const GreenNode*> stack{tree.green().get()};
    while (!stack.empty()) {
        const GreenNode* node = stack.back();
        stack.pop_back();
        // The view is copied into `keywords` within this statement, while the string it points
        // into still lives.
        if (node->kind() == SyntaxKind::keyword) keywords.emplace_back(trimNewlines(node->text()));
        if (!mayHoldBlocks(node->kind())) continue;
        // Pushed from the end, so the first child is popped first and keywords are collected in
        // document order.
        node->forEachChildFromEnd([&](const GreenNode::Child& child) {
            if (child.isNode()) stack.push_back(child.node);
            return true;
        });
    }
    LaTeXRenderer renderer(std::move(tree), std::move(prepared), settings, keywords, std::u16string(language));
    std::u16string out = renderer.body();
    if (!bodyOnly) renderer.wrapInTemplate(out, author, now, timeZone);
    if (file && !out.empty() && out.back() != u'\n') out += u'\n';
    return out;
}

// Returns the first character outside the table, or nothing if every one is covered. "é" (U+00E9)
// falls in the range from A0 to 17F and passes; a Greek alpha (U+03B1) is in no range and is
// returned.
std::optional<char32_t> beyondPdflatex(std::u16string_view tex) {
    // The characters utf8 input with the T1 and TS1 encodings defines: Latin-1
    // and Latin Extended-A, the Romanian commas, the spacing accents, the
    // typographic quotes, dashes, daggers and the like, the euro, the
    // trademark and the arrows.
    static constexpr std::pair<char32_t, char32_t> taken[] = {
        {0x09, 0x0A},     {0x0D, 0x0D},     {0x20, 0x7E},     {0xA0, 0x17F},    {0x192, 0x192},
        {0x218, 0x21B},   {0x2C6, 0x2C7},   {0x2D8, 0x2DD},   {0x2013, 0x2014}, {0x2016, 0x2016},
        {0x2018, 0x201E}, {0x2020, 0x2022}, {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2039, 0x203A},
        {0x2044, 0x2044}, {0x20AC, 0x20AC}, {0x2122, 0x2122}, {0x2190, 0x2193},
    };
    for (std::size_t i = 0; i < tex.size();) {
        const char16_t unit = tex[i];
        // Printable ASCII is passed without a look at the table, which covers most LaTeX source
        // quickly. U+007F is not included and goes on to be refused below.
        if (unit >= 0x20 && unit < 0x7F) {
            ++i;
            continue;
        }
        std::size_t units = 1;
        // A surrogate pair is read as one character and sets `units` to 2. The table ends at
        // U+2193, so such characters are reported.
        const char32_t c = scalarAt(tex, i, &units);
        const bool known = std::any_of(std::begin(taken), std::end(taken), [c](const auto& range) {
            return c >= range.first && c <= range.second;
        });
        if (!known) return c;
        i += std::max<std::size_t>(units, 1);
    }
    return std::nullopt;
}

// Reads the two depths and refuses what the caller cannot honour. An option in `fixed` may be
// absent or hold exactly the value given there; another value throws with the option spelled out,
// as in "#+OPTIONS: arch:t" where "headline" is required.
Depths readSettings(const ExportOptions& options, const std::map<std::u16string, std::vector<std::u16string>>& keywords,
                    const std::vector<std::pair<std::u16string, std::u16string>>& fixed,
                    std::initializer_list<std::u16string_view> refusedKeys) {
    for (const auto& [key, value] : fixed)
        if (const auto it = options.items.find(key); it != options.items.end() && it->second != value)
            throw Unsupported(u"#+OPTIONS: " + key + u":" + it->second);
    // Gives a flag and an optional level. The flag may be on without a level, in which case
    // `templateHead` writes no counter and the class keeps its own depth.
    const auto depth = [&](const std::u16string& key) {
        if (auto d = ElementWalk::depthOption(options, key)) return *d;
        throw Unsupported(u"#+OPTIONS: " + key + u":" + options.items.at(key));
    };
    Depths out;
    std::tie(out.numbered, out.num) = depth(u"num");
    std::tie(out.withTOC, out.toc) = depth(u"toc");
    if (const auto it = options.items.find(u"tex");
        it != options.items.end() && it->second != u"t" && it->second != u"nil")
        throw Unsupported(u"#+OPTIONS: tex:" + it->second);
    // Being present is enough to refuse one of these keywords; its value is not looked at.
    for (const auto key : refusedKeys)
        if (keywords.count(std::u16string(key))) throw Unsupported(u"#+" + std::u16string(key));
    return out;
}

// A cheap test on the whole text. A no settles that neither key occurs, while a yes proves
// nothing, since the word "unnumbered" in ordinary prose gives one too.
bool mayHoldNumberingProperties(std::u16string_view text) {
    // A key that upper-cases to one of these is spelled with these letters
    // in some case (a dotless i, the one other letter that upper-cases to an
    // ASCII letter here, comes after "alt_t").
    return containsCaseless(text, u"unnumbered") || containsCaseless(text, u"alt_t");
}

std::int64_t starCount(std::u16string_view stars) {
    return ElementWalk::starCount(stars);
}

} // namespace LaTeXExport

using LaTeXExport::Unsupported;

// ---- Template

const std::map<std::u16string, std::u16string>& LaTeXRenderer::languageNames() {
    // Codes are looked up exactly as written, and the keys are lower case. A code not found here
    // is not an error: `templateHead` capitalises the code itself, so "EN" comes out as "En".
    static const std::map<std::u16string, std::u16string> table = {
        {u"af", u"Afrikaans"}, {u"am", u"Amharic"}, {u"ar", u"Arabic"}, {u"ast", u"Asturian"},
        {u"bg", u"Bulgarian"}, {u"bn", u"Bengali"}, {u"bo", u"Tibetan"}, {u"br", u"Breton"},
        {u"ca", u"Catalan"}, {u"cop", u"Coptic"}, {u"cs", u"Czech"}, {u"cy", u"Welsh"},
        {u"da", u"Danish"}, {u"de", u"German"}, {u"de-de", u"German"}, {u"de-at", u"German"},
        {u"dsb", u"Lower Sorbian"}, {u"dv", u"Dhivehi"}, {u"el", u"Greek"}, {u"el-polyton", u"Polytonic Greek"},
        {u"grc", u"Ancient Greek"}, {u"en", u"English"}, {u"en-au", u"English"}, {u"en-ca", u"English"},
        {u"en-gb", u"English"}, {u"en-nz", u"English"}, {u"en-us", u"English"}, {u"eo", u"Esperanto"},
        {u"es", u"Spanish"}, {u"es-mx", u"Spanish"}, {u"et", u"Estonian"}, {u"eu", u"Basque"},
        {u"fa", u"Persian"}, {u"fi", u"Finnish"}, {u"fr", u"French"}, {u"fr-ca", u"French"},
        {u"fur", u"Friulian"}, {u"ga", u"Irish Gaelic"}, {u"gd", u"Scottish Gaelic"}, {u"gl", u"Galician"},
        {u"he", u"Hebrew"}, {u"hi", u"Hindi"}, {u"hr", u"Croatian"}, {u"hsb", u"Upper Sorbian"},
        {u"hu", u"Magyar"}, {u"hy", u"Armenian"}, {u"ia", u"Interlingua"}, {u"id", u"Indonesian"},
        {u"is", u"Icelandic"}, {u"it", u"Italian"}, {u"kn", u"Kannada"}, {u"la", u"Latin"},
        {u"la-classic", u"Classic Latin"}, {u"la-medieval", u"Medieval Latin"},
        {u"la-ecclesiastic", u"Ecclesiastic Latin"}, {u"lo", u"Lao"}, {u"lt", u"Lithuanian"},
        {u"lv", u"Latvian"}, {u"ml", u"Malayalam"}, {u"mr", u"Marathi"}, {u"ms", u"Malay"},
        {u"nb", u"Norwegian Bokmål"}, {u"nl", u"Dutch"}, {u"nn", u"Norwegian Nynorsk"}, {u"no", u"Norwegian"},
        {u"oc", u"Occitan"}, {u"pl", u"Polish"}, {u"pms", u"Piedmontese"}, {u"pt", u"Portuges"},
        {u"pt-br", u"Portuges"}, {u"rm", u"Romansh"}, {u"ro", u"Romanian"}, {u"ru", u"Russian"},
        {u"sa", u"Sanskrit"}, {u"sk", u"Slovak"}, {u"sl", u"Slovene"}, {u"sq", u"Albanian"},
        {u"sr", u"Serbian"}, {u"sr-cyrl", u"Serbian"}, {u"sr-latn", u"Serbian"}, {u"sv", u"Swedish"},
        {u"syr", u"Syriac"}, {u"ta", u"Tamil"}, {u"te", u"Telugu"}, {u"th", u"Thai"},
        {u"tk", u"Turkmen"}, {u"tr", u"Turkish"}, {u"uk", u"Ukrainian"}, {u"ur", u"Urdu"},
        {u"vi", u"Vietnamese"}, {u"zh", u"Chinese Simplified"}, {u"zh-cn", u"Chinese Simplified"},
        {u"zh-tw", u"Chinese Traditional"},
    };
    return table;
}

// Raises the first letter or digit of each run and lowers the rest, so "pt-br" becomes "Pt-Br".
// Case mapping can change the length of a character, which is why the result is built anew instead
// of in place.
std::u16string LaTeXRenderer::capitalize(std::u16string_view text) {
    std::u16string out;
    bool inRun = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t units = 1;
        const char32_t c = scalarAt(text, i, &units);
        const std::u16string piece(text.substr(i, units));
        if (isLetterScalar(c) || isNumberScalar(c)) {
            out += inRun ? toLowerFull(piece) : toUpperFull(piece);
            inRun = true;
        } else {
            out += piece;
            inRun = false;
        }
        i += units;
    }
    return out;
}

// An absent keyword gives no value, while one present but empty gives a value all the same. The
// template depends on the difference: an empty AUTHOR line stops the fallback to the `author`
// argument.
std::optional<std::u16string> LaTeXRenderer::keywordValues(std::u16string_view key) {
    const auto it = keywords.find(std::u16string(key));
    if (it == keywords.end()) return std::nullopt;
    return parsed(it->second);
}

// Repeated keywords are joined by spaces and rendered as one inline text, so markup in them works.
// A single empty value is fine; an empty one among several is refused.
std::u16string LaTeXRenderer::parsed(const std::vector<std::u16string>& values) {
    if (values.size() > 1 && std::any_of(values.begin(), values.end(), [](const auto& v) { return v.empty(); }))
        throw Unsupported(u"Repeated keywords with an empty value");
    return inlineString(join(values, u" "));
}

// The compiler's name is taken in any case. For one that is not in `compilers` no package is
// filtered out, so the lines for every compiler are written.
std::u16string LaTeXRenderer::preamble(std::u16string_view compiler) const {
    const auto& cls = LaTeXExport::classes().at(className);
    std::u16string classLine = cls.header;
    // The user's text replaces "[11pt]" whole, so it has to bring its own brackets: "[a4paper]"
    // gives "\documentclass[a4paper]{article}".
    if (options.latexClassOptions) replaceAll(classLine, u"[11pt]", *options.latexClassOptions);
    const std::u16string lowered = asciiLower(compiler);
    const bool known = std::find(LaTeXExport::compilers().begin(), LaTeXExport::compilers().end(), lowered) !=
                       LaTeXExport::compilers().end();
    std::vector<std::u16string> lines;
    for (const auto& p : LaTeXExport::packages()) {
        if (known && !p.compilers.empty() &&
            std::find(p.compilers.begin(), p.compilers.end(), lowered) == p.compilers.end())
            continue;
        lines.push_back(p.options.empty() ? u"\\usepackage{" + p.name + u"}"
                                          : u"\\usepackage[" + p.options + u"]{" + p.name + u"}");
    }
    std::u16string headers;
    // Each block of header lines is joined and normalised on its own, the extra one second. Both
    // land after the packages, so they can use or override what these define.
    for (const auto* block : {&options.latexHeader, &options.latexHeaderExtra})
        if (!block->empty()) headers += normalize(join(*block, u"\n"));
    // \includesvg is the svg package's, after graphicx; a header that loads
    // the package itself, perhaps with options, keeps its own.
    if (includesSVG && headers.find(u"{svg}") == std::u16string::npos) {
        const auto graphicx = std::find(lines.begin(), lines.end(), u"\\usepackage{graphicx}");
        lines.insert(graphicx == lines.end() ? lines.end() : graphicx + 1, u"\\usepackage{svg}");
    }
    std::u16string out = classLine + u"\n\n" + join(lines, u"\n");
    // A header of nothing but white space is left out, so it adds no stray blank lines.
    if (!trimSpace(headers).empty()) out += u"\n" + headers;
    return normalize(out);
}

// Changes `body` in place and expects it to be complete, since the closing line goes directly
// behind it. No newline follows that line here; `document` adds one for a file.
void LaTeXRenderer::wrapInTemplate(std::u16string& body, std::u16string_view author,
                                   std::chrono::system_clock::time_point now, std::u16string_view timeZone) {
    // The head goes in front of the body in its own string, which has room
    // for it: a body as long as its document is not copied again.
    body.insert(0, templateHead(author, now, timeZone));
    body += u"\\end{document}";
}

std::u16string LaTeXRenderer::templateHead(std::u16string_view author, std::chrono::system_clock::time_point now,
                                           std::u16string_view timeZone) {
    std::u16string out;
    if (timeStampFile) {
        UErrorCode status = U_ZERO_ERROR;
        // The fixed locale keeps the abbreviated day names in English whatever the language of the
        // system.
        icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd EEE HH:mm"), icu::Locale("en_US_POSIX"), status);
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
            icu::UnicodeString(timeZone.data(), static_cast<std::int32_t>(timeZone.size()))));
        // The format takes a copy of the zone, so `zone` keeps ownership of its own. ICU answers
        // an unknown zone name with a zone that behaves like GMT, not with null.
        format.setTimeZone(*zone);
        icu::UnicodeString formatted;
        // ICU counts time in milliseconds since the epoch, so the clock's own tick has to be
        // converted first.
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        format.format(static_cast<UDate>(millis), formatted);
        out += u"% Created " + std::u16string(formatted.getBuffer(), static_cast<std::size_t>(formatted.length())) +
               u"\n";
    }
    // This name is compared as written, unlike in `preamble`. With "XeLaTeX" the comment line is
    // left out, yet the packages for xelatex are still chosen.
    const std::u16string compiler = options.latexCompiler.value_or(u"pdflatex");
    if (std::find(LaTeXExport::compilers().begin(), LaTeXExport::compilers().end(), compiler) !=
        LaTeXExport::compilers().end())
        out += u"% Intended LaTeX compiler: " + compiler + u"\n";
    out += preamble(compiler);
    // Written only when a level is given: a level of 2 gives "\setcounter{secnumdepth}{2}".
    if (numbered && num) out += u"\\setcounter{secnumdepth}{" + decimal(*num) + u"}\n";

    std::u16string authorText;
    // The keyword wins over the argument, even when it is empty. Both are rendered as Org text, so
    // special characters in a plain name are handled in the same way.
    if (auto values = keywordValues(u"AUTHOR")) authorText = *values;
    else if (!author.empty()) authorText = inlineString(author);
    const bool authorShown = !authorText.empty() && options.author;
    if (authorShown) out += u"\\author{" + authorText + u"}\n";

    std::u16string dateText;
    if (auto values = keywordValues(u"DATE")) dateText = *values;
    else if (options.tex) dateText = u"\\today";
    // The line is written even when there is nothing to show, because LaTeX prints today's date if
    // \date is missing altogether.
    out += u"\\date{" + (options.date ? dateText : std::u16string()) + u"}\n";

    const std::u16string titleText = keywordValues(u"TITLE").value_or(u"");
    std::u16string subtitle;
    // A single empty SUBTITLE counts as none. Otherwise the subtitle goes inside \title after a
    // line break, in \large.
    if (const auto it = keywords.find(u"SUBTITLE");
        it != keywords.end() && !(it->second.size() == 1 && it->second.front().empty()))
        subtitle = u"\\\\\\medskip\n\\large " + parsed(it->second);
    out += u"\\title{" + titleText + subtitle + u"}\n";

    const auto name = languageNames().find(language);
    const std::u16string languageName = capitalize(name != languageNames().end() ? name->second : language);
    out += u"\\hypersetup{\n";
    out += u" pdfauthor={" + (authorShown ? authorText : std::u16string()) + u"},\n";
    out += u" pdftitle={" + (options.title ? titleText : std::u16string()) + u"},\n";
    out += u" pdfkeywords={" + keywordValues(u"KEYWORDS").value_or(u"") + u"},\n";
    out += u" pdfsubject={" + keywordValues(u"DESCRIPTION").value_or(u"") + u"},\n";
    out += u" pdfcreator={},\n";
    out += u" pdflang={" + languageName + u"}}\n";
    out += u"\\begin{document}\n\n";
    // Switching the title off does not remove the \title line above; it empties pdftitle and
    // leaves out \maketitle, without which LaTeX prints no title.
    if (options.title && !titleText.empty()) out += u"\\maketitle\n";
    if (withTOC) {
        if (toc) out += u"\\setcounter{tocdepth}{" + decimal(*toc) + u"}\n";
        out += u"\\tableofcontents\n\n";
    }
    return out;
}

// ---- Construction

namespace {

} // namespace

// `tree` has to be a parse of `text`, since offsets of nodes are used as positions in `source`.
// The order below matters: options come before the checks that read them, and the tag selection
// before the level offset and the footnote counts.
LaTeXRenderer::LaTeXRenderer(OrgTree tree_, std::u16string text, OrgSettings settings_,
                             const std::vector<std::u16string>& keywordLines, std::u16string fallbackLanguage)
    : tree(std::move(tree_)), source(std::move(text)), settings(std::move(settings_)) {
    // The document is read in place and modelled at most once, on first
    // need, for the renderer and for every reader of the source.
    exportSource = std::make_shared<ExportSource>(tree, ExportSource::Borrowed{source}, true);
    documentSource_ = exportSource;
    mayHoldNumberingProperties_ = LaTeXExport::mayHoldNumberingProperties(source);

    keywords = ElementWalk::keywordValues(keywordLines);
    // Options are parsed from the same lines as `keywords`, so settings and document lines reach
    // both in the same order.
    options = ExportOptions::parse(join(keywordLines, u"\n"), ExportOptions::org());
    const auto lang = keywords.find(u"LANGUAGE");
    language = (lang != keywords.end() && !lang->second.empty()) ? lang->second.back() : std::move(fallbackLanguage);

    className = options.latexClass.value_or(u"article");
    // Checked here so that the later lookup in `preamble` cannot fail.
    if (!LaTeXExport::classes().count(className)) throw Unsupported(u"Unknown LaTeX class `" + className + u"'");

    // These options are accepted only with the value the renderer is written for. Leaving one out
    // is fine; another value throws in `readSettings`.
    static const std::vector<std::pair<std::u16string, std::u16string>> fixed = {
        {u"\\n", u"nil"},  {u":", u"t"},        {u"*", u"t"},          {u"e", u"t"},
        {u"f", u"t"},      {u"|", u"t"},        {u"p", u"nil"},        {u"c", u"nil"},
        {u"prop", u"nil"}, {u"stat", u"t"},     {u"tasks", u"t"},      {u"inline", u"t"},
        {u"arch", u"headline"}, {u"email", u"nil"}, {u"creator", u"nil"}, {u"broken-links", u"nil"},
        {u"'", u"nil"},    {u"<", u"t"},        {u"d", u"(not \"LOGBOOK\")"}, {u"latex-use-sans", u"nil"},
        {u"expand-links", u"t"},
    };
    const auto depths = LaTeXExport::readSettings(options, keywords, fixed,
                                                  {u"CITE_EXPORT", u"BIBLIOGRAPHY", u"PRINT_BIBLIOGRAPHY",
                                                   u"LATEX_CLASS_PRE", u"LATEX_FOOTNOTE_COMMAND", u"CALL",
                                                   u"EXPORT_LATEX_CLASS"});
    numbered = depths.numbered;
    num = depths.num;
    withTOC = depths.withTOC;
    toc = depths.toc;
    if (const auto it = options.items.find(u"timestamp"); it != options.items.end() && it->second == u"nil")
        timeStampFile = false;

    std::vector<std::u16string> headerLines = options.latexHeader;
    headerLines.insert(headerLines.end(), options.latexHeaderExtra.begin(), options.latexHeaderExtra.end());
    if (options.latexClassOptions) headerLines.push_back(*options.latexClassOptions);
    for (const auto& l : headerLines)
        for (const auto* bad : {u"{babel}", u"{polyglossia}", u"\\babelprovide", u"[AUTO]"})
            if (l.find(bad) != std::u16string::npos) throw Unsupported(u"Babel or Polyglossia in the LaTeX header");

    std::array<bool, 256> kinds{};
    // The footnote references and definitions are found by this walk too: a
    // definition counts where every node above it may hold blocks, and is
    // kept with the node after it.
    std::vector<std::pair<std::int64_t, const GreenNode*>> footnoteRefs;
    std::vector<FootnoteDefinition> footnoteDefinitions;
    // One node still to visit, with its absolute offset. `amongBlocks` holds while the nodes on
    // the way down may hold blocks. `next` is the sibling node that follows, or null, kept because
    // a footnote definition has to be judged by what comes after it.
    struct Entry {
        const GreenNode* node;
        std::int64_t offset;
        bool amongBlocks;
        const GreenNode* next;
        std::int64_t nextOffset;
    };
    std::vector<Entry> stack{{tree.green().get(), 0, true, nullptr, 0}};
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        const GreenNode& node = *entry.node;
        kinds[static_cast<std::size_t>(node.kind())] = true;
        if (node.kind() == SyntaxKind::footnoteReference) footnoteRefs.emplace_back(entry.offset, &node);
        if (node.kind() == SyntaxKind::footnoteDefinition && entry.amongBlocks)
            footnoteDefinitions.push_back({&node, entry.offset, entry.next, entry.nextOffset});
        // A link without a path part, without a leading "<" and without a colon is a bare word
        // that became a link through a radio target, and such links are refused.
        if (node.kind() == SyntaxKind::link) {
            bool hasPath = false;
            for (const auto child : node.children())
                hasPath = hasPath || (!child.isNode() && child.kind == SyntaxKind::linkPath);
            if (!hasPath) {
                const auto raw = node.text();
                if (!(raw.size() > 0 && raw[0] == u'<') && raw.find(u':') == std::u16string::npos)
                    throw Unsupported(u"Radio targets");
            }
        }
        std::int64_t end = entry.offset + node.length();
        const GreenNode* after = nullptr;
        std::int64_t afterOffset = 0;
        // Going from the end means the node seen last is the one that follows in the text, so
        // `after` is right for each child. Tokens move `end` but are not taken as a following
        // node.
        node.forEachChildFromEnd([&](const GreenNode::Child& child) {
            end -= child.length;
            if (!child.isNode()) return true;
            stack.push_back({child.node, end, entry.amongBlocks && mayHoldBlocks(child.kind), after, afterOffset});
            after = child.node;
            afterOffset = end;
            return true;
        });
    }
    // Asked after the walk, when every kind in the document has been noted, and before any further
    // work is spent on a document that cannot be written.
    if (auto reason = ElementWalk::unwritableKind(kinds)) throw Unsupported(std::move(*reason));

    // The selection needs the model of the document, so it is made only when the source may carry
    // one of the select tags. Otherwise `selected` stays empty, which `body` takes as no
    // restriction.
    if (HTMLRenderer::mayCarryTag(source, options.selectTags))
        selected = HTMLRenderer::selection(model(), options.selectTags);
    levelOffset = ElementWalk::levelOffset(tree, options, selected);
    countFootnotes(footnoteRefs, footnoteDefinitions);
}

// Fills two tables by label: how often each footnote is referred to in sections that are exported
// in full, and the text of each definition.
void LaTeXRenderer::countFootnotes(const std::vector<std::pair<std::int64_t, const GreenNode*>>& refs,
                                   const std::vector<FootnoteDefinition>& found) {
    static const Regex definition(u"^\\[fn:([^\\]]+)\\][ \\t]*");
    // A reference counts unless a section around it is left out: the
    // outermost sections left out, in document order, hold every reference
    // that does not count.
    std::vector<TextRange> excludedSections;
    std::vector<std::pair<const GreenNode*, std::int64_t>> sections{{tree.green().get(), 0}};
    while (!sections.empty()) {
        const auto [node, offset] = sections.back();
        sections.pop_back();
        if (node->kind() == SyntaxKind::section) {
            // Holds the offset of the child being looked at, and doubles as a flag: -1 says the
            // section has been left out.
            std::int64_t at = offset;
            for (const auto c : node->children()) {
                if (c.isNode() && c.kind == SyntaxKind::heading) {
                    if (HTMLRenderer::sectionExport(SyntaxNode(GreenNodePtr(c.node), at), options, selected) !=
                        HTMLRenderer::SectionExport::full) {
                        excludedSections.push_back({offset, offset + node->length()});
                        at = -1;
                    }
                    break;
                }
                at += c.length;
            }
            // The inside of a section left out is not entered, so the ranges never nest and need
            // no merging.
            if (at < 0) continue;
        }
        std::int64_t end = offset + node->length();
        // Sections are pushed last first and popped in document order. The excluded ranges
        // therefore come out sorted and apart, as the binary search below needs.
        node->forEachChildFromEnd([&](const GreenNode::Child& child) {
            end -= child.length;
            if (child.isNode() && child.kind == SyntaxKind::section) sections.emplace_back(child.node, end);
            return true;
        });
    }
    const auto isExcluded = [&](std::int64_t at) {
        // Finds the last range that starts at or before `at`. With ranges 10 to 20 and 40 to 50, a
        // reference at 45 is checked against the second and is excluded; one at 25 is checked
        // against the first and counts.
        const auto it = std::upper_bound(excludedSections.begin(), excludedSections.end(), at,
                                         [](std::int64_t p, const TextRange& r) { return p < r.start; });
        return it != excludedSections.begin() && std::prev(it)->contains(at);
    };
    for (const auto& [at, green] : refs) {
        const auto raw = green->text();
        // The label runs from "[fn:" to the first colon or closing bracket.
        if (raw.compare(0, 4, u"[fn:") != 0) continue;
        // "[fn:1:text]" ends its label at 5 and counts as "1". In "[fn::text]" the colon stands
        // right at 4, so there is no label to count by and the reference is passed over.
        const auto end = std::min(raw.find_first_of(u":]", 4), raw.size());
        if (end == 4 || isExcluded(at)) continue;
        ++footnoteReferences[raw.substr(4, end - 4)];
    }
    // Definitions are elements, in document order with the node after them.
    for (const auto& entry : found) {
        const auto raw = entry.node->text();
        const auto m = definition.matchAt(raw, 0);
        if (!m) continue;
        // In Org a definition runs on until a heading, another definition or two blank lines.
        // Anything else that follows sooner would be a further paragraph of the same footnote,
        // which is refused rather than cut off.
        if (const GreenNode* next = entry.next)
            if (next->kind() != SyntaxKind::section && next->kind() != SyntaxKind::footnoteDefinition &&
                blankLines(entry.offset, entry.nextOffset) < 2)
                throw Unsupported(u"Footnote definitions of several paragraphs");
        // Keeps what follows the label and its blanks, so "[fn:1] Text" is stored as "Text" under
        // "1". A later definition with the same label replaces an earlier one.
        definitions[std::u16string(m->group(raw, 1))] = raw.substr(static_cast<std::size_t>(m->end()));
    }
}

std::u16string LaTeXRenderer::body() {
    // Every section writes into this one string.
    std::u16string out;
    // A guess at the final size, a quarter more than the source, so that the string seldom has to
    // grow and be copied while sections append to it.
    out.reserve(source.size() + source.size() / 4);
    for (const auto& child : tree.root().children()) {
        if (child.kind() == SyntaxKind::section) {
            section(child, out);
        } else if (child.kind() == SyntaxKind::zerothSection && !selected) {
            // Text before the first heading is written only when no tag selection is in force.
            // `start` remembers where this part begins, so that `normalizeTail` is given just what
            // was added here.
            const std::size_t start = out.size();
            appendElements(child.children(), child.range().end, out);
            normalizeTail(out, start);
        }
    }
    normalizeInPlace(out);
    return out;
}

} // namespace quivane
