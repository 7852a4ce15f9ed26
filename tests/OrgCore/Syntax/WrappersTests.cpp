#include <gtest/gtest.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Syntax/Wrappers.h"

using namespace quivane;

namespace {

OrgTree parse(std::u16string_view text) { return OrgParser::parse(text, OrgSettings::defaults()); }

std::int64_t at(std::u16string_view text, std::u16string_view what) {
    return static_cast<std::int64_t>(text.find(what));
}

std::u16string repeated(std::u16string_view line, int times) {
    std::u16string out;
    for (int k = 0; k < times; ++k) out += line;
    return out;
}

using W = Wrapper;
constexpr auto drawer = Wrapper::Kind::drawer;
constexpr auto block = Wrapper::Kind::block;

} // namespace

TEST(Wrappers, HiddenRangeEndsAfterTheClosingLine) {
    struct Case {
        const char* name;
        std::u16string text;
        Wrapper expected;
    };
    const Case cases[] = {
        // ":LOGBOOK:\n" 10 units, the clock line 30, ":END:" at 40.
        {"line feed after the end", u":LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]\n:END:\nafter\n", {drawer, 0, 40, {10, 46}}},
        {"no final line feed", u":LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]\n:END:", {drawer, 0, 40, {10, 45}}},
        // The fold ends one unit past ":END:": on the first trailing blank
        // when the line has some, past a CR LF whole when it has none.
        {"trailing blanks", u":LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]\n:END:  \nafter\n", {drawer, 0, 40, {10, 46}}},
        {"CR LF after the end", u":LOGBOOK:\r\nCLOCK: [2024-01-01 Mon 10:00]\r\n:END:\r\nafter\r\n",
         {drawer, 0, 42, {11, 49}}},
        {"CR LF and blanks", u":LOGBOOK:\r\nCLOCK: [2024-01-01 Mon 10:00]\r\n:END: \t\r\n\r\nafter\r\n",
         {drawer, 0, 42, {11, 48}}},
        {"CR LF block", u"#+BEGIN_SRC c\r\nx\r\n#+END_SRC\r\n", {block, 0, 18, {15, 29}}},
        {"block", u"#+BEGIN_SRC c\nx\n#+END_SRC\n", {block, 0, 16, {14, 26}}},
        {"dynamic block", u"#+BEGIN: clock\nx\n#+END:\n", {block, 0, 17, {15, 24}}},
        // Only the first line and the last ones are read: these reach past
        // the first few children at either end.
        {"many lines", u":LOGBOOK:\n" + repeated(u"CLOCK: [2024-01-01 Mon 10:00]\n", 100) + u":END:\nafter\n",
         {drawer, 0, 3010, {10, 3016}}},
        {"many blank lines after the end", u":LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]\n:END:" + repeated(u" \n", 40) + u"after\n",
         {drawer, 0, 40, {10, 46}}},
    };
    for (const auto& c : cases) {
        const auto all = Wrappers::all(parse(c.text));
        ASSERT_EQ(all.size(), 1u) << c.name;
        EXPECT_EQ(all[0], c.expected) << c.name;
    }
}

TEST(Wrappers, AllListsOuterBeforeInnerInDocumentOrder) {
    const std::u16string text =
        u"* H\n:PROPERTIES:\n:ID: 1\n:END:\n:NOTES:\n- item\n  #+BEGIN_SRC\n  x\n  #+END_SRC\n:END:\n"
        u"| not | searched |\n* I\n#+BEGIN_QUOTE\nq\n#+END_QUOTE\n";
    const auto all = Wrappers::all(parse(text));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].start, at(text, u":PROPERTIES:"));
    EXPECT_EQ(all[1].start, at(text, u":NOTES:"));
    EXPECT_EQ(all[2].start, at(text, u"  #+BEGIN_SRC"));
    EXPECT_EQ(all[2].closeLine, at(text, u"  #+END_SRC"));
    EXPECT_EQ(all[3].start, at(text, u"#+BEGIN_QUOTE"));
    EXPECT_TRUE(Wrappers::all(parse(u"")).empty());
}

TEST(Wrappers, ToggleableOnFirstAndClosingLinesOnly) {
    const std::u16string text = u"* H\n:PROPERTIES:\n:ID: 1\n:END:\n:NOTES:\n- item\n  #+BEGIN_SRC\n  x\n  #+END_SRC\n:END:\n";
    const OrgTree tree = parse(text);
    const auto props = at(text, u":PROPERTIES:");
    EXPECT_EQ(Wrappers::toggleable(props + 3, tree)->start, props);
    EXPECT_FALSE(Wrappers::toggleable(at(text, u":ID:"), tree));
    EXPECT_EQ(Wrappers::toggleable(at(text, u":END:") + 5, tree)->start, props); // its line feed
    EXPECT_FALSE(Wrappers::toggleable(0, tree));
    // Inside the drawer, the block's own lines pick the block; the body of the
    // block picks nothing; the drawer's closing line picks the drawer.
    const auto src = at(text, u"  #+BEGIN_SRC");
    EXPECT_EQ(Wrappers::toggleable(src + 4, tree)->start, src);
    EXPECT_FALSE(Wrappers::toggleable(at(text, u"  x"), tree));
    EXPECT_EQ(Wrappers::toggleable(at(text, u"  #+END_SRC"), tree)->start, src);
    EXPECT_EQ(Wrappers::toggleable(at(text, u"- item"), tree), std::nullopt);
    EXPECT_EQ(Wrappers::toggleable(static_cast<std::int64_t>(text.size()) - 2, tree)->start, at(text, u":NOTES:"));
    EXPECT_FALSE(Wrappers::toggleable(static_cast<std::int64_t>(text.size()) + 5, tree));
}

