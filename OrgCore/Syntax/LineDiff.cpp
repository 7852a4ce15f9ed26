#include "OrgCore/Syntax/LineDiff.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quivane {

namespace {

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The shortest edit script of Myers (1986), greedy and forward, with the trace
// of furthest-reaching points kept for the backtrack. Past the step budget the
// middle counts as wholly changed (no pairs), so that a diff of two large and
// unrelated texts costs bounded time and memory.
Pairs myers(const std::int64_t* a, std::int64_t n, const std::int64_t* b, std::int64_t m) {
    if (n == 0 || m == 0) return {};
    const std::int64_t max = n + m;
    const std::int64_t width = 2 * max + 3;
    std::int64_t budget = 20'000'000 / width;
    if (budget == 0) budget = 1;
    if (budget > max) budget = max;

    // Diagonals beyond ±(budget + 1) are never read, so V and each saved copy
    // only hold that window: copy d holds diagonals -(d + 1) .. d + 1, which
    // are all the backtrack reads from it.
    const std::int64_t reach = budget + 1;
    std::vector<std::int64_t> v(static_cast<std::size_t>(2 * reach + 1), 0);
    auto at = [&](std::int64_t k) -> std::int64_t& { return v[static_cast<std::size_t>(k + reach)]; };
    std::vector<std::vector<std::int64_t>> trace;

    for (std::int64_t d = 0;; ++d) {
        trace.emplace_back(v.begin() + (reach - d - 1), v.begin() + (reach + d + 2));
        for (std::int64_t k = -d; k <= d; k += 2) {
            std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            std::int64_t y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x >= n && y >= m) {
                Pairs out;
                x = n;
                y = m;
                for (std::int64_t e = d; e >= 0; --e) {
                    const auto& w = trace[static_cast<std::size_t>(e)];
                    auto saved = [&](std::int64_t kk) { return w[static_cast<std::size_t>(kk + e + 1)]; };
                    const std::int64_t kk = x - y;
                    const std::int64_t prev = (kk == -e || (kk != e && saved(kk - 1) < saved(kk + 1))) ? kk + 1 : kk - 1;
                    const std::int64_t px = saved(prev);
                    const std::int64_t py = px - prev;
                    while (x > px && y > py) {
                        out.emplace_back(x - 1, y - 1);
                        --x;
                        --y;
                    }
                    if (e > 0) {
                        x = px;
                        y = py;
                    }
                }
                std::reverse(out.begin(), out.end());
                return out;
            }
        }
        if (d == budget) return {};
    }
}

Pairs matchIds(const std::int64_t* a, std::int64_t n, const std::int64_t* b, std::int64_t m) {
    std::int64_t p = 0;
    while (p < n && p < m && a[p] == b[p]) ++p;
    std::int64_t s = 0;
    if (p < n)
        while (s < n - p && s < m - p && a[n - 1 - s] == b[m - 1 - s]) ++s;
    Pairs out;
    for (std::int64_t k = 0; k < p; ++k) out.emplace_back(k, k);
    for (const auto& [x, y] : myers(a + p, n - p - s, b + p, m - p - s)) out.emplace_back(p + x, p + y);
    for (std::int64_t j = 0; j < s; ++j) out.emplace_back(n - s + j, m - s + j);
    return out;
}

bool isLineTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The start of the line that holds `p`, where a line ends after a line feed,
// a carriage return, a CR LF pair, U+0085, U+2028 or U+2029.
std::size_t terminatedLineStart(std::u16string_view t, std::size_t p) {
    std::size_t s = p;
    // A position between the CR and LF of a pair lies in the line the pair ends.
    if (s > 0 && s < t.size() && t[s - 1] == u'\r' && t[s] == u'\n') --s;
    while (s > 0 && !isLineTerminator(t[s - 1])) --s;
    return s;
}

// The end of the line that holds `p`, its terminator included.
std::size_t terminatedLineEnd(std::u16string_view t, std::size_t p) {
    std::size_t e = p;
    while (e < t.size() && !isLineTerminator(t[e])) ++e;
    if (e >= t.size()) return t.size();
    if (t[e] == u'\r' && e + 1 < t.size() && t[e + 1] == u'\n') return e + 2;
    return e + 1;
}

// The length of the common prefix of two arrays of n units, compared in
// blocks with memcmp (which is vectorised) before the unit that differs is
// looked for.
std::size_t commonPrefix(const char16_t* a, const char16_t* b, std::size_t n) {
    constexpr std::size_t block = 512;
    std::size_t p = 0;
    while (p + block <= n && std::memcmp(a + p, b + p, block * sizeof(char16_t)) == 0) p += block;
    while (p < n && a[p] == b[p]) ++p;
    return p;
}

// The length of the common suffix of two arrays, at most the shorter length.
std::size_t commonSuffix(const char16_t* a, std::size_t na, const char16_t* b, std::size_t nb) {
    constexpr std::size_t block = 512;
    const std::size_t limit = std::min(na, nb);
    std::size_t s = 0;
    while (s + block <= limit &&
           std::memcmp(a + na - s - block, b + nb - s - block, block * sizeof(char16_t)) == 0)
        s += block;
    while (s < limit && a[na - 1 - s] == b[nb - 1 - s]) ++s;
    return s;
}

} // namespace

