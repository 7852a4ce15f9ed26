/*
 * Works out how lines are to be drawn: their indents, their fixed-pitch beginnings, and the
 * entities and scripts to prettify, along with yes-or-no rules about style roles. Nothing is kept
 * between calls. `lineIndents` starts from the indent runs of the tree and splits them into lines,
 * on several threads when there are many, while the other line functions read the text directly.
 * `hanging` is the one reader of blanks, bullets and checkboxes, so the wrapped indent and the
 * fixed-pitch prefix agree on what a list item is.
 */
#include "OrgPresentation/Display/LineDecoration.h"

#include <algorithm>
#include <future>
#include <thread>

#include "OrgPresentation/Display/LineRange.h"
#include "OrgPresentation/Styles/Presentation.h"

namespace quivane::Presentation {

namespace {

TextRange clamp(TextRange r, TextRange to) {
    return {std::max(r.start, to.start), std::min(r.end, to.end)};
}

// The leading blanks and list bullet of a line, as the hanging rules read it.
struct Hanging {
    std::size_t blanks = 0;   // units of leading spaces and tabs
    std::int64_t columns = 0; // their width
    std::size_t bullet = 0;   // units of a valid bullet and its space, 0 without
    bool checkbox = false;    // "[X] " (or " ", "x", "-") follows
};

Hanging hanging(std::u16string_view line) {
    Hanging h;
    while (h.blanks < line.size() && (line[h.blanks] == u' ' || line[h.blanks] == u'\t')) {
        // A tab goes to the next multiple of 8: from column 3 it leads to 8, from column 8 to 16.
        h.columns = line[h.blanks] == u'\t' ? h.columns - h.columns % 8 + 8 : h.columns + 1;
        ++h.blanks;
    }
    const auto rest = line.substr(h.blanks);
    std::size_t bullet = 0;
    if (!rest.empty() && (rest[0] == u'-' || rest[0] == u'+')) {
        bullet = 1;
    } else if (!rest.empty() && rest[0] == u'*') {
        // At the margin a star starts a heading, not an item.
        bullet = h.columns >= 1 ? 1 : 0;
    } else {
        // Numbered bullets are digits followed by "." or ")": "12. " has two digits, so `bullet`
        // becomes 3 before its space is counted.
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
            ++digits;
        if (digits > 0 && digits < rest.size() && (rest[digits] == u'.' || rest[digits] == u')'))
            bullet = digits + 1;
    }
    // A bullet counts only with a space after it, so "-x" and "1.5" are plain text. The size test
    // comes first and keeps `rest[bullet]` within the line.
    if (bullet == 0 || bullet >= rest.size() || rest[bullet] != u' ') return h;
    h.bullet = bullet + 1;
    const auto after = rest.substr(h.bullet);
    // The space after "]" is part of the test, so the checkbox is always four units wide, the 4
    // that `hangingColumns` and `hangingPrefix` add.
    h.checkbox = after.size() >= 4 && after[0] == u'[' &&
                 (after[1] == u'X' || after[1] == u' ' || after[1] == u'x' || after[1] == u'-') &&
                 after[2] == u']' && after[3] == u' ';
    return h;
}

// Calls f(line) for each line from the one holding range.start while lines
// start below range.end; an empty line (the end of the text) stops the walk.
template <typename F> void forEachLine(std::u16string_view text, TextRange range, F&& f) {
    const auto length = static_cast<std::int64_t>(text.size());
    for (auto line = lineRange(text, range.start); line.start < range.end && !line.empty();
         line = lineRange(text, line.end)) {
        f(line);
        // Stops once the text is used up instead of asking for a line beyond its end.
        if (line.end >= length) break;
    }
}

std::u16string_view slice(std::u16string_view text, TextRange r) {
    return text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length()));
}

} // namespace

