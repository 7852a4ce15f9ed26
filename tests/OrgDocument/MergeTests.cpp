#include "OrgDocument/Merge.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "OrgCore/Syntax/LineDiff.h"

namespace quivane {
namespace {

// The merge as it was first written: every line of the three texts copied
// and given an id, then matched whole. The merge now looks at the lines the
// texts share at either end without ids; its outcomes must stay exactly
// these, so this one is kept to compare with.
namespace reference {

using Ids = std::vector<std::int64_t>;
struct Hunk {
    std::int64_t from = 0, to = 0;
};

struct ThreeWay {
    std::vector<std::u16string> base, ours, theirs;
    Ids b, o, t;

    ThreeWay(std::u16string_view baseText, std::u16string_view oursText, std::u16string_view theirsText)
        : base(textLines(baseText)), ours(textLines(oursText)), theirs(textLines(theirsText)) {
        LineIDs table;
        b = table.encode(base);
        o = table.encode(ours);
        t = table.encode(theirs);
    }

    static bool same(const Ids& x, Hunk hx, const Ids& y, Hunk hy) {
        return std::equal(x.begin() + hx.from, x.begin() + hx.to, y.begin() + hy.from, y.begin() + hy.to);
    }

    void walk(const std::function<void(const std::u16string&)>& emit,
              const std::function<void(Hunk, Hunk, Hunk)>& conflicting) const {
        std::vector<std::int64_t> oursMatch(base.size(), -1), theirsMatch(base.size(), -1);
        for (const auto& [i, j] : matchingLines(b, o))
            oursMatch[static_cast<std::size_t>(i)] = j;
        for (const auto& [i, j] : matchingLines(b, t))
            theirsMatch[static_cast<std::size_t>(i)] = j;
        auto resolve = [&](Hunk hb, Hunk ho, Hunk ht) {
            if (same(b, hb, o, ho)) {
                for (auto k = ht.from; k < ht.to; ++k)
                    emit(theirs[static_cast<std::size_t>(k)]);
            } else if (same(b, hb, t, ht) || same(o, ho, t, ht)) {
                for (auto k = ho.from; k < ho.to; ++k)
                    emit(ours[static_cast<std::size_t>(k)]);
            } else {
                conflicting(hb, ho, ht);
            }
        };
        std::int64_t bi = 0, oi = 0, ti = 0;
        const auto n = static_cast<std::int64_t>(base.size());
        for (std::int64_t i = 0; i < n; ++i) {
            const auto p = oursMatch[static_cast<std::size_t>(i)],
                       q = theirsMatch[static_cast<std::size_t>(i)];
            if (p < 0 || q < 0 || p < oi || q < ti) continue;
            resolve({bi, i}, {oi, p}, {ti, q});
            emit(base[static_cast<std::size_t>(i)]);
            bi = i + 1;
            oi = p + 1;
            ti = q + 1;
        }
        resolve({bi, n}, {oi, static_cast<std::int64_t>(ours.size())},
                {ti, static_cast<std::int64_t>(theirs.size())});
    }
};

std::u16string joined(const std::vector<std::u16string>& lines, Hunk h) {
    std::u16string out;
    for (auto k = h.from; k < h.to; ++k)
        out += lines[static_cast<std::size_t>(k)];
    return out;
}

MergeResult threeWayMerge(std::u16string_view base, std::u16string_view ours, std::u16string_view theirs) {
    const ThreeWay w(base, ours, theirs);
    std::u16string out;
    std::vector<MergeConflict> conflicts;
    w.walk([&](const std::u16string& line) { out += line; },
           [&](Hunk hb, Hunk ho, Hunk ht) {
               conflicts.push_back({joined(w.base, hb), joined(w.ours, ho), joined(w.theirs, ht)});
           });
    if (conflicts.empty()) return MergeResult::merged(std::move(out));
    return MergeResult::conflict(std::move(conflicts));
}

// With a base, and labels "o" and "t".
std::u16string mergeWithMarkers(std::u16string_view base, std::u16string_view ours,
                                std::u16string_view theirs) {
    const ThreeWay w(base, ours, theirs);
    std::u16string out;
    auto side = [&](const std::u16string& text) {
        out += text;
        if (!text.empty() && text.back() != u'\n') out += u'\n';
    };
    w.walk([&](const std::u16string& line) { out += line; },
           [&](Hunk, Hunk ho, Hunk ht) {
               out += u"<<<<<<< o\n";
               side(joined(w.ours, ho));
               out += u"=======\n";
               side(joined(w.theirs, ht));
               out += u">>>>>>> t\n";
           });
    return out;
}

} // namespace reference

std::string shown(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c == u'\n')
            out += "\\n";
        else if (c == u'\r')
            out += "\\r";
        else
            out += static_cast<char>(c < 0x80 ? c : '?');
    }
    return out;
}

