#include "OrgEditorQt/EditorText.h"

#include <algorithm>
#include <utility>

namespace quivane {

namespace {

bool isTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Whether any of n units is a terminator, with no early exit, so that the
// compiler tests a block of units at once.
bool anyTerminator(const char16_t* p, std::size_t n) {
    unsigned found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = p[i];
        found |= static_cast<unsigned>(c == u'\n') | static_cast<unsigned>(c == u'\r') |
                 static_cast<unsigned>(c == 0x85) | static_cast<unsigned>((c & 0xFFFE) == 0x2028);
    }
    return found != 0;
}

constexpr std::size_t stride = 32;

// The line of a huge paragraph is found a block at a time: a caret move in
// a line of tens of megabytes scans it in milliseconds.
std::int64_t startOfLine(std::u16string_view text, std::int64_t lo) {
    while (lo >= static_cast<std::int64_t>(stride) &&
           !anyTerminator(text.data() + lo - static_cast<std::int64_t>(stride), stride))
        lo -= static_cast<std::int64_t>(stride);
    while (lo > 0 && !isTerminator(text[static_cast<std::size_t>(lo - 1)])) --lo;
    return lo;
}

std::int64_t endOfLine(std::u16string_view text, std::int64_t hi) {
    const auto n = static_cast<std::int64_t>(text.size());
    while (hi + static_cast<std::int64_t>(stride) <= n && !anyTerminator(text.data() + hi, stride))
        hi += static_cast<std::int64_t>(stride);
    while (hi < n && !isTerminator(text[static_cast<std::size_t>(hi)])) ++hi;
    return hi;
}

// The same on the chunks: a run of units held together at a time, each
// scanned as a string.
std::int64_t startOfLine(const ChunkedText& text, std::int64_t lo) {
    while (lo > 0) {
        std::size_t chunkStart = 0;
        const std::u16string_view run = text.chunkAt(static_cast<std::size_t>(lo - 1), chunkStart);
        const std::int64_t found = startOfLine(run.substr(0, static_cast<std::size_t>(lo) - chunkStart),
                                               lo - static_cast<std::int64_t>(chunkStart));
        if (found > 0 || chunkStart == 0) return static_cast<std::int64_t>(chunkStart) + found;
        lo = static_cast<std::int64_t>(chunkStart);
    }
    return 0;
}

std::int64_t endOfLine(const ChunkedText& text, std::int64_t hi) {
    const auto n = static_cast<std::int64_t>(text.size());
    while (hi < n) {
        std::size_t chunkStart = 0;
        const std::u16string_view run = text.chunkAt(static_cast<std::size_t>(hi), chunkStart);
        const auto at = static_cast<std::int64_t>(chunkStart);
        const std::int64_t found = endOfLine(run, hi - at);
        if (found < static_cast<std::int64_t>(run.size())) return at + found;
        hi = at + static_cast<std::int64_t>(run.size());
    }
    return n;
}

char16_t unitAt(std::u16string_view text, std::int64_t at) { return text[static_cast<std::size_t>(at)]; }
char16_t unitAt(const ChunkedText& text, std::int64_t at) { return text.at(static_cast<std::size_t>(at)); }

// The two ends of lineRange apart, for `start` and `end` already clamped:
// the start depends on `start` alone, and the end on `end` and on whether
// the range is empty.
template <typename Text> std::int64_t lineStartIn(const Text& text, std::int64_t start) {
    auto n = static_cast<std::int64_t>(text.size());
    std::int64_t lo = startOfLine(text, start);
    // "\r\n" is one terminator: a start just after its "\r" is still inside it.
    if (lo > 0 && lo < n && unitAt(text, lo - 1) == u'\r' && unitAt(text, lo) == u'\n' &&
        lo == start) {
        lo = startOfLine(text, lo - 1);
    }
    return lo;
}

template <typename Text> std::int64_t lineEndIn(const Text& text, std::int64_t start, std::int64_t end) {
    auto n = static_cast<std::int64_t>(text.size());
    std::int64_t last = end > start ? end - 1 : start;
    std::int64_t hi = last;
    if (end > start && hi < n && isTerminator(unitAt(text, hi))) {
        // The range ends on a terminator: its line ends right after it.
        if (unitAt(text, hi) == u'\r' && hi + 1 < n && unitAt(text, hi + 1) == u'\n') ++hi;
        return hi + 1;
    }
    hi = endOfLine(text, hi);
    if (hi < n) {
        if (unitAt(text, hi) == u'\r' && hi + 1 < n && unitAt(text, hi + 1) == u'\n') ++hi;
        ++hi;
    }
    return hi;
}

template <typename Text>
TextRange lineRangeIn(const Text& text, std::int64_t start, std::int64_t end) {
    auto n = static_cast<std::int64_t>(text.size());
    start = std::clamp<std::int64_t>(start, 0, n);
    end = std::clamp<std::int64_t>(end, start, n);
    return {lineStartIn(text, start), lineEndIn(text, start, end)};
}

} // namespace