namespace {

// The line indents of `runs`, appended to `result`.
void appendLineIndents(std::u16string_view text, TextRange range, const IndentRun* first, const IndentRun* last,
                       std::vector<LineIndent>& result) {
    for (const IndentRun* run = first; run != last; ++run) {
        const auto clamped = clamp(run->range, range);
        if (clamped.empty()) continue;
        // A run whose first and wrapped indents differ already describes its own hang and becomes
        // a single entry. Only runs with equal indents are split into lines, each adding the
        // columns of its own blanks and bullet.
        if (run->firstLine != run->wrapped) {
            result.push_back({clamped, run->firstLine, run->wrapped});
            continue;
        }
        // The first line may begin before the range; the others start where
        // the one before ends.
        for (auto line = lineRange(text, clamped.start);;) {
            const auto own = clamp(line, run->range);
            result.push_back({own, run->firstLine, run->wrapped + hangingColumns(slice(text, line))});
            // The empty-line test ends the loop at the end of the text, where `line.end` would no
            // longer advance.
            if (line.end >= clamped.end || line.empty()) break;
            line = {line.end, lineEndFrom(text, line.end)};
        }
    }
}

// Below this many runs the lines are read on the calling thread; above it a
// whole large document's lines are shared out, each run's lines being
// independent of the others'.
constexpr std::size_t runsPerThread = 4096;
// An upper bound however large the document: 40,960 runs would ask for 10 threads and get at most
// 8.
constexpr std::size_t maxThreads = 8;

} // namespace

std::vector<LineIndent> lineIndents(const OrgTree& tree, TextRange range) {
    const std::u16string_view text = tree.text();
    const auto runs = indents(tree, range);
    // 8,191 runs divide to 1 and stay on the calling thread; 8,192 give 2 where the machine has
    // them. `hardware_concurrency` may return 0 when it cannot tell, which also ends in the
    // single-threaded path.
    const std::size_t threads = std::min({runs.size() / runsPerThread, maxThreads,
                                          static_cast<std::size_t>(std::thread::hardware_concurrency())});
    std::vector<LineIndent> result;
    if (threads <= 1) {
        // Each run holds at least one line; body runs usually several.
        result.reserve(runs.size() * 4);
        appendLineIndents(text, range, runs.data(), runs.data() + runs.size(), result);
        return result;
    }
    // Slices of runs in document order; the calling thread takes the first.
    std::vector<std::vector<LineIndent>> parts(threads);
    // `parts` has its full size before any thread starts, and each call writes only its own
    // element, so no lock is needed.
    const auto part = [&](std::size_t k) {
        // Each slice ends where the next begins, whatever the remainder: 8,193 runs on 2 threads
        // split into 0–4096 and 4096–8193.
        const std::size_t from = runs.size() * k / threads, to = runs.size() * (k + 1) / threads;
        parts[k].reserve((to - from) * 4);
        appendLineIndents(text, range, runs.data() + from, runs.data() + to, parts[k]);
    };
    std::vector<std::future<void>> others;
    // The tasks refer to locals of this function. Futures from std::async wait in their
    // destructors, and `others` is destroyed before those locals, so they stay valid even if
    // `part(0)` throws.
    for (std::size_t k = 1; k < threads; ++k) others.push_back(std::async(std::launch::async, part, k));
    part(0);
    // Waits for each slice before `parts` is read, and passes on an exception thrown in it.
    for (auto& f : others) f.get();
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    result.reserve(total);
    // Joining by slice number, not by finishing time, restores document order.
    for (const auto& p : parts) result.insert(result.end(), p.begin(), p.end());
    return result;
}

// Measures width, not units: "  - [ ] x" gives 2 + 2 + 4 = 8, while a tab before "- a" gives 8 + 2
// = 10 although `hangingPrefix` returns only three units for it. A line without a bullet hangs at
// its indentation.
std::int64_t hangingColumns(std::u16string_view line) {
    const auto h = hanging(line);
    if (h.bullet == 0) return h.columns;
    return h.columns + static_cast<std::int64_t>(h.bullet) + (h.checkbox ? 4 : 0);
}

std::u16string hangingPrefix(std::u16string_view line) {
    const auto h = hanging(line);
    return std::u16string(line.substr(0, h.blanks + h.bullet + (h.checkbox ? 4 : 0)));
}