// The merge and the marker merge against the reference, for one triple.
void expectAsReference(std::u16string_view base, std::u16string_view ours, std::u16string_view theirs) {
    SCOPED_TRACE("base \"" + shown(base) + "\" ours \"" + shown(ours) + "\" theirs \"" + shown(theirs) +
                 "\"");
    EXPECT_EQ(threeWayMerge(base, ours, theirs), reference::threeWayMerge(base, ours, theirs));
    EXPECT_EQ(mergeWithMarkers(std::u16string(base), ours, theirs, u"o", u"t"),
              reference::mergeWithMarkers(base, ours, theirs));
}

using Kind = DiffLine::Kind;

TEST(ThreeWayMerge, SimpleCasesTakeTheChangedSide) {
    struct Case {
        std::u16string base, ours, theirs, merged;
    } cases[] = {
        {u"a\nb\n", u"x\n", u"x\n", u"x\n"},                     // both made the same change
        {u"a\nb\n", u"a\nb\n", u"a\nB\n", u"a\nB\n"},            // only theirs changed
        {u"a\nb\n", u"A\nb\n", u"a\nb\n", u"A\nb\n"},            // only ours changed
        {u"1\n2\n3\n4\n5\n", u"1\nTWO\n3\n4\n5\n", u"1\n2\n3\nFOUR\n5\n", u"1\nTWO\n3\nFOUR\n5\n"},
        {u"a\nb", u"x\na\nb", u"a\nb", u"x\na\nb"},              // no final line feed stays absent
        {u"a\nb", u"a\nb", u"a\nb\n", u"a\nb\n"},                // theirs added the final line feed
        {u"", u"", u"new\n", u"new\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(threeWayMerge(c.base, c.ours, c.theirs), MergeResult::merged(c.merged)) << std::string(c.merged.begin(), c.merged.end());
    }
}

TEST(ThreeWayMerge, NeighbouringChangesConflictAsOneHunk) {
    auto r = threeWayMerge(u"1\n2\n3\n4\n5\n", u"1\nTWO\n3\n4\n5\n", u"1\n2\nTHREE\n4\n5\n");
    EXPECT_EQ(r, MergeResult::conflict({{u"2\n3\n", u"TWO\n3\n", u"2\nTHREE\n"}}));
}

TEST(ThreeWayMerge, ConflictsAtTheEndAndFromAnEmptyBase) {
    EXPECT_EQ(threeWayMerge(u"a\n", u"a\nours\n", u"a\ntheirs\n"),
              MergeResult::conflict({{u"", u"ours\n", u"theirs\n"}}));
    EXPECT_EQ(threeWayMerge(u"", u"x\n", u"y\n"), MergeResult::conflict({{u"", u"x\n", u"y\n"}}));
    // Two separate conflicts are listed in text order.
    auto r = threeWayMerge(u"a\nk\nb\n", u"A\nk\nB\n", u"a1\nk\nb1\n");
    ASSERT_FALSE(r.isMerged());
    ASSERT_EQ(r.conflicts.size(), 2u);
    EXPECT_EQ(r.conflicts[0], (MergeConflict{u"a\n", u"A\n", u"a1\n"}));
    EXPECT_EQ(r.conflicts[1], (MergeConflict{u"b\n", u"B\n", u"b1\n"}));
}

TEST(ThreeWayMerge, NormalisationOnlyChangeIsAChange) {
    // "é" precomposed in base and theirs, decomposed in ours: ours changed the
    // line and theirs did not, so ours wins and no byte is lost.
    std::u16string pre = u"caf\u00e9\n", dec = u"cafe\u0301\n";
    EXPECT_EQ(threeWayMerge(pre, dec, pre), MergeResult::merged(dec));
}

// Where the lines shared at the ends meet the changes: a change inside a
// line, repeated lines on both sides of a change, a last line with and
// without its line feed, CR LF, empty texts, and both sides adding at one
// place (which stays a conflict).
TEST(ThreeWayMerge, EndsSharedByTwoTextsMergeAsWholeLineMatching) {
    struct Case {
        std::u16string base, ours, theirs;
        std::optional<std::u16string> merged; // nothing: a conflict
    } cases[] = {
        {u"abc\nk\n", u"abd\nk\n", u"abc\nk\nend\n", u"abd\nk\nend\n"},
        {u"x\nx\nx\n", u"x\nx\n", u"x\nx\nx\nx\n", std::nullopt},
        {u"x\nx\n", u"x\ny\nx\n", u"x\nx\n", u"x\ny\nx\n"},
        {u"a\nx\nx\nb\n", u"a\nx\nb\n", u"a\nx\nx\nx\nb\n", std::nullopt},
        {u"a\nb", u"a\nb\n", u"a\nb", u"a\nb\n"},
        {u"a\nb", u"a\nb\n", u"a\nbc", std::nullopt},
        {u"a\nb", u"a\nb\nc", u"z\na\nb", u"z\na\nb\nc"},
        {u"a\nb", u"a\nb", u"a\nb\n", u"a\nb\n"},
        {u"a\r\nb\r\n", u"a\r\nB\r\n", u"a\r\nb\r\nc\r\n", std::nullopt},
        {u"a\r\nb\r\nk\r\n", u"A\r\nb\r\nk\r\n", u"a\r\nb\r\nk\r\nc\r\n", u"A\r\nb\r\nk\r\nc\r\n"},
        {u"a\r\nb\r\n", u"a\nb\r\n", u"a\r\nb\r\n", u"a\nb\r\n"},
        {u"a\r", u"a\r\n", u"a\r", u"a\r\n"},
        {u"", u"", u"", u""},
        {u"", u"x", u"", u"x"},
        {u"x\n", u"", u"x\n", u""},
        {u"x\n", u"", u"x\ny\n", std::nullopt},
        {u"log\n", u"log\nmine\n", u"log\ntheirs\n", std::nullopt},
        {u"log\n", u"log\nsame\n", u"log\nsame\n", u"log\nsame\n"},
    };
    for (const auto& c : cases) {
        const MergeResult result = threeWayMerge(c.base, c.ours, c.theirs);
        SCOPED_TRACE("base \"" + shown(c.base) + "\" ours \"" + shown(c.ours) + "\" theirs \"" +
                     shown(c.theirs) + "\"");
        EXPECT_EQ(result.isMerged(), c.merged.has_value());
        if (c.merged) {
            EXPECT_EQ(result.text, *c.merged);
        }
        expectAsReference(c.base, c.ours, c.theirs);
        expectAsReference(c.base, c.theirs, c.ours);
    }
}

// Random three-way edits of texts of few distinct lines, so that repeats
// are everywhere: the outcome is the reference's every time. Some texts
// are long enough that their shared ends are compared in blocks.
TEST(ThreeWayMerge, RandomEditsMergeAsTheReference) {
    const std::u16string pieces[] = {u"a", u"b", u"a\r", u"", u"* h", u"- [ ] x", u"aa"};
    std::mt19937 random(20261229);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto line = [&] { return pieces[below(std::size(pieces))]; };
    auto text = [](const std::vector<std::u16string>& lines, bool finalFeed, bool crlf) {
        std::u16string out;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            out += lines[k];
            if (k + 1 < lines.size() || finalFeed) out += crlf ? u"\r\n" : u"\n";
        }
        return out;
    };
    auto edited = [&](std::vector<std::u16string> lines) {
        const std::size_t edits = below(4);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::size_t at = below(lines.size() + 1);
            switch (below(5)) {
            case 0:
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line());
                break;
            case 1:
                lines.push_back(line());
                break; // an append
            case 2:
                if (at < lines.size()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 3:
                if (at < lines.size()) lines[at] = line();
                break;
            case 4:
                if (at < lines.size()) lines[at] += u"!"; // a change inside a line
                break;
            }
        }
        return lines;
    };
    for (int round = 0; round < 4000; ++round) {
        std::vector<std::u16string> base;
        const bool long_ = below(8) == 0;
        const std::size_t count = long_ ? 150 + below(150) : below(9);
        for (std::size_t k = 0; k < count; ++k)
            base.push_back(long_ && below(2) ? u"a longer line to fill blocks " + line() : line());
        const bool crlf = below(4) == 0;
        const bool feed = below(3) != 0;
        auto side = [&] {
            if (below(20) == 0) return std::u16string(); // emptied
            // A side that sometimes drops or adds the final line feed.
            return text(edited(base), below(5) == 0 ? !feed : feed, crlf);
        };
        const std::u16string b = below(20) == 0 ? std::u16string() : text(base, feed, crlf);
        const std::u16string o = side(), t = side();
        expectAsReference(b, o, t);
        if (HasFailure()) break;
    }
}