TextRange lineRange(std::u16string_view text, std::int64_t start, std::int64_t end) {
    return lineRangeIn(text, start, end);
}

TextRange lineRange(const ChunkedText& text, std::int64_t start, std::int64_t end) {
    return lineRangeIn(text, start, end);
}

namespace {

// Lines shorter than this are scanned as they come: remembering them would
// save nothing.
constexpr std::int64_t knownLineLeast = 4096;

bool hasTerminator(std::u16string_view s) {
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return isTerminator(c); });
}

bool hasTerminator(const ChunkedText& text, std::int64_t from, std::int64_t to) {
    while (from < to) {
        std::size_t chunkStart = 0;
        const std::u16string_view run = text.chunkAt(static_cast<std::size_t>(from), chunkStart);
        const auto skip = static_cast<std::size_t>(from) - chunkStart;
        const auto take = std::min<std::size_t>(run.size() - skip, static_cast<std::size_t>(to - from));
        if (hasTerminator(run.substr(skip, take))) return true;
        from += static_cast<std::int64_t>(take);
    }
    return false;
}

// The end of the units of a line that ends at `end` (after its
// terminator, if any), for a part of it from `from`.
std::int64_t bodyEnd(const ChunkedText& text, std::int64_t from, std::int64_t end) {
    std::int64_t body = end;
    if (body > from && isTerminator(text.at(static_cast<std::size_t>(body - 1)))) {
        --body;
        if (body > from && text.at(static_cast<std::size_t>(body)) == u'\n' &&
            text.at(static_cast<std::size_t>(body - 1)) == u'\r')
            --body;
    }
    return body;
}

} // namespace

bool EditorText::current(const KnownLine& known) const {
    return known.revision == document_.revision() && known.length == length();
}

void EditorText::remember(const KnownLine& known) const {
    for (const KnownLine& line : known_)
        if (line.line == known.line && current(line)) return;
    std::move_backward(known_.begin(), known_.end() - 1, known_.end());
    known_.front() = known;
}

TextRange EditorText::lineRange(std::int64_t start, std::int64_t end) const {
    const ChunkedText& text = content();
    const auto n = static_cast<std::int64_t>(text.size());
    start = std::clamp<std::int64_t>(start, 0, n);
    end = std::clamp<std::int64_t>(end, start, n);
    for (const KnownLine& known : known_) {
        if (!current(known)) continue;
        // Within the units of the known line, before its terminator, every
        // range has that line: its start is no terminator and no "\r\n" is
        // split there.
        if (known.line.start <= start && end <= known.bodyEnd) return known.line;
    }
    for (const KnownLine& known : known_) {
        if (!current(known)) continue;
        // A range from one known line into the body of another, later one
        // (the two parts of a line just broken) spans the lines between.
        for (const KnownLine& later : known_) {
            if (&later != &known && current(later) && known.line.end <= later.line.start &&
                known.line.start <= start && start <= known.bodyEnd && later.line.start < end &&
                end <= later.bodyEnd)
                return {known.line.start, later.line.end};
        }
    }
    for (const KnownLine& known : known_) {
        if (!current(known)) continue;
        // A range reaching out of the known line on one side only scans the
        // other side: a key on a short line next to a line of megabytes
        // styles a range that takes in part of that line.
        if (known.line.start <= start && start <= known.bodyEnd && end > known.bodyEnd)
            return {known.line.start, std::max(known.line.end, lineEndIn(text, start, end))};
        if (start < known.line.start && known.line.start < end && end <= known.bodyEnd)
            return {lineStartIn(text, start), known.line.end};
    }
    const TextRange line = quivane::lineRange(text, start, end);
    const std::int64_t body = bodyEnd(text, line.start, line.end);
    // Only a single line is remembered: a range across lines gives several.
    if (body - line.start >= knownLineLeast && end <= body && !hasTerminator(text, start, end))
        remember({line, body, document_.revision(), n});
    return line;
}

