/*
 * Checks which entity and script runs are found in a line of text, as half-open ranges in UTF-16
 * units. A table fixes exact results of runs() for short texts. The whole-line result then serves
 * as the reference for runsAround(), which reads the same line in small chunks and reports on a
 * range. The last test ties hasTriggerUnit() to both sides: false for text without a trigger, true
 * wherever one stands.
 */
#include <gtest/gtest.h>

#include "OrgCore/Semantic/PrettyEntities.h"

#include <algorithm>
#include <random>

#include "OrgCore/Support/Utf.h"

using namespace quivane;
using namespace quivane::PrettyEntities;

namespace {

Run ent(std::int64_t s, std::int64_t e, std::u16string display) { return EntityRun{{s, e}, std::move(display)}; }
Run sub(std::vector<TextRange> markers, TextRange body) { return ScriptRun{std::move(markers), body, false}; }
Run sup(std::vector<TextRange> markers, TextRange body) { return ScriptRun{std::move(markers), body, true}; }

// Gives the ranges for failure messages but leaves out an entity's display text, so two runs that
// differ only there print alike.
std::string describe(const std::vector<Run>& runs) {
    std::string out;
    for (const auto& r : runs) {
        if (const auto* e = std::get_if<EntityRun>(&r)) {
            out += "entity " + std::to_string(e->range.start) + "-" + std::to_string(e->range.end) + "; ";
        } else {
            const auto& s = std::get<ScriptRun>(r);
            out += s.superscript ? "sup [" : "sub [";
            for (const auto& m : s.markers) out += std::to_string(m.start) + "-" + std::to_string(m.end) + " ";
            out += "] " + std::to_string(s.body.start) + "-" + std::to_string(s.body.end) + "; ";
        }
    }
    return out;
}

} // namespace

TEST(PrettyEntities, PatternsAreTheDocumentedOnes) {
    // Only the length of each pattern's source is compared, so an edit that adds or drops units
    // needs a new number here, while one that keeps the length passes.
    EXPECT_EQ(entity().source().size(), 61u);
    EXPECT_EQ(scripts().source().size(), 74u);
    EXPECT_EQ(scriptsWithBraces().source().size(), 24u);
}

TEST(PrettyEntities, Runs) {
    struct Case {
        std::u16string text;
        bool braces;
        std::vector<PrettyEntities::Run> expected;
    };
    // The order of the result counts: in "x_1 \alpha" the entity at 4-10 comes before the script
    // at 2-3. Closing braces belong to the run, so "\alpha{}" covers 0-8. In "x^{12}" the markers
    // are the caret and both braces, with 3-5 as the body. "x_{}" still gives a run, with the
    // empty body 3-3. The emoji takes two units, which puts the entity after it at 2.
    const Case cases[] = {
        {u"plain text", false, {}},
        {u"\\alpha ", false, {ent(0, 6, u"α")}},
        {u"\\alpha{}x", false, {ent(0, 8, u"α")}},
        {u"\\alpha", false, {ent(0, 6, u"α")}},
        {u"\\alpha\n", false, {ent(0, 6, u"α")}},
        {u"\\alphax", false, {}},
        {u"\\sin x", false, {}},
        {u"\\shy ", false, {}},
        {u"\\alpha\\beta", false, {ent(0, 6, u"α")}},
        {u"\\alpha{}\\beta", false, {ent(0, 8, u"α"), ent(8, 13, u"β")}},
        {u"\\sup2", false, {ent(0, 5, u"²")}},
        {u"\\sup2x", false, {ent(0, 4, u"⊃")}},
        {u"x_1", false, {sub({{1, 2}}, {2, 3})}},
        {u"x^{12}", false, {sup({{1, 2}, {2, 3}, {5, 6}}, {3, 5})}},
        {u"x^*", false, {sup({{1, 2}}, {2, 3})}},
        {u"x_-1", false, {sub({{1, 2}}, {2, 4})}},
        {u"x_1^2", false, {sub({{1, 2}}, {2, 3}), sup({{3, 4}}, {4, 5})}},
        {u"x_{1}^{2}", false, {sub({{1, 2}, {2, 3}, {4, 5}}, {3, 4}), sup({{5, 6}, {6, 7}, {8, 9}}, {7, 8})}},
        {u"x_{}", false, {sub({{1, 2}, {2, 3}, {3, 4}}, {3, 3})}},
        {u"x_{a", false, {}},
        {u"_x", false, {}},
        {u"x_1", true, {}},
        {u"x_{1}", true, {sub({{1, 2}, {2, 3}, {4, 5}}, {3, 4})}},
        {u"\\alpha_1", false, {ent(0, 6, u"α"), sub({{6, 7}}, {7, 8})}},
        {u"x_1 \\alpha", false, {ent(4, 10, u"α"), sub({{1, 2}}, {2, 3})}},
        {u"😀\\alpha ", false, {ent(2, 8, u"α")}},
        // A combining mark makes "_" part of another character.
        {u"x_\u0301", false, {}},
    };
    for (const auto& c : cases) {
        const auto got = runs(c.text, c.braces);
        EXPECT_EQ(got, c.expected) << std::string(c.text.begin(), c.text.end()) << " gave " << describe(got);
    }
}

