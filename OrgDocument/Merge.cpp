#include "OrgDocument/Merge.h"

#include <cstdint>
#include <functional>

#include "OrgCore/Syntax/LineDiff.h"

namespace quivane {

namespace {

using Lines = std::vector<std::u16string>;
using Ids = std::vector<std::int64_t>;

struct Hunk {
    std::int64_t from = 0, to = 0; // line indices [from, to)
};

bool sameLines(const Ids& x, Hunk hx, const Ids& y, Hunk hy) {
    if (hx.to - hx.from != hy.to - hy.from) return false;
    for (std::int64_t k = 0; k < hx.to - hx.from; ++k)
        if (x[static_cast<std::size_t>(hx.from + k)] != y[static_cast<std::size_t>(hy.from + k)]) return false;
    return true;
}

std::u16string joined(const Lines& lines, Hunk h) {
    std::u16string out;
    for (std::int64_t k = h.from; k < h.to; ++k) out += lines[static_cast<std::size_t>(k)];
    return out;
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

// The three-way walk shared by the merge and the marker merge. `resolved`
// receives what goes to the output for a hunk that is no conflict (and each
// anchor line); `conflicting` is called for each conflicting hunk.
struct ThreeWay {
    Lines base, ours, theirs;
    Ids b, o, t;

    ThreeWay(std::u16string_view baseText, std::u16string_view oursText, std::u16string_view theirsText)
        : base(textLines(baseText)), ours(textLines(oursText)), theirs(textLines(theirsText)) {
        LineIDs table;
        b = table.encode(base);
        o = table.encode(ours);
        t = table.encode(theirs);
    }

    void walk(const std::function<void(std::u16string_view)>& emit,
              const std::function<void(Hunk, Hunk, Hunk)>& conflicting) const {
        std::vector<std::int64_t> oursMatch(base.size(), -1), theirsMatch(base.size(), -1);
        for (const auto& [i, j] : matchingLines(b, o)) oursMatch[static_cast<std::size_t>(i)] = j;
        for (const auto& [i, j] : matchingLines(b, t)) theirsMatch[static_cast<std::size_t>(i)] = j;

        auto resolve = [&](Hunk hb, Hunk ho, Hunk ht) {
            if (sameLines(b, hb, o, ho)) {
                for (std::int64_t k = ht.from; k < ht.to; ++k) emit(theirs[static_cast<std::size_t>(k)]);
            } else if (sameLines(b, hb, t, ht) || sameLines(o, ho, t, ht)) {
                for (std::int64_t k = ho.from; k < ho.to; ++k) emit(ours[static_cast<std::size_t>(k)]);
            } else {
                conflicting(hb, ho, ht);
            }
        };

        std::int64_t bi = 0, oi = 0, ti = 0;
        const auto n = static_cast<std::int64_t>(base.size());
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t p = oursMatch[static_cast<std::size_t>(i)];
            const std::int64_t q = theirsMatch[static_cast<std::size_t>(i)];
            if (p < 0 || q < 0 || p < oi || q < ti) continue;
            resolve({bi, i}, {oi, p}, {ti, q});
            emit(base[static_cast<std::size_t>(i)]);
            bi = i + 1;
            oi = p + 1;
            ti = q + 1;
        }
        resolve({bi, n}, {oi, static_cast<std::int64_t>(ours.size())}, {ti, static_cast<std::int64_t>(theirs.size())});
    }
};

} // namespace

MergeResult threeWayMerge(std::u16string_view base, std::u16string_view ours, std::u16string_view theirs) {
    const ThreeWay w(base, ours, theirs);
    std::u16string out;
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