TEST(MergeWithMarkers, BlockLinesAreExact) {
    // The conflicting hunk: ours "a" without a line feed, theirs empty.
    auto out = mergeWithMarkers(std::u16string(u"k\nb"), u"k\na", u"k\n", u"mine", u"disk");
    EXPECT_EQ(out, u"k\n<<<<<<< mine\na\n=======\n>>>>>>> disk\n");
    auto both = mergeWithMarkers(std::u16string(u"1\n2\n3\n"), u"1\nX\n3\n", u"1\nY\n3\n", u"ours", u"theirs");
    EXPECT_EQ(both, u"1\n<<<<<<< ours\nX\n=======\nY\n>>>>>>> theirs\n3\n");
    // A clean merge has no markers.
    EXPECT_EQ(mergeWithMarkers(std::u16string(u"1\n2\n3\n"), u"0\n2\n3\n", u"1\n2\n4\n", u"o", u"t"), u"0\n2\n4\n");
}

TEST(MergeWithMarkers, WithoutBaseEveryDifferenceIsABlock) {
    EXPECT_EQ(mergeWithMarkers(std::nullopt, u"a\nb\n", u"a\nb\n", u"o", u"t"), u"a\nb\n");
    EXPECT_EQ(mergeWithMarkers(std::nullopt, u"a\nb\nc\n", u"a\nB\nc\nd\n", u"o", u"t"),
              u"a\n<<<<<<< o\nb\n=======\nB\n>>>>>>> t\nc\n<<<<<<< o\n=======\nd\n>>>>>>> t\n");
}

TEST(LineDiff, KeptRemovedAndAdded) {
    EXPECT_EQ(lineDiff(u"a\nb\n", u"a\nb\n"), (std::vector<DiffLine>{{Kind::same, u"a\n"}, {Kind::same, u"b\n"}}));
    EXPECT_EQ(lineDiff(u"", u"x\ny"), (std::vector<DiffLine>{{Kind::added, u"x\n"}, {Kind::added, u"y"}}));
    EXPECT_EQ(lineDiff(u"x\n", u""), (std::vector<DiffLine>{{Kind::removed, u"x\n"}}));
    EXPECT_EQ(lineDiff(u"a\nb\nc\n", u"a\nB\nc\n"),
              (std::vector<DiffLine>{{Kind::same, u"a\n"}, {Kind::removed, u"b\n"}, {Kind::added, u"B\n"}, {Kind::same, u"c\n"}}));
    // A carriage return stays inside its line.
    EXPECT_EQ(lineDiff(u"a\r\n", u"a\n"), (std::vector<DiffLine>{{Kind::removed, u"a\r\n"}, {Kind::added, u"a\n"}}));
}

} // namespace
} // namespace quivane