TEST(Wrappers, StartingFindsTheOutermostWrapperAtAnOffset) {
    const std::u16string text = u"* H\ntext\n#+BEGIN_SRC\nx\n#+END_SRC\n- a\n  :D:\n  y\n  :END:\n";
    const OrgTree tree = parse(text);
    EXPECT_FALSE(Wrappers::starting(0, tree));
    EXPECT_EQ(Wrappers::starting(at(text, u"#+BEGIN"), tree)->kind, block);
    EXPECT_FALSE(Wrappers::starting(at(text, u"#+BEGIN") + 1, tree));
    EXPECT_EQ(Wrappers::starting(at(text, u"  :D:"), tree)->kind, drawer);
    EXPECT_FALSE(Wrappers::starting(-1, tree));
    EXPECT_FALSE(Wrappers::starting(static_cast<std::int64_t>(text.size()), tree));
}

// The cursor answers as `starting` does at every line start of a document
// whose root is grouped (more than 512 top-level sections), asked in
// ascending order, then at offsets behind the last (it goes back to the
// root), past the end and before the start; LF and CR LF.
TEST(Wrappers, TheCursorAnswersAsStartingDoes) {
    for (const std::u16string_view eol : {std::u16string_view(u"\n"), std::u16string_view(u"\r\n")}) {
        std::u16string text = u"before" + std::u16string(eol) + u":D:" + std::u16string(eol) + u"x" +
                              std::u16string(eol) + u":END:" + std::u16string(eol);
        for (int k = 0; k < 700; ++k) {
            const std::u16string e(eol);
            text += u"* H" + e;
            if (k % 3 == 0) text += u":PROPERTIES:" + e + u":ID: a" + e + u":END:" + e;
            if (k % 4 == 0) text += u"- item" + e + u"  :D:" + e + u"  y" + e + u"  :END:" + e;
            if (k % 5 == 0) text += u"** Sub" + e + u"#+BEGIN_SRC" + e + u"z" + e + u"#+END_SRC" + e;
            if (k % 7 == 0) text += u"text" + e;
        }
        const OrgTree tree = parse(text);
        std::vector<std::int64_t> offsets{-1, 0};
        for (std::size_t at = 0; at < text.size(); ++at)
            if (text[at] == u'\n') offsets.push_back(static_cast<std::int64_t>(at) + 1);
        std::int64_t found = 0;
        Wrappers::StartingCursor cursor(tree);
        for (const std::int64_t o : offsets) {
            const auto expected = Wrappers::starting(o, tree);
            ASSERT_EQ(cursor.starting(o), expected) << "at " << o;
            found += expected.has_value();
        }
        EXPECT_EQ(found, 1 + 234 + 175 + 140); // every drawer and block written above
        for (const std::int64_t o : {offsets[offsets.size() / 2], std::int64_t{0}, offsets.back() + 3, offsets[5]})
            EXPECT_EQ(cursor.starting(o), Wrappers::starting(o, tree)) << "at " << o;
    }
}

// A large document's wrappers are found in runs of its top-level sections
// side by side: the list is that of one walk, in document order, with no
// wrapper lost or doubled at the runs' seams (the text before the first
// heading included).
TEST(Wrappers, ALargeDocumentsListIsThatOfOneWalk) {
    const std::u16string intro = u"#+BEGIN_QUOTE\nintro\n#+END_QUOTE\n";
    const std::u16string part = u"* A\n:PROPERTIES:\n:ID: a\n:END:\n- item\n  #+BEGIN_SRC c\n  x\n  #+END_SRC\n"
                                u"** A1\n:LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]\n:END:\n* B\nno wrapper here\n";
    std::u16string text = intro;
    const std::size_t parts = (std::size_t{17} << 20) / part.size();
    for (std::size_t k = 0; k < parts; ++k)
        text += part;
    const std::vector<Wrapper> one = Wrappers::all(parse(part));
    ASSERT_EQ(one.size(), 3u);
    const std::vector<Wrapper> found = Wrappers::all(parse(text));
    ASSERT_EQ(found.size(), 1 + parts * one.size());
    EXPECT_EQ(found[0], Wrappers::all(parse(intro)).at(0));
    const auto len = static_cast<std::int64_t>(part.size());
    for (std::size_t k = 0; k < parts; ++k) {
        const std::int64_t base = static_cast<std::int64_t>(intro.size()) + static_cast<std::int64_t>(k) * len;
        for (std::size_t i = 0; i < one.size(); ++i) {
            const Wrapper& w = found[1 + k * one.size() + i];
            const Wrapper expected{one[i].kind, base + one[i].start, base + one[i].closeLine,
                                   {base + one[i].hidden.start, base + one[i].hidden.end}};
            ASSERT_EQ(w, expected) << "part " << k << ", wrapper " << i;
        }
    }
}