std::vector<std::u16string> textLines(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find(u'\n', start);
        const std::size_t end = lf == std::u16string_view::npos ? text.size() : lf + 1;
        out.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

std::vector<std::int64_t> LineIDs::encode(const std::vector<std::u16string>& lines) {
    std::vector<std::int64_t> out;
    out.reserve(lines.size());
    for (const auto& l : lines) {
        auto [it, added] = ids.try_emplace(l, static_cast<std::int64_t>(ids.size()));
        out.push_back(it->second);
    }
    return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> matchingLines(const std::vector<std::int64_t>& a,
                                                                 const std::vector<std::int64_t>& b) {
    return matchIds(a.data(), static_cast<std::int64_t>(a.size()), b.data(), static_cast<std::int64_t>(b.size()));
}

std::vector<TextEdit> lineEdits(std::u16string_view from, std::u16string_view to) {
    // The lines of the common prefix and suffix are matched one to one by the
    // line diff; cut them off as text first, so that a small change in a large
    // file splits and hashes only the lines around it. The prefix ends after
    // its last line feed; the suffix may not overlap it and starts where both
    // texts are at a line start.
    const std::size_t shorter = std::min(from.size(), to.size());
    const std::size_t firstDiff = commonPrefix(from.data(), to.data(), shorter);
    if (firstDiff == from.size() && firstDiff == to.size()) return {};
    std::size_t head = firstDiff;
    while (head > 0 && from[head - 1] != u'\n') --head;
    // Common units at the ends, after `head` in both.
    std::size_t tail = commonSuffix(from.data() + head, from.size() - head, to.data() + head, to.size() - head);
    auto lineStartIn = [](std::u16string_view t, std::size_t p) { return p == 0 || t[p - 1] == u'\n'; };
    while (tail > 0 && !(lineStartIn(from, from.size() - tail) && lineStartIn(to, to.size() - tail))) --tail;

    const std::u16string_view oldMiddle = from.substr(head, from.size() - tail - head);
    const std::u16string_view newMiddle = to.substr(head, to.size() - tail - head);
    const auto oldLines = textLines(oldMiddle);
    const auto newLines = textLines(newMiddle);
    LineIDs table;
    const auto a = table.encode(oldLines);
    const auto b = table.encode(newLines);
    auto pairs = matchingLines(a, b);
    pairs.emplace_back(static_cast<std::int64_t>(oldLines.size()), static_cast<std::int64_t>(newLines.size()));

    std::vector<std::int64_t> starts;
    starts.reserve(oldLines.size() + 1);
    std::int64_t offset = static_cast<std::int64_t>(head);
    for (const auto& l : oldLines) {
        starts.push_back(offset);
        offset += static_cast<std::int64_t>(l.size());
    }
    starts.push_back(offset);

    std::vector<TextEdit> out;
    std::int64_t i = 0, j = 0;
    for (const auto& [x, y] : pairs) {
        if (i < x || j < y) {
            std::u16string replacement;
            for (std::int64_t k = j; k < y; ++k) replacement += newLines[static_cast<std::size_t>(k)];
            out.push_back(TextEdit{{starts[static_cast<std::size_t>(i)], starts[static_cast<std::size_t>(x)]},
                                   std::move(replacement)});
        }
        i = x + 1;
        j = y + 1;
    }
    return out;
}

std::vector<TextEdit> splitByLines(const TextEdit& edit, std::u16string_view text) {
    const auto length = static_cast<std::int64_t>(text.size());
    if (edit.range.start < 0 || edit.range.start > edit.range.end || edit.range.end > length)
        throw std::out_of_range("A text edit reaches outside the text.");
    const auto lower = static_cast<std::size_t>(edit.range.start);
    const auto upper = static_cast<std::size_t>(edit.range.end);
    const std::size_t spanStart = terminatedLineStart(text, lower);
    std::size_t spanEnd;
    if (upper >= text.size() || (upper > 0 && text[upper - 1] == u'\n'))
        spanEnd = upper;
    else
        spanEnd = terminatedLineEnd(text, upper);
    const std::u16string_view oldSpan = text.substr(spanStart, spanEnd - spanStart);
    if (std::count(oldSpan.begin(), oldSpan.end(), u'\n') < 2) return {edit};

    std::u16string newSpan(text.substr(spanStart, lower - spanStart));
    newSpan += edit.replacement;
    newSpan += text.substr(upper, spanEnd - upper);
    auto edits = lineEdits(oldSpan, newSpan);
    if (edits.empty()) return {edit};
    for (auto& e : edits) {
        e.range.start += static_cast<std::int64_t>(spanStart);
        e.range.end += static_cast<std::int64_t>(spanStart);
    }
    return edits;
}

} // namespace quivane
