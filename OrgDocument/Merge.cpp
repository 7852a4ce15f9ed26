#include "OrgDocument/Merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "OrgCore/Syntax/LineDiff.h"

namespace quivane {

namespace {

using Lines = std::vector<std::u16string>;
using Ids = std::vector<std::int64_t>;
using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct Hunk {
    std::int64_t from = 0, to = 0; // line indices [from, to)
};

// A text's lines as `textLines` splits them, held as offsets into the text:
// a merge of a large file touches most lines only to see they are the same,
// and copying each one would cost more than the merge.
struct LineSpans {
    std::u16string_view text;
    std::vector<std::size_t> starts; // of each line, then the text's end

    explicit LineSpans(std::u16string_view t) : text(t) {
        starts.reserve(text.size() / 32 + 2);
        if (!text.empty()) starts.push_back(0);
        const char16_t* data = text.data();
        const std::size_t n = text.size();
        std::size_t at = 0;
        // Four units at a time: most words of a text hold no line feed.
        constexpr std::uint64_t ones = 0x0001000100010001, highs = 0x8000800080008000,
                                feeds = 0x000A000A000A000A;
        for (; at + 4 <= n; at += 4) {
            std::uint64_t word;
            std::memcpy(&word, data + at, sizeof word);
            const std::uint64_t x = word ^ feeds;
            if (((x - ones) & ~x & highs) == 0) continue;
            for (std::size_t k = at; k < at + 4; ++k)
                if (data[k] == u'\n' && k + 1 < n) starts.push_back(k + 1);
        }
        for (; at < n; ++at)
            if (data[at] == u'\n' && at + 1 < n) starts.push_back(at + 1);
        starts.push_back(n);
    }

