/*
 * Checks which links count as pointing at a heading or a whole file, and the one-line excerpt cut
 * around such a link. One test varies the link, the linking file and the target in a table; the
 * other reads excerpts and the range that marks the link in them.
 */
#include <gtest/gtest.h>

#include "OrgCore/Links/Backlinks.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

TEST(Backlinks, LinksPointAtHeadingsAndFiles) {
    const Backlinks::Target heading{u"/Users/u/notes/a.org", u"Tasks [2/3]", u"x1", u"tasks"};
    const Backlinks::Target file{u"/Users/u/notes/a.org", std::nullopt, std::nullopt, std::nullopt};
    const std::u16string home = u"/Users/u";
    const std::u16string b = u"/Users/u/notes/b.org";
    const std::u16string a = u"/Users/u/notes/a.org";
    struct Case {
        const char16_t* link;
        const std::u16string* from;
        const Backlinks::Target* target;
        bool points;
    };
    // A whole-file target accepts a link without a search part, while the heading needs its id,
    // title or custom id named. A bare "*Tasks" resolves in the linking file, so it matches from
    // a.org and not from b.org.
    const Case cases[] = {
        {u"id:x1", &b, &heading, true},
        {u"ID:x1", &b, &heading, true},
        {u"id:x1::*Other", &b, &heading, true},
        {u"id:x2", &b, &heading, false},
        {u"file:a.org::*Tasks", &b, &heading, true},
        {u"file:./a.org::Tasks", &b, &heading, true},
        {u"file:~/notes/a.org::#tasks", &b, &heading, true},
        {u"../notes/a.org::*Tasks", &b, &heading, true},
        {u"file:a.org", &b, &heading, false},
        {u"file:a.org::#other", &b, &heading, false},
        {u"*Tasks", &a, &heading, true},
        {u"*Tasks", &b, &heading, false},
        {u"shell:ls", &a, &heading, false},
        {u"file:a.org", &b, &file, true},
        {u"file:a.org::*Tasks", &b, &file, false},
        {u"file:c.org", &b, &file, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Backlinks::links(c.link, *c.from, *c.target, home), c.points) << utf16ToUtf8(c.link);
    }
}

TEST(Backlinks, ContextShowsTheLineAroundTheLink) {
    auto found = Backlinks::context(
        testing::fixtureText(u"* H\n\n  - see [[id:x1][the plan]] and [[file:b.org]]\n"), u"id:x1", 160);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, u"- see the plan and file:b.org");
    // The range counts in the excerpt, not the note: "- see " takes 6 units and "the plan" 8,
    // giving 6 to 14.
    EXPECT_EQ(found->second.start, 6);
    EXPECT_EQ(found->second.end, 14);

    // The first line's link lacks its second closing bracket, so the excerpt comes from the next
    // line.
    found = Backlinks::context(testing::fixtureText(u"[[id:x1] text\nnext [[id:x1]]"), u"id:x1", 160);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, u"next id:x1");

    const std::u16string line = std::u16string(40, u'a') + u"[[id:x1]]" + std::u16string(55, u'b');
    found = Backlinks::context(line, u"id:x1", 20);
    ASSERT_TRUE(found);
    // The width of 20 covers 6 + 5 + 9 units; the ellipses come on top, which moves the link's
    // start to 7.
    EXPECT_EQ(found->first,
              u"\u2026" + std::u16string(6, u'a') + u"id:x1" + std::u16string(9, u'b') + u"\u2026");
    EXPECT_EQ(found->second.start, 7);
    EXPECT_FALSE(Backlinks::context(u"nothing here", u"id:x1", 160));
}

} // namespace
} // namespace quivane