namespace {

// A line read in chunks of `chunk` units, as a long text's chunks give it.
LineUnits unitsOf(const std::u16string& line, std::int64_t chunk) {
    LineUnits units;
    units.length = static_cast<std::int64_t>(line.size());
    // The line is captured by reference and must outlive the returned units. With chunks of 3,
    // unit 7 gives chunk start 6 and units 6 to 8; substr shortens the last chunk. A boundary may
    // fall inside a surrogate pair.
    units.chunkAt = [&line, chunk](std::int64_t at, std::int64_t& chunkStart) {
        chunkStart = at - at % chunk;
        return std::u16string_view(line).substr(static_cast<std::size_t>(chunkStart), static_cast<std::size_t>(chunk));
    };
    return units;
}

TextRange extent(const Run& run) {
    if (const auto* e = std::get_if<EntityRun>(&run)) return e->range;
    const auto& s = std::get<ScriptRun>(run);
    // The body is widened to take in the markers: for "x^{12}" the body 3-5 grows to 1-6.
    TextRange r = s.body;
    for (const auto& m : s.markers) r = {std::min(r.start, m.start), std::max(r.end, m.end)};
    return r;
}

} // namespace

// A stretch of a line scanned on its own finds every run the whole line's
// scan has that touches the range, and only runs of that scan: matches that
// chain ("\alpha\beta", "x_1^2"), braced bodies holding blanks across either
// end, names cut by the stretch's end, combining marks and surrogate pairs,
// with LF and CR LF, read through chunks of a few units.
TEST(PrettyEntities, RunsAroundARangeAreTheWholeLinesRuns) {
    const std::vector<std::u16string> pieces = {u"a",  u"x",  u" ",  u"\t", u"_",      u"^",      u"{",  u"}",
                                                u"2",  u"*",  u"-",  u",",  u"\\alpha", u"\\beta", u"\\", u"{}",
                                                u"é",  u"\u0301", u"😀", u"_{a b", u"} ",  u"x^2",  u"\\pi{}"};
    // A fixed seed and plain remainders, rather than a library distribution, give the same lines
    // on every platform, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::u16string> lines = {
        u"w a_{one two three} b \\alpha\\beta x_1^2 c^{d e f}g\n",
        u"plain words_{with a long body that holds blanks} and more words\r\n",
        u"x_\u0301 y \\alpha a_b_c_d e\n",
    };
    for (int k = 0; k < 60; ++k) {
        std::u16string line;
        // Between 8 and 27 pieces make a line, and odd lines end in CR LF.
        const int count = 8 + static_cast<int>(random() % 20);
        for (int i = 0; i < count; ++i) line += pieces[random() % pieces.size()];
        line += k % 2 ? u"\r\n" : u"\n";
        lines.push_back(std::move(line));
    }
    for (const auto& line : lines)
        for (const bool braces : {false, true}) {
            const auto whole = runs(line, braces);
            const auto length = static_cast<std::int64_t>(line.size());
            // From each start the range is one unit, three units, or the rest of the line. A
            // three-unit range that would pass the end is skipped.
            for (std::int64_t start = 0; start < length; ++start)
                for (const std::int64_t end : {start + 1, start + 3, length}) {
                    if (end > length) continue;
                    const TextRange range{start, end};
                    // The chunk size runs from 3 to 6 with the start, so start 5 reads in chunks
                    // of 4 and boundaries fall in different places.
                    const auto got = runsAround(unitsOf(line, 3 + start % 4), range, braces);
                    for (const auto& run : got)
                        EXPECT_NE(std::find(whole.begin(), whole.end(), run), whole.end())
                            << "extra run in " << utf16ToUtf8(line) << " at " << start << "-" << end << ": "
                            << describe({run});
                    for (const auto& run : whole) {
                        const TextRange e = extent(run);
                        // Ranges are half-open, so a run over 1-6 does not touch a range starting
                        // at 6. Such a neighbour need not be returned, though the check above
                        // allows it.
                        if (e.end <= start || e.start >= end) continue;
                        EXPECT_NE(std::find(got.begin(), got.end(), run), got.end())
                            << "missed run in " << utf16ToUtf8(line) << " at " << start << "-" << end << ": "
                            << describe({run}) << " braces " << braces;
                    }
                }
        }
}

// A text has a unit a run begins with wherever the unit lies among the
// blocks it is read in, and none without one; any text with runs has one.
TEST(PrettyEntities, ATriggerUnitIsFoundAnywhere) {
    // The lengths lie on both sides of 64 units, and 200 leaves a partial block of that size at
    // the end. Length 0 has no position to try and only checks the negative answer.
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                     std::size_t{65}, std::size_t{200}}) {
        const std::u16string plain(length, u'a');
        EXPECT_FALSE(hasTriggerUnit(plain)) << length;
        for (std::size_t at = 0; at < length; ++at)
            for (const char16_t trigger : {u'\\', u'_', u'^'}) {
                std::u16string text = plain;
                text[at] = trigger;
                ASSERT_TRUE(hasTriggerUnit(text)) << length << " " << at;
            }
    }
    for (const char16_t* text : {u"\\alpha", u"x^2", u"a_{i}", u"\\alpha{}"}) {
        // Asserting first that the text has runs keeps the next line meaningful: it checks that
        // text with runs is not turned away by the trigger test.
        ASSERT_FALSE(runs(text, false).empty());
        EXPECT_TRUE(hasTriggerUnit(text));
    }
}
