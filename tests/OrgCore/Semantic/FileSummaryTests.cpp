/*
 * Checks the summary FileSummary builds straight from a file's text: title, author, description,
 * tags and heading titles.
 */
#include <gtest/gtest.h>

#include "OrgCore/Semantic/FileSummary.h"

using namespace quivane;
using Texts = std::vector<std::u16string>;

TEST(FileSummary, EmptyText) {
    EXPECT_EQ(FileSummary(u"just words\n"), FileSummary());
    EXPECT_EQ(FileSummary(u""), FileSummary());
}

TEST(FileSummary, KeywordsTagsAndHeadings) {
    // Tags keep first-seen order and differ by letter case, so Work is listed beside work while
    // exact repeats add nothing. Headings lose keyword, tags and counters, and runs of spaces
    // become one: "Plan [1/3] the   week" gives "Plan the week". A blank before the colon leaves
    // "#+AUTHOR :" unread.
    const FileSummary s(u"  #+title:   My notes  \n#+TITLE: later\n#+AUTHOR : not this\n#+AUTHOR: Ann Lee\r\n"
                        u"#+FILETAGS: :work:home:\n"
                        u"* TODO Plan [1/3] the   week :home:Work:\n"
                        u"* COMMENT\n"
                        u"* COMMENT Draft [50%] :work:x:\n"
                        u"#+begin_example\n#+DESCRIPTION: inside a block\n#+end_example\n");
    EXPECT_EQ(s.title, u"My notes");
    EXPECT_EQ(s.author, u"Ann Lee");
    EXPECT_EQ(s.description, u"inside a block");
    EXPECT_EQ(s.tags, (Texts{u"work", u"home", u"Work", u"x"}));
    EXPECT_EQ(s.headings, (Texts{u"Plan the week", u"", u"Draft"}));
}

TEST(FileSummary, FirstTitleLineWinsEvenWhenEmpty) {
    EXPECT_EQ(FileSummary(u"#+TITLE:   \n#+TITLE: second\n").title, std::nullopt);
}

TEST(FileSummary, FileTagSeparators) {
    // A tab does not separate tags, and empty pieces between separators are dropped.
    const struct {
        std::u16string line;
        Texts tags;
    } cases[] = {
        {u"#+FILETAGS: :work:home:\n", {u"work", u"home"}},
        {u"#+FILETAGS: work home\n", {u"work", u"home"}},
        {u"#+FILETAGS: work::home\n", {u"work", u"home"}},
        {u"#+FILETAGS: work\thome\n", {u"work\thome"}},
    };
    for (const auto& c : cases) EXPECT_EQ(FileSummary(c.line).tags, c.tags);
}