    std::int64_t size() const { return static_cast<std::int64_t>(starts.size()) - 1; }
    std::u16string_view line(std::int64_t i) const {
        const auto k = static_cast<std::size_t>(i);
        return text.substr(starts[k], starts[k + 1] - starts[k]);
    }
};

// How many units two texts share at their start, compared in blocks with
// memcmp (which is vectorised) before the unit that differs is looked for.
std::size_t sharedPrefix(std::u16string_view x, std::u16string_view y) {
    constexpr std::size_t block = 512;
    const std::size_t n = std::min(x.size(), y.size());
    std::size_t p = 0;
    while (p + block <= n && std::memcmp(x.data() + p, y.data() + p, block * sizeof(char16_t)) == 0)
        p += block;
    while (p < n && x[p] == y[p])
        ++p;
    return p;
}

// The same at their ends, at most the shorter length.
std::size_t sharedSuffix(std::u16string_view x, std::u16string_view y) {
    constexpr std::size_t block = 512;
    const std::size_t n = std::min(x.size(), y.size());
    const char16_t* xe = x.data() + x.size();
    const char16_t* ye = y.data() + y.size();
    std::size_t s = 0;
    while (s + block <= n && std::memcmp(xe - s - block, ye - s - block, block * sizeof(char16_t)) == 0)
        s += block;
    while (s < n && xe[-1 - static_cast<std::ptrdiff_t>(s)] == ye[-1 - static_cast<std::ptrdiff_t>(s)])
        ++s;
    return s;
}

// The pairs `matchingLines` gives for the ids of two texts' lines (their
// common prefix, the shortest edit script of the middle, their common
// suffix), found without an id for every line. The prefix and suffix are
// counted the way `matchingLines` counts them, a line at a time, but the
// lines wholly inside the units the texts share at either end are skipped
// first: those are equal without a look. Only the middle's lines get ids,
// and the edit script depends only on which of its lines are equal, so it
// comes out the same.
Pairs matchedLines(const LineSpans& x, const LineSpans& y) {
    const std::int64_t n = x.size(), m = y.size();
    // Lines of x that end with a line feed within the shared start are, at
    // the same index, lines of y.
    const std::size_t head = sharedPrefix(x.text, y.text);
    auto p = static_cast<std::int64_t>(std::upper_bound(x.starts.begin() + 1, x.starts.end(), head) -
                                       (x.starts.begin() + 1));
    if (p > 0 && x.starts[static_cast<std::size_t>(p)] == x.text.size() && x.text.back() != u'\n') --p;
    while (p < n && p < m && x.line(p) == y.line(p))
        ++p;

    std::int64_t s = 0;
    if (p < n) {
        // Lines of x that start after a line feed within the shared end
        // are, as many from the end, lines of y.
        const std::size_t from = x.text.size() - sharedSuffix(x.text, y.text);
        const auto firstAfter =
            std::upper_bound(x.starts.begin(), x.starts.begin() + static_cast<std::ptrdiff_t>(n), from);
        s = std::min({n - static_cast<std::int64_t>(firstAfter - x.starts.begin()), n - p, m - p});
        while (s < n - p && s < m - p && x.line(n - 1 - s) == y.line(m - 1 - s))
            ++s;
    }

    std::unordered_map<std::u16string_view, std::int64_t> table;
    auto ids = [&](const LineSpans& t, std::int64_t from, std::int64_t to) {
        Ids out;
        out.reserve(static_cast<std::size_t>(to - from));
        for (std::int64_t k = from; k < to; ++k)
            out.push_back(
                table.try_emplace(t.line(k), static_cast<std::int64_t>(table.size())).first->second);
        return out;
    };
    const Ids a = ids(x, p, n - s);
    const Ids b = ids(y, p, m - s);

    Pairs out;
    for (std::int64_t k = 0; k < p; ++k)
        out.emplace_back(k, k);
    for (const auto& [i, j] : matchingLines(a, b))
        out.emplace_back(p + i, p + j);
    for (std::int64_t k = 0; k < s; ++k)
        out.emplace_back(n - s + k, m - s + k);
    return out;
}

bool sameLines(const LineSpans& x, Hunk hx, const LineSpans& y, Hunk hy) {
    if (hx.to - hx.from != hy.to - hy.from) return false;
    for (std::int64_t k = 0; k < hx.to - hx.from; ++k)
        if (x.line(hx.from + k) != y.line(hy.from + k)) return false;
    return true;
}

std::u16string_view linesOf(const LineSpans& t, Hunk h) {
    const auto from = t.starts[static_cast<std::size_t>(h.from)];
    return t.text.substr(from, t.starts[static_cast<std::size_t>(h.to)] - from);
}

std::u16string joined(const LineSpans& t, Hunk h) {
    return std::u16string(linesOf(t, h));
}

// A side of a conflict block: its text, ended by a line feed when not empty.
void appendSide(std::u16string& out, std::u16string_view side) {
    out += side;
    if (!side.empty() && side.back() != u'\n') out += u'\n';
}

std::u16string conflictBlock(std::u16string_view ours, std::u16string_view theirs, std::u16string_view oursLabel,
                             std::u16string_view theirsLabel) {
    std::u16string out = u"<<<<<<< ";
    out += oursLabel;
    out += u'\n';
    appendSide(out, ours);
    out += u"=======\n";
    appendSide(out, theirs);
    out += u">>>>>>> ";
    out += theirsLabel;
    out += u'\n';
    return out;
}

// The three-way walk shared by the merge and the marker merge. `emit`
// receives what goes to the output for a hunk that is no conflict (and each
// anchor line); `conflicting` is called for each conflicting hunk.
struct ThreeWay {
    LineSpans base, ours, theirs;

    ThreeWay(std::u16string_view baseText, std::u16string_view oursText, std::u16string_view theirsText)
        : base(baseText), ours(oursText), theirs(theirsText) {}

