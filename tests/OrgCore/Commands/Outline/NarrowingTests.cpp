/*
 * Checks the ranges that narrowing picks for a subtree or a block, the list of headings to jump
 * to, and which links are shown as inline images and how wide. Narrowing takes a caret offset and
 * a text and returns a range or throws, which a helper turns into one string. The jump is a
 * command that runs twice: first it prompts, then it acts on the answer. The image functions need
 * only text and a position, or a parsed document.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/InlineImages.h"
#include "OrgCore/Commands/Outline/Narrowing.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::makeContext;

// The narrowed text for a fixture with the caret marked, or the failure.
template <typename F>
std::u16string narrowed(F&& narrow, std::u16string_view fixture) {
    const auto m = testing::unmark(fixture);
    try {
        const auto r = narrow(m.selection[0].start, m.text);
        // The range excludes its end, so the difference is the length to cut out.
        return testing::resultText(
            m.text.substr(static_cast<size_t>(r.start), static_cast<size_t>(r.end - r.start)));
    } catch (const Narrowing::Failure& f) {
        return u"failed: " + f.message();
    }
}

TEST(NarrowingTest, Subtree) {
    auto subtree = [](std::u16string_view f) { return narrowed(Narrowing::subtree, f); };
    // The line feed before the next heading is left out, but at the end of the document all
    // trailing ones stay, as the next check shows.
    EXPECT_EQ(subtree(u"* A\nbo|dy\n** B\n* C\n"), u"* A\nbody\n** B");
    EXPECT_EQ(subtree(u"* A\n** |B\ntext\n\n"), u"** B\ntext\n\n");
    EXPECT_EQ(subtree(u"in|tro\n* A\n"), u"failed: Before first headline");
}

TEST(NarrowingTest, Block) {
    auto block = [](std::u16string_view f) { return narrowed(Narrowing::block, f); };
    const std::u16string src = u"#+begin_src sh\necho hi\n#+end_src\n";
    // Blank lines after a source block belong to it, so both are kept, and a caret on one of them
    // still finds the block.
    EXPECT_EQ(block(u"Text\n#+begin_src sh\nec|ho hi\n#+end_src\n\n\nafter\n"), src + u"\n\n");
    EXPECT_EQ(block(u"#+begin_src sh\necho hi\n#+end_src\n|\nafter\n"), src + u"\n");
    // For a quote the result is the content without its marker lines, and the caret must be on a
    // marker line: inside the text it fails, and so does a quote with no content.
    EXPECT_EQ(block(u"#+begin_q|uote\nSaid *so*.\n#+end_quote\n"), u"Said *so*.\n");
    EXPECT_EQ(block(u"#+begin_quote\nSaid *so*.\n#+end_q|uote\n"), u"Said *so*.\n");
    EXPECT_EQ(block(u"#+begin_quote\nSaid *s|o*.\n#+end_quote\n"), u"failed: Not in a block");
    EXPECT_EQ(block(u"#+begin_q|uote\n#+end_quote\n"), u"failed: Not in a block");
    EXPECT_EQ(block(u"|\n#+begin_quote\nx\n#+end_quote\n"), u"failed: Not in a block");
    EXPECT_EQ(block(u"Plain *bo|ld* text\n"), u"failed: Not in a block");
}

TEST(GotoHeadingTest, TargetsAndJump) {
    const std::u16string doc = u"* A\n** [[https://x.org][Link]]\n* A\n** [[https://x.org][Link]]\n* a/b\n";
    const auto context = makeContext(doc);
    const auto targets = GotoHeading::targets(context);
    const auto at = [&](std::int64_t lf) { return testing::crlfOffset(doc, lf); };
    // Paths join the titles with slashes and use the description of a link. The second "A" and its
    // child repeat known paths, so the first occurrence is kept. One pair of lines is 31 units
    // long, which puts "a/b" at 62.
    EXPECT_EQ(targets, (std::vector<GotoHeading::Target>{{u"A", 0}, {u"A/Link", at(4)}, {u"a/b", at(62)}}));
    ASSERT_TRUE(GotoHeading().run(context).isPrompt());
    EXPECT_TRUE(GotoHeading().run(context).promptValue()->requireMatch);
    // With an answer present the command no longer asks but moves the caret to the start of the
    // heading.
    const auto jump = GotoHeading().run(makeContext(doc, {1, {{u"goto", u"A/Link"}}}));
    ASSERT_TRUE(jump.isCommit());
    EXPECT_EQ(jump.editResult()->selection, (std::vector<TextRange>{{at(4), at(4)}}));
    EXPECT_EQ(*GotoHeading().run(makeContext(doc, {1, {{u"goto", u"B"}}})).failureMessage(), u"No such heading");
    EXPECT_EQ(*GotoHeading().run(makeContext(u"text\n")).failureMessage(), u"No headings");
}

TEST(InlineImagesTest, ImageLines) {
    using InlineImages::Image;
    // Passes the position of the last "[[", so lines above the link may hold anything.
    auto at = [](std::u16string_view text, bool remote = true, InlineImages::AttachmentResolver r = {}) {
        return InlineImages::image(static_cast<std::int64_t>(text.rfind(u"[[")), text, remote, r);
    };
    // An image link must stand alone on its line, apart from blanks, and have no description. The
    // file prefix and the extension are matched in any case.
    EXPECT_EQ(at(u"  [[./a.png]]\t\n"), (Image{u"./a.png", std::nullopt}));
    EXPECT_EQ(at(u"[[FILE:Pics/B.JPEG]]"), (Image{u"Pics/B.JPEG", std::nullopt}));
    EXPECT_FALSE(at(u"[[a.png][desc]]"));
    EXPECT_FALSE(at(u"see [[a.png]]"));
    EXPECT_FALSE(at(u"[[a.pdf]]"));
    // An attachment needs a resolver that returns a path; without one, or when it gives nullopt,
    // there is no image.
    EXPECT_FALSE(at(u"[[attachment:a.png]]"));
    EXPECT_FALSE(at(u"[[attachment:a.png]]", true, [](auto, auto) { return std::nullopt; }));
    EXPECT_EQ(at(u"x\n[[attachment:a.png]]", true,
                 [](std::u16string_view name, std::int64_t line) {
                     // The question mark is added unless the second argument is 2, so the expected
                     // path checks that argument too.
                     return std::optional<std::u16string>(u"/data/" + std::u16string(name) + (line == 2 ? u"" : u"?"));
                 }),
              (Image{u"/data/a.png", std::nullopt}));
    // Web images depend on the flag, and ftp is refused even with it. The scheme is matched in any
    // case but kept as written.
    EXPECT_FALSE(at(u"[[https://x.org/a.png]]", false));
    EXPECT_FALSE(at(u"[[ftp://x.org/a.png]]", true));
    EXPECT_EQ(at(u"[[HTTPS://x.org/a.png]]", true), (Image{u"HTTPS://x.org/a.png", std::nullopt}));
}

TEST(InlineImagesTest, Widths) {
    auto width = [](std::u16string_view text) {
        // Reads the width straight from the result, so each text here must hold a valid image.
        return InlineImages::image(static_cast<std::int64_t>(text.rfind(u"[[")), text, true)->width;
    };
    // Keyword lines directly above the link are searched, and a caption may stand between. A blank
    // line or ordinary text breaks the connection.
    EXPECT_EQ(width(u"#+ATTR_ORG: :width 300\n#+CAPTION: A cat\n[[cat.png]]\n"), 300);
    EXPECT_EQ(width(u"#+ATTR_ORG: :width 300\n\n[[cat.png]]\n"), std::nullopt);
    EXPECT_EQ(width(u"#+ATTR_ORG: :width 300\ntext\n[[cat.png]]\n"), std::nullopt);
    // The last width wins, within a line and across lines, and the percent sign is ignored. In the
    // next check the number is too large to hold, so the earlier 20 stays.
    EXPECT_EQ(width(u"#+attr_org: :width 100\n#+ATTR_ORG: :width 50% :width 70%\n[[cat.png]]"), 70);
    EXPECT_EQ(width(u"#+ATTR_ORG: :width 20\n#+ATTR_ORG: :width 99999999999999999999\n[[cat.png]]"), 20);
}

TEST(InlineImagesTest, Startup) {
    auto startup = [](std::u16string text) { return InlineImages::startup(testing::parseDocument(text)); };
    // The last matching word wins, on one line or over several, in any case; nullopt means that
    // neither word was given.
    EXPECT_EQ(startup(u"#+STARTUP: inlineimages\n#+STARTUP: NoInlineImages\n"), false);
    EXPECT_EQ(startup(u"#+STARTUP: noinlineimages InlineImages\n"), true);
    EXPECT_EQ(startup(u"#+STARTUP: overview\n"), std::nullopt);
}

} // namespace
} // namespace quivane