void EditorText::follow(KnownLines before, std::int64_t oldLength, std::int64_t start,
                        std::int64_t end, const std::u16string& text) {
    const ChunkedText& now = content();
    const std::int64_t delta = static_cast<std::int64_t>(text.size()) - (end - start);
    const std::int64_t revision = document_.revision();
    const std::int64_t n = length();
    const bool brings = hasTerminator(text);
    // Those given still held for the text before the edit.
    const auto valid = [&](const KnownLine& k) { return k.length == oldLength && k.revision >= 0; };
    // The line the edit is in first: its parts are the ones kept.
    const auto holds = [&](const KnownLine& k) { return valid(k) && k.line.start <= start && end <= k.bodyEnd; };
    std::stable_partition(before.begin(), before.end(), holds);
    KnownLines kept;
    std::size_t count = 0;
    const auto keep = [&](TextRange line, std::int64_t body) {
        if (body - line.start >= knownLineLeast && count < kept.size()) kept[count++] = {line, body, revision, n};
    };
    // Deleting the break between two known lines, one right after the
    // other, from inside the first one's units to inside the second one's,
    // makes one line of them.
    const KnownLine* joined[2] = {nullptr, nullptr};
    for (const KnownLine& first : before) {
        for (const KnownLine& second : before) {
            if (joined[0] || &first == &second || !valid(first) || !valid(second) || brings ||
                first.line.end != second.line.start || start < first.line.start || start > first.bodyEnd ||
                end < second.line.start || end > second.bodyEnd)
                continue;
            keep({first.line.start, second.line.end + delta}, second.bodyEnd + delta);
            joined[0] = &first;
            joined[1] = &second;
        }
    }
    for (const KnownLine& known : before) {
        if (!valid(known) || &known == joined[0] || &known == joined[1]) continue;
        if (known.line.start <= start && start <= end && end <= known.bodyEnd && !brings) {
            // An edit inside the known line's units that brings no
            // terminator keeps it one line.
            keep({known.line.start, known.line.end + delta}, known.bodyEnd + delta);
        } else if (known.line.start <= start && start <= end && end <= known.bodyEnd) {
            // One that brings terminators breaks it: its first part ends at
            // the first of them and its last starts after the last, unless a
            // "\n" at an end of the text meets a "\r" beside it.
            const auto inserted = static_cast<std::int64_t>(text.size());
            const auto at = [&](std::int64_t k) { return now.at(static_cast<std::size_t>(k)); };
            if ((text.front() == u'\n' && start > 0 && at(start - 1) == u'\r') ||
                (text.back() == u'\r' && start + inserted < n && at(start + inserted) == u'\n'))
                continue;
            std::int64_t f = 0;
            while (!isTerminator(text[static_cast<std::size_t>(f)])) ++f;
            const std::int64_t firstEnd =
                f + (text[static_cast<std::size_t>(f)] == u'\r' && f + 1 < inserted &&
                             text[static_cast<std::size_t>(f + 1)] == u'\n'
                         ? 2
                         : 1);
            std::int64_t g = inserted - 1;
            while (!isTerminator(text[static_cast<std::size_t>(g)])) --g;
            keep({known.line.start, start + firstEnd}, start + f);
            keep({start + g + 1, known.line.end + delta}, known.bodyEnd + delta);
        } else if (known.line.start <= start && start <= known.bodyEnd && end > known.bodyEnd && !brings) {
            // One from inside its units over its terminator (a BackSpace at
            // the start of a short line after it) makes it one line with the
            // rest of the line the edit ends in: only that rest is scanned,
            // unless a "\r" before the edit now meets a "\n" after it.
            const std::int64_t from = start + static_cast<std::int64_t>(text.size());
            if (from < n && now.at(static_cast<std::size_t>(from)) == u'\n' && start > 0 &&
                now.at(static_cast<std::size_t>(start - 1)) == u'\r')
                continue;
            const std::int64_t lineEnd = lineEndIn(now, from, from);
            keep({known.line.start, lineEnd}, bodyEnd(now, from, lineEnd));
        } else if (start < known.line.start && known.line.start <= end && end <= known.bodyEnd && !brings) {
            // And one from a line before over the terminator before it into
            // its units (a BackSpace at its start): only the line the edit
            // starts in is scanned, back to its start.
            keep({lineStartIn(now, start), known.line.end + delta}, known.bodyEnd + delta);
        } else if (known.bodyEnd < known.line.end && start >= known.line.end &&
                   now.at(static_cast<std::size_t>(known.line.end - 1)) != u'\r') {
            // An edit wholly on the lines after it leaves the known line as
            // it was (keys typed on a short line below a line of megabytes
            // do not scan that line again), unless it ends in a lone "\r"
            // that a "\n" typed right after it would join.
            keep(known.line, known.bodyEnd);
        } else if (end < known.line.start) {
            // One wholly before it, short of the terminator that ends the
            // line before, moves it by the change of length.
            keep({known.line.start + delta, known.line.end + delta}, known.bodyEnd + delta);
        }
    }
    known_ = kept;
}

