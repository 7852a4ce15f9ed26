#include <gtest/gtest.h>

#include "OrgCore/Semantic/PrettyEntities.h"

using namespace quivane;
using namespace quivane::PrettyEntities;

namespace {

Run ent(std::int64_t s, std::int64_t e, std::u16string display) { return EntityRun{{s, e}, std::move(display)}; }
Run sub(std::vector<TextRange> markers, TextRange body) { return ScriptRun{std::move(markers), body, false}; }
Run sup(std::vector<TextRange> markers, TextRange body) { return ScriptRun{std::move(markers), body, true}; }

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
