#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OrgCore/Parser/TextPieces.h"

using namespace quivane;
namespace tp = TextPieces;

namespace {

// The cut rule read plainly from its statement, one place after another
// with each hash made afresh: slow, and with none of the search's shortcuts
// (blocks, precomputed indices, skipped stretches outside ASCII).
std::uint64_t plainHash(std::u16string_view units, std::size_t p) {
    std::uint64_t h = 0;
    for (std::size_t k = p - tp::window; k < p; ++k) h = (h << 1) + tp::detail::gear[(units[k] ^ (units[k] >> 8)) & 0xFF];
    return h;
}

bool plainOpens(std::u16string_view units, std::size_t p) {
    auto alnum = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); };
    return alnum(units[p]) && (units[p - 1] == u' ' || alnum(units[p - 1]));
}

std::size_t plainNext(std::u16string_view units) {
    for (std::size_t p = tp::shortest; p < units.size(); ++p) {
        if (!plainOpens(units, p)) continue;
        const std::uint64_t h = plainHash(units, p);
        if ((h >> 53) == 0) return p;
        if (p < tp::longest) continue;
        bool lowest = true;
        for (std::size_t q = p - tp::lowReach; q < p && lowest; ++q)
            lowest = !plainOpens(units, q) || h <= plainHash(units, q);
        if (lowest) return p;
    }
    return units.size();
}

std::vector<std::size_t> plainPieces(std::u16string_view run) {
    if (run.size() < tp::cutFrom) return {run.size()};
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < run.size(); at += lengths.back()) lengths.push_back(plainNext(run.substr(at)));
    return lengths;
}

std::vector<std::size_t> pieces(std::u16string_view run) {
    std::vector<std::size_t> lengths;
    tp::each(run, [&](std::u16string_view piece) { lengths.push_back(piece.size()); });
    return lengths;
}

struct Random {
    std::uint32_t state = 12345;
    std::uint32_t next() { return (state = state * 1103515245u + 12345u) >> 16; }
};

} // namespace

// The search cuts every kind of run where the rule does: words in an order
// that does not repeat (cut by the hash), one phrase over and over (cut by
// the lowest hash past the longest piece), text with stretches outside ASCII
// long and short (skipped or weighed unit by unit), and lines that end in
// CR LF inside the run.
TEST(TextPieces, CutsWhereTheRuleSays) {
    const char16_t* words[] = {u"alpha", u"beta", u"note", u"the", u"and", u"plan", u"draft", u"x7", u"42"};
    std::vector<std::pair<const char*, std::u16string>> runs;
    Random r;
    std::u16string varied, phrase, wide, lines;
    while (varied.size() < 300'000) (varied += words[r.next() % std::size(words)]) += u' ';
    while (phrase.size() < 300'000) phrase += u"the same words said again ";
    while (wide.size() < 300'000) {
        (wide += words[r.next() % std::size(words)]) += u' ';
        if (r.next() % 50 == 0)
            for (std::uint32_t k = 0, n = r.next() % 600; k < n; ++k) wide += static_cast<char16_t>(0x4E00 + r.next() % 0x5000);
        if (r.next() % 7 == 0) wide += u"\u00e9t\u00e9 ";
    }
    while (lines.size() < 300'000) (lines += words[r.next() % std::size(words)]) += r.next() % 9 == 0 ? u"\r\n" : u" ";
    runs = {{"varied", varied}, {"phrase", phrase}, {"wide", wide}, {"lines", lines}};
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        const auto expected = plainPieces(run);
        EXPECT_GT(expected.size(), 10u);
        EXPECT_EQ(pieces(run), expected);
        // A run that starts elsewhere is cut from its own start.
        EXPECT_EQ(pieces(std::u16string_view(run).substr(777)), plainPieces(std::u16string_view(run).substr(777)));
    }
}