// A heading's prefix is its stars and one space, so "** Title" gives 3 units. "**bold**" has no
// space after its stars and, at the margin, no bullet either, so it adds nothing.
std::vector<TextRange> fixedPitchPrefixes(std::u16string_view text, TextRange range) {
    std::vector<TextRange> result;
    forEachLine(text, range, [&](TextRange line) {
        const auto l = slice(text, line);
        std::size_t stars = 0;
        while (stars < l.size() && l[stars] == u'*')
            ++stars;
        std::int64_t length = 0;
        if (stars > 0 && stars < l.size() && l[stars] == u' ')
            length = static_cast<std::int64_t>(stars + 1);
        else
            length = static_cast<std::int64_t>(hangingPrefix(l).size());
        if (length > 0) result.push_back({line.start, line.start + length});
    });
    return result;
}

std::vector<PrettyRun> prettyRuns(std::u16string_view text, TextRange range,
                                  std::optional<std::int64_t> revealedLine,
                                  const std::function<bool(std::int64_t)>& inBlock,
                                  const std::vector<TextRange>& scriptExclusions,
                                  bool subSuperscriptsNeedBraces) {
    std::vector<PrettyRun> result;
    const auto excluded = [&](std::int64_t offset) {
        return std::any_of(scriptExclusions.begin(), scriptExclusions.end(),
                           [&](const TextRange& r) { return r.contains(offset); });
    };
    forEachLine(text, range, [&](TextRange line) {
        // The caret line is shown as typed.
        if (line.start == revealedLine) return;
        // An empty `inBlock` means no line is skipped for being in a block; otherwise it is asked
        // once per line, with the line's start.
        if (inBlock && inBlock(line.start)) return;
        const auto l = slice(text, line);
        if (isCommentOrKeyword(l)) return;
        for (auto& run : PrettyEntities::runs(l, subSuperscriptsNeedBraces)) {
            if (const auto* script = std::get_if<PrettyEntities::ScriptRun>(&run)) {
                // Script offsets count from the line's start while the exclusions are document
                // offsets, hence the sum. Exclusions affect scripts alone; the other runs are kept
                // even inside them.
                if (script->body.empty() || excluded(line.start + script->body.start)) continue;
            }
            result.push_back({line.start, std::move(run)});
        }
    });
    return result;
}

// "# note" and an indented "#+TITLE:" match, but "#tag" does not and is still searched for pretty
// runs.
bool isCommentOrKeyword(std::u16string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    if (i >= line.size() || line[i] != u'#') return false;
    return i + 1 == line.size() || line[i + 1] == u' ' || line[i + 1] == u'+';
}

using Kind = StyleRole::Kind;

// A kind that is not listed counts as proportional, so a new fixed-pitch kind has to be added
// here.
bool isFixedPitch(const StyleRole& role) {
    switch (role.kind) {
    case Kind::syntax:
    case Kind::tags:
    case Kind::verbatim:
    case Kind::code:
    case Kind::timestamp:
    case Kind::inlineSource:
    case Kind::keyword:
    case Kind::metadata:
    case Kind::block:
    case Kind::blockDelimiter:
    case Kind::table:
    case Kind::rule:
        return true;
    default:
        return false;
    }
}

// Differs from the fixed-pitch list: bold, italic and links are here although they are
// proportional, while tables and timestamps are not.
bool excludesScripts(const StyleRole& role) {
    switch (role.kind) {
    case Kind::bold:
    case Kind::italic:
    case Kind::underline:
    case Kind::strikeThrough:
    case Kind::verbatim:
    case Kind::code:
    case Kind::link:
    case Kind::linkMarkup:
    case Kind::keyword:
        return true;
    default:
        return false;
    }
}

// Link markup hides whatever the options say; emphasis markers hide only when
// `hideEmphasisMarkers` is set.
bool hidesWithMarkup(const StyleRole& role, const EditingOptions& options) {
    if (role.kind == Kind::linkMarkup) return true;
    return role.kind == Kind::markup && options.hideEmphasisMarkers;
}

// Either flag alone makes this false: leading stars are skipped only when lines are not indented
// and stars are not hidden.
bool skipsLeadingStars(const StyleRole& role, bool indented, bool hideStars) {
    return role.kind == Kind::leadingStars && !indented && !hideStars;
}

} // namespace quivane::Presentation
