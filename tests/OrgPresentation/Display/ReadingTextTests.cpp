#include <gtest/gtest.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgPresentation/Display/ReadingText.h"

using namespace quivane;
using namespace quivane::ReadingText;

namespace {

OrgTree parse(std::u16string_view text) {
    return OrgParser::parse(text, OrgSettings::defaults());
}

std::int64_t at(std::u16string_view text, std::u16string_view what) {
    const auto p = text.find(what);
    EXPECT_NE(p, std::u16string_view::npos) << "fixture lacks a piece";
    return static_cast<std::int64_t>(p);
}

std::int64_t len(std::u16string_view text) {
    return static_cast<std::int64_t>(text.size());
}

std::u16string shown(const std::vector<Segment>& segments) {
    std::u16string out;
    for (const auto& s : segments)
        out += s.text;
    return out;
}

const Segment* segmentAt(const std::vector<Segment>& segments, std::int64_t offset) {
    for (const auto& s : segments)
        if (s.offset <= offset && offset < s.offset + static_cast<std::int64_t>(s.text.size())) return &s;
    return nullptr;
}

Display reading() {
    Display d;
    d.options.hideEmphasisMarkers = true;
    d.options.prettyEntities = true;
    return d;
}

const std::u16string fixture = u"* Top\n"
                               u"Some *bold* and [[https://x.org][site]] with \\alpha here.\n"
                               u"** Folded\n"
                               u"hidden body\n"
                               u"** After\n"
                               u"x^2 and *y^2* end\n";

} // namespace

TEST(ReadingText, EmptyAndPlainStretches) {
    const std::u16string text = u"Just words here.\n";
    const auto tree = parse(text);
    EXPECT_TRUE(segments(tree, {3, 3}, {}, {}).empty());
    const auto plain = segments(tree, {0, len(text)}, {}, {});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0], (Segment{text, {}, std::nullopt, 0, std::nullopt, std::nullopt}));
}

TEST(ReadingText, FixtureWithMarkupLinkEntityScriptsAndAFold) {
    const auto tree = parse(fixture);
    const auto foldKey = at(fixture, u"hidden");
    const auto foldEnd = at(fixture, u"** After");
    const auto result = segments(tree, {0, len(fixture)}, {{foldKey, foldEnd}}, {}, reading());

    // Markers, link brackets and the folded body are gone; the entity and the
    // superscript are typeset; a script inside bold stays as written.
    EXPECT_EQ(shown(result),
              u"* Top\nSome bold and site with α here.\n** Folded…\n** After\nx2 and y^2 end\n");

    const auto* bold = segmentAt(result, at(fixture, u"bold"));
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->text, u"bold");
    EXPECT_TRUE(bold->roles.count(StyleRole::Kind::bold));

    const auto* site = segmentAt(result, at(fixture, u"site"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->text, u"site");
    ASSERT_TRUE(site->link);
    EXPECT_EQ(site->link->type, u"https");
    EXPECT_EQ(site->link->path, u"//x.org");

    // The entity stands alone, anchored on its last character.
    const auto alphaLast = at(fixture, u"alpha") + 4;
    const auto* alpha = segmentAt(result, alphaLast);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(*alpha, (Segment{u"α", {}, std::nullopt, alphaLast, std::nullopt, std::nullopt}));

    // The folded heading's line toggles the fold; the ellipsis sits on its
    // terminator and the next line starts on the fold's last line feed.
    const auto* heading = segmentAt(result, at(fixture, u"** Folded"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->toggles, foldKey);
    const auto dots =
        std::find_if(result.begin(), result.end(), [](const Segment& s) { return s.text == u"…"; });
    ASSERT_NE(dots, result.end());
    EXPECT_EQ(*dots,
              (Segment{u"…", {StyleRole::Kind::metadata}, std::nullopt, foldKey - 1, std::nullopt, foldKey}));
    ASSERT_NE(dots + 1, result.end());
    EXPECT_EQ((dots + 1)->offset, foldEnd - 1);

    const auto* two = segmentAt(result, at(fixture, u"2 and"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->text, u"2");
    EXPECT_EQ(two->superscript, true);
}

TEST(ReadingText, ShowingMarkupKeepsEverythingButFolds) {
    const auto tree = parse(fixture);
    Display d = reading();
    d.showMarkup = true;
    const auto result = segments(tree, {0, len(fixture)}, {}, {}, d);
    EXPECT_EQ(shown(result), fixture);
    EXPECT_TRUE(std::none_of(result.begin(), result.end(),
                             [](const Segment& s) { return s.superscript.has_value(); }));
    // Emphasis markers stay unless the options hide them; link markup goes.
    const auto defaults = segments(tree, {0, len(fixture)}, {}, {});
    EXPECT_EQ(shown(defaults),
              u"* Top\nSome *bold* and site with \\alpha here.\n** Folded\nhidden body\n** After\nx^2 "
              u"and *y^2* end\n");
}

TEST(ReadingText, FoldBoundsAndOpenFolds) {
    const auto tree = parse(fixture);
    const auto key = at(fixture, u"hidden"), end = at(fixture, u"** After");
    const auto total = len(fixture);
    Display markup; // folds are then the only thing hidden
    markup.showMarkup = true;
    // A fold whose key is the stretch's lower bound, or beyond it, does nothing.
    EXPECT_EQ(shown(segments(tree, {key, total}, {{key, end}}, {}, markup)),
              fixture.substr(static_cast<std::size_t>(key)));
    EXPECT_EQ(shown(segments(tree, {0, key - 5}, {{key, end}}, {}, markup)),
              fixture.substr(0, static_cast<std::size_t>(key - 5)));
    // A key equal to the upper bound hides only the character before it.
    const auto edge = segments(tree, {0, key}, {{key, end}}, {}, markup);
    EXPECT_EQ(shown(edge), fixture.substr(0, static_cast<std::size_t>(key - 1)) + u"…");
    // A fold to the end of a text without a final line feed hides to the end.
    const std::u16string open = u"* H\nbody";
    EXPECT_EQ(shown(segments(parse(open), {0, len(open)}, {{4, len(open)}}, {}, markup)), u"* H…");

    // An open fold leaves everything visible; its heading line (before the
    // terminator) carries the key.
    const auto top = at(fixture, u"Some");
    const auto result = segments(tree, {0, total}, {}, {{top, end}});
    EXPECT_EQ(shown(result),
              u"* Top\nSome *bold* and site with \\alpha here.\n** Folded\nhidden body\n** After\nx^2 and "
              u"*y^2* end\n");
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result[0].toggles, top);
    EXPECT_EQ(segmentAt(result, top - 1)->toggles, std::nullopt);
}

TEST(ReadingText, NoTypesettingInBlocksCommentsAndKeywords) {
    const std::u16string text =
        u"#+TITLE: \\alpha\n# \\beta\n#+BEGIN_EXAMPLE\n\\gamma x^2\n#+END_EXAMPLE\n\\delta\n";
    const auto result = segments(parse(text), {0, len(text)}, {}, {}, reading());
    EXPECT_EQ(shown(result), u"#+TITLE: \\alpha\n# \\beta\n#+BEGIN_EXAMPLE\n\\gamma x^2\n#+END_EXAMPLE\nδ\n");
}