    void walk(const std::function<void(std::u16string_view)>& emit,
              const std::function<void(Hunk, Hunk, Hunk)>& conflicting) const {
        // Lines that follow one another in one text go out as one piece:
        // most of a merge is long runs of lines no one changed.
        std::u16string_view run;
        auto out = [&](std::u16string_view piece) {
            if (piece.empty()) return;
            if (!run.empty() && piece.data() == run.data() + run.size()) {
                run = std::u16string_view(run.data(), run.size() + piece.size());
                return;
            }
            if (!run.empty()) emit(run);
            run = piece;
        };
        auto flush = [&] {
            if (!run.empty()) emit(run);
            run = {};
        };

        std::vector<std::int64_t> oursMatch(static_cast<std::size_t>(base.size()), -1),
            theirsMatch(static_cast<std::size_t>(base.size()), -1);
        for (const auto& [i, j] : matchedLines(base, ours))
            oursMatch[static_cast<std::size_t>(i)] = j;
        for (const auto& [i, j] : matchedLines(base, theirs))
            theirsMatch[static_cast<std::size_t>(i)] = j;

        auto resolve = [&](Hunk hb, Hunk ho, Hunk ht) {
            if (sameLines(base, hb, ours, ho)) {
                out(linesOf(theirs, ht));
            } else if (sameLines(base, hb, theirs, ht) || sameLines(ours, ho, theirs, ht)) {
                out(linesOf(ours, ho));
            } else {
                flush();
                conflicting(hb, ho, ht);
            }
        };

        std::int64_t bi = 0, oi = 0, ti = 0;
        const std::int64_t n = base.size();
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t p = oursMatch[static_cast<std::size_t>(i)];
            const std::int64_t q = theirsMatch[static_cast<std::size_t>(i)];
            if (p < 0 || q < 0 || p < oi || q < ti) continue;
            resolve({bi, i}, {oi, p}, {ti, q});
            out(base.line(i));
            bi = i + 1;
            oi = p + 1;
            ti = q + 1;
        }
        resolve({bi, n}, {oi, ours.size()}, {ti, theirs.size()});
        flush();
    }
};

} // namespace

MergeResult threeWayMerge(std::u16string_view base, std::u16string_view ours, std::u16string_view theirs) {
    const ThreeWay w(base, ours, theirs);
    std::u16string out;
    out.reserve(ours.size() + theirs.size() - std::min(base.size(), theirs.size()));
    std::vector<MergeConflict> conflicts;
    w.walk([&](std::u16string_view line) { out += line; },
           [&](Hunk hb, Hunk ho, Hunk ht) {
               conflicts.push_back({joined(w.base, hb), joined(w.ours, ho), joined(w.theirs, ht)});
           });
    if (conflicts.empty()) return MergeResult::merged(std::move(out));
    return MergeResult::conflict(std::move(conflicts));
}

std::u16string mergeWithMarkers(const std::optional<std::u16string>& base, std::u16string_view ours,
                                std::u16string_view theirs, std::u16string_view oursLabel,
                                std::u16string_view theirsLabel) {
    std::u16string out;
    if (base) {
        const ThreeWay w(*base, ours, theirs);
        w.walk([&](std::u16string_view line) { out += line; },
               [&](Hunk, Hunk ho, Hunk ht) {
                   out += conflictBlock(joined(w.ours, ho), joined(w.theirs, ht), oursLabel, theirsLabel);
               });
        return out;
    }
    std::u16string oursBuffer, theirsBuffer;
    auto flush = [&] {
        if (oursBuffer.empty() && theirsBuffer.empty()) return;
        out += conflictBlock(oursBuffer, theirsBuffer, oursLabel, theirsLabel);
        oursBuffer.clear();
        theirsBuffer.clear();
    };
    for (const auto& line : lineDiff(ours, theirs)) {
        switch (line.kind) {
        case DiffLine::Kind::removed: oursBuffer += line.text; break;
        case DiffLine::Kind::added: theirsBuffer += line.text; break;
        case DiffLine::Kind::same:
            flush();
            out += line.text;
            break;
        }
    }
    flush();
    return out;
}

std::vector<DiffLine> lineDiff(std::u16string_view oldText, std::u16string_view newText) {
    const Lines oldLines = textLines(oldText);
    const Lines newLines = textLines(newText);
    LineIDs table;
    const Ids a = table.encode(oldLines);
    const Ids b = table.encode(newLines);
    auto pairs = matchingLines(a, b);
    const auto endMark = std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(oldLines.size()),
                                                               static_cast<std::int64_t>(newLines.size()));
    pairs.push_back(endMark);
    std::vector<DiffLine> out;
    std::int64_t x0 = 0, y0 = 0;
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        const auto [x, y] = pairs[n];
        for (std::int64_t k = x0; k < x; ++k) out.push_back({DiffLine::Kind::removed, oldLines[static_cast<std::size_t>(k)]});
        for (std::int64_t k = y0; k < y; ++k) out.push_back({DiffLine::Kind::added, newLines[static_cast<std::size_t>(k)]});
        if (n + 1 < pairs.size()) out.push_back({DiffLine::Kind::same, oldLines[static_cast<std::size_t>(x)]});
        x0 = x + 1;
        y0 = y + 1;
    }
    return out;
}

} // namespace quivane
