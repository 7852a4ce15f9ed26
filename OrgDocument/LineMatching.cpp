/*
 * Computes which lines two texts share and turns the rest into text edits. Text is split into
 * lines, each line becomes a small integer, and matching then compares integers instead of
 * strings. The common start and end are paired directly, so the edit script search runs only on
 * the middle between them. Pairs come out in rising order on both sides, and the edits are built
 * from the gaps between them.
 */
#include "OrgDocument/LineMatching.h"

#include <algorithm>

namespace quivane::docline {

namespace {

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Greedy forward shortest edit script; past the budget the middle is taken as
// wholly changed.
Pairs middlePairs(const std::int64_t* a, std::int64_t n, const std::int64_t* b, std::int64_t m) {
    if (n == 0 || m == 0) return {};
    const std::int64_t max = n + m;
    // Each round stores a copy of `v`, so the cap on rounds also bounds memory. With 10000 middle
    // lines in total, 20000000 / 20003 allows 999 edits.
    std::int64_t budget = std::max<std::int64_t>(1, 20'000'000 / (2 * max + 3));
    budget = std::min(budget, max);
    const std::int64_t off = budget + 1;
    std::vector<std::int64_t> v(static_cast<std::size_t>(2 * off + 1), 0);
    std::vector<std::vector<std::int64_t>> trace;
    auto V = [&](std::int64_t k) -> std::int64_t& { return v[static_cast<std::size_t>(k + off)]; };
    for (std::int64_t d = 0; d <= budget; ++d) {
        // Saved before round d writes anything, because the walk back needs the values this round
        // read.
        trace.push_back(v);
        for (std::int64_t k = -d; k <= d; k += 2) {
            // `V(k)` is the furthest x on diagonal k = x - y. Coming from k + 1 takes a line of
            // `b` and keeps x; coming from k - 1 skips a line of `a`.
            std::int64_t x = (k == -d || (k != d && V(k - 1) < V(k + 1))) ? V(k + 1) : V(k - 1) + 1;
            std::int64_t y = x - k;
            while (x < n && y < m && a[x] == b[y]) ++x, ++y;
            V(k) = x;
            if (x >= n && y >= m) {
                Pairs out;
                x = n;
                y = m;
                for (std::int64_t e = d; e >= 0; --e) {
                    const auto& w = trace[static_cast<std::size_t>(e)];
                    auto W = [&](std::int64_t kk) { return w[static_cast<std::size_t>(kk + off)]; };
                    const std::int64_t kk = x - y;
                    // Must repeat the forward choice exactly, ties included, or the walk back
                    // leaves the path that was found.
                    const std::int64_t prev = (kk == -e || (kk != e && W(kk - 1) < W(kk + 1))) ? kk + 1 : kk - 1;
                    const std::int64_t px = e == 0 ? 0 : W(prev);
                    const std::int64_t py = e == 0 ? 0 : px - prev;
                    while (x > px && y > py) {
                        out.emplace_back(x - 1, y - 1);
                        --x, --y;
                    }
                    x = px;
                    y = py;
                }
                std::reverse(out.begin(), out.end());
                return out;
            }
        }
    }
    return {};
}

} // namespace

std::vector<std::u16string> textLines(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find(u'\n', start);
        // A line keeps its line feed, so "a\nb" gives "a\n" and "b", and a final line feed adds no
        // empty line.
        const std::size_t end = lf == std::u16string_view::npos ? text.size() : lf + 1;
        out.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

std::vector<std::int64_t> LineIDs::encode(const std::vector<std::u16string>& lines) {
    std::vector<std::int64_t> out;
    out.reserve(lines.size());
    // A known line keeps its id and a new one gets the next number. Ids are comparable only when
    // they come from the same `LineIDs`.
    for (const auto& l : lines) out.push_back(ids.try_emplace(l, static_cast<std::int64_t>(ids.size())).first->second);
    return out;
}

Pairs matchingLines(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    const auto n = static_cast<std::int64_t>(a.size());
    const auto m = static_cast<std::int64_t>(b.size());
    std::int64_t p = 0;
    while (p < n && p < m && a[static_cast<std::size_t>(p)] == b[static_cast<std::size_t>(p)]) ++p;
    // Stopping at n - p and m - p keeps a line from being paired twice: for {1, 1} and {1} the
    // prefix takes the one match.
    std::int64_t s = 0;
    while (s < n - p && s < m - p && a[static_cast<std::size_t>(n - 1 - s)] == b[static_cast<std::size_t>(m - 1 - s)]) ++s;
    Pairs out;
    for (std::int64_t k = 0; k < p; ++k) out.emplace_back(k, k);
    for (const auto& [x, y] : middlePairs(a.data() + p, n - p - s, b.data() + p, m - p - s)) out.emplace_back(p + x, p + y);
    for (std::int64_t j = 0; j < s; ++j) out.emplace_back(n - s + j, m - s + j);
    return out;
}

std::vector<TextEdit> lineEdits(std::u16string_view from, std::u16string_view to) {
    if (from == to) return {};
    const auto oldLines = textLines(from);
    const auto newLines = textLines(to);
    LineIDs table;
    auto pairs = matchingLines(table.encode(oldLines), table.encode(newLines));
    // An end pair past both texts, so that changes after the last match also form a gap.
    pairs.emplace_back(static_cast<std::int64_t>(oldLines.size()), static_cast<std::int64_t>(newLines.size()));
    std::vector<std::int64_t> starts{0};
    for (const auto& l : oldLines) starts.push_back(starts.back() + static_cast<std::int64_t>(l.size()));
    std::vector<TextEdit> out;
    std::int64_t i = 0, j = 0;
    for (const auto& [x, y] : pairs) {
        // For "a\nb\nc\n" to "a\nX\nc\n", pair (2, 2) arrives with i = j = 1 and replaces units 2
        // to 4 with "X\n". An insertion has an empty range, a deletion an empty string.
        if (i < x || j < y) {
            std::u16string r;
            for (std::int64_t k = j; k < y; ++k) r += newLines[static_cast<std::size_t>(k)];
            out.push_back(TextEdit{{starts[static_cast<std::size_t>(i)], starts[static_cast<std::size_t>(x)]}, std::move(r)});
        }
        i = x + 1;
        j = y + 1;
    }
    return out;
}

} // namespace quivane::docline
