/*
 * Pins down the two syntax tables, which assign each ASCII code to a class named by a character
 * such as w for word constituents. codes() lists the members of a class, and the regexp tests
 * build their expected sets from it, so a change here also changes how patterns translate and
 * match.
 */
#include <gtest/gtest.h>

#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/ElispSyntax.h"

using namespace quivane;

namespace {
// Both ends are included: span(48, 57) gives the ten digits.
std::vector<std::uint32_t> span(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> v;
    for (auto c = from; c <= to; ++c) v.push_back(c);
    return v;
}
// The parts are appended as given, without sorting, so callers list them in ascending order to
// match codes().
std::vector<std::uint32_t> join(std::initializer_list<std::vector<std::uint32_t>> parts) {
    std::vector<std::uint32_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}
} // namespace

// Besides letters and digits, the word class holds $, % and the apostrophe (36, 37, 39). A
// character that names no class gives an empty list, and é is no word constituent because the
// table stops at ASCII.
TEST(ElispSyntax, OrgTable) {
    const auto& org = ElispSyntax::org();
    EXPECT_EQ(org.codes(u'w'), join({{36, 37, 39}, span(48, 57), span(65, 90), span(97, 122)}));
    EXPECT_EQ(org.codes(u' '), (std::vector<std::uint32_t>{9, 10, 12, 13, 32}));
    EXPECT_EQ(org.codes(u'_'), (std::vector<std::uint32_t>{38, 42, 43, 45, 47, 61, 92, 95, 124, 126}));
    EXPECT_EQ(org.codes(u'('), (std::vector<std::uint32_t>{40, 60, 91, 123}));
    EXPECT_EQ(org.codes(u')'), (std::vector<std::uint32_t>{41, 62, 93, 125}));
    EXPECT_EQ(org.codes(u'"'), (std::vector<std::uint32_t>{34}));
    EXPECT_EQ(org.codes(u'.'),
              join({span(0, 8), {11}, span(14, 31), {33, 35, 44, 46, 58, 59, 63, 64, 94, 96, 127}}));
    EXPECT_TRUE(org.codes(u'z').empty());
    EXPECT_TRUE(org.isWord(U'%'));
    EXPECT_FALSE(org.isWord(U'-'));
    EXPECT_FALSE(org.isWord(U'\u00e9'));
}

// Newline (10) and semicolon (59) end and start comments here, so newline is missing from
// whitespace, and the punctuation class is empty.
TEST(ElispSyntax, EmacsLispTable) {
    const auto& el = ElispSyntax::emacsLisp();
    EXPECT_EQ(el.codes(u'w'), join({span(48, 57), span(65, 90), span(97, 122)}));
    EXPECT_TRUE(el.codes(u'.').empty());
    EXPECT_EQ(el.codes(u' '), (std::vector<std::uint32_t>{9, 12, 32}));
    EXPECT_EQ(el.codes(u'>'), (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(el.codes(u'<'), (std::vector<std::uint32_t>{59}));
    EXPECT_EQ(el.codes(u'\''), (std::vector<std::uint32_t>{35, 39, 44, 96}));
    EXPECT_EQ(el.codes(u'\\'), (std::vector<std::uint32_t>{92}));
    EXPECT_EQ(el.codes(u'_'), join({span(0, 8), {11}, span(13, 31), {33, 36, 37, 38, 42, 43, 45, 46, 47, 58, 60, 61,
                                                                      62, 63, 64, 94, 95, 123, 124, 125, 126, 127}}));
    // Every code point has exactly one class in each table.
    for (const auto* table : {&ElispSyntax::org(), &el}) {
        size_t total = 0;
        for (char16_t c : std::u16string(u" .w_()\"'<>\\")) total += table->codes(c).size();
        // 128 is the number of ASCII codes, 0 to 127; a gap or a double entry would shift the sum.
        EXPECT_EQ(total, 128u);
    }
    EXPECT_FALSE(el == ElispSyntax::org());
}

TEST(ElispSyntax, NewInterpreterUsesTheOrgTable) {
    Elisp lisp;
    EXPECT_EQ(lisp.syntax, ElispSyntax::org());
}
