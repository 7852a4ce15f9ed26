#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "OrgCore/Keymap/Vim/VimState.h"

using namespace quivane;
using namespace quivane::Vim;

namespace {

std::int64_t at(const std::u16string& text, std::u16string_view needle) {
    return static_cast<std::int64_t>(text.find(needle));
}

std::u16string pick(const Buffer& b, std::u16string_view key, bool inner, std::int64_t caret) {
    auto r = orgObject(key, inner, b, caret);
    if (!r)
        return u"<none>";
    return b.substring(r->range);
}

std::string u8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

} // namespace

TEST(VimOrgObject, Elements) {
    const std::u16string text = u"intro\n* One\npara *bold* and [[x][desc]] [[y]]\n\n\n"
                                u"- a\n- b\n\n#+begin_src c\nint x;\n#+end_src\n"
                                u"| c1 | c2 |\n| d1 | d2 |\n** Sub\ntext\n* Two\nend\n";
    Buffer b(text);
    // On a heading line "E" is the section's own body, up to its first subheading.
    EXPECT_EQ(u8(pick(b, u"E", false, at(text, u"One"))), u8(text.substr(at(text, u"para"), at(text, u"** Sub") - at(text, u"para"))));
    // The paragraph keeps its last line break inside, and takes its blank lines outside.
    EXPECT_EQ(u8(pick(b, u"E", false, at(text, u"para"))), "para *bold* and [[x][desc]] [[y]]\n\n\n");
    EXPECT_EQ(u8(pick(b, u"E", true, at(text, u"para"))), "para *bold* and [[x][desc]] [[y]]\n");
    // The first item gives the list, a later item itself.
    EXPECT_EQ(u8(pick(b, u"E", false, at(text, u"- a"))), "- a\n- b\n\n");
    EXPECT_EQ(u8(pick(b, u"E", false, at(text, u"- b"))), "- b\n");
    // Blocks: the lines between the delimiters.
    EXPECT_EQ(u8(pick(b, u"E", true, at(text, u"#+begin"))), "int x;\n");
    // A cell of the first row gives the table; of a later row that row.
    EXPECT_EQ(u8(pick(b, u"E", false, at(text, u"c1"))), "| c1 | c2 |\n| d1 | d2 |\n");
    EXPECT_EQ(u8(pick(b, u"E", false, at(text, u"d1"))), "| d1 | d2 |\n");
    // Objects: inner without markers, the link's description.
    EXPECT_EQ(u8(pick(b, u"e", true, at(text, u"bold"))), "bold");
    EXPECT_EQ(u8(pick(b, u"e", false, at(text, u"bold"))), "*bold* ");
    EXPECT_EQ(u8(pick(b, u"e", true, at(text, u"desc"))), "desc");
    EXPECT_EQ(u8(pick(b, u"e", true, at(text, u"[[y]]") + 2)), "[[y]]");
    // Subtree and greater element.
    auto sub = orgObject(u"R", false, b, at(text, u"Sub"));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->linewise);
    EXPECT_EQ(u8(b.substring(sub->range)), "** Sub\ntext\n");
    EXPECT_EQ(u8(pick(b, u"R", true, at(text, u"Sub"))), "text\n");
    EXPECT_EQ(orgObject(u"R", false, b, 0), std::nullopt); // before the first heading
    EXPECT_EQ(u8(pick(b, u"r", false, at(text, u"para"))),
              u8(text.substr(at(text, u"para"), at(text, u"** Sub") - at(text, u"para"))));
    EXPECT_EQ(textObject(true, u"s", b, 0, 1), std::nullopt);
}

TEST(VimOrgObject, ElementMotions) {
    const std::u16string text = u"* A\none\n\ntwo\n** B\nx\n* C\ny\n";
    Buffer b(text);
    State st;
    st.contextOrg = true;
    auto gj = [&](std::int64_t caret) { return motion(st, {KeyChord(u"g"), KeyChord(u"j")}, b, caret, 1, false); };
    auto gk = [&](std::int64_t caret) { return motion(st, {KeyChord(u"g"), KeyChord(u"k")}, b, caret, 1, false); };
    EXPECT_EQ(gj(at(text, u"* A")), MotionResult::exclusive(at(text, u"* C")));
    EXPECT_EQ(gk(at(text, u"* C")), MotionResult::exclusive(0));
    EXPECT_EQ(gj(at(text, u"one")), MotionResult::exclusive(at(text, u"two")));
    EXPECT_EQ(gj(at(text, u"two")), MotionResult::exclusive(at(text, u"** B")));
    EXPECT_EQ(gk(at(text, u"two") + 1), MotionResult::exclusive(at(text, u"two")));
    EXPECT_EQ(gj(static_cast<std::int64_t>(text.size())).kind, MotionResult::Kind::invalid);
}