EditorText::EditorText(DocumentState& document) : document_(document) { reload(); }

EditorText::EditorText(DocumentState& document, LineIndex lines, AttributeStore attributes)
    : document_(document), lines_(std::move(lines)), attributes_(std::move(attributes)) {}

void EditorText::reload() {
    known_ = {};
    lines_.rebuild(document_.content());
    attributes_.reset(lines_.count());
    undo_.removeAllActions();
}

void EditorText::reload(std::u16string_view before, const std::vector<TextEdit>& edits) {
    known_ = {};
    lines_.rebuild(document_.content());
    attributes_.reset(lines_.count());
    // Taken as applied from the last to the first, each edit's offsets are
    // those of the text as it found them; undo replays them the other way.
    std::vector<UndoManager::Change> step;
    step.reserve(edits.size());
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        const auto start = static_cast<std::size_t>(it->range.start);
        const auto length = static_cast<std::size_t>(it->range.end - it->range.start);
        step.push_back({it->range.start, std::u16string(before.substr(start, length)), it->replacement});
    }
    undo_.recordStep(std::move(step));
}

void EditorText::replace(std::int64_t start, std::int64_t end, const std::u16string& text, bool typing) {
    std::u16string old = document_.content().substr(static_cast<std::size_t>(std::clamp<std::int64_t>(start, 0, length())),
                                                 static_cast<std::size_t>(std::max<std::int64_t>(end - start, 0)));
    // Throws before anything here has changed.
    KnownLines known = std::exchange(known_, {});
    for (KnownLine& line : known)
        if (!current(line)) line = {};
    const std::int64_t oldLength = length();
    document_.apply({TextEdit{{start, end}, text}}, document_.revision());
    follow(known, oldLength, start, end, text);
    std::int64_t firstLine = lines_.line(start);
    std::int64_t lastLine = lines_.line(end);
    std::vector<std::int64_t> oldStarts;
    oldStarts.reserve(static_cast<std::size_t>(lastLine - firstLine + 1));
    for (std::int64_t line = firstLine; line <= lastLine; ++line) oldStarts.push_back(lines_.start(line));
    lines_.replace(start, end, text);
    attributes_.replace(firstLine, oldStarts, lines_, start, end, static_cast<std::int64_t>(text.size()));
    undo_.record({start, std::move(old), text}, typing);
}

} // namespace quivane
