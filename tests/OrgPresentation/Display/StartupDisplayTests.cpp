#include <gtest/gtest.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgPresentation/Display/StartupDisplay.h"
#include "tests/OrgPresentation/Display/Printing.h"

using namespace quivane;
using namespace quivane::Presentation;

namespace {

OrgTree parse(std::u16string_view text) {
    return OrgParser::parse(text, OrgSettings::defaults());
}

OrgTree withWords(std::u16string_view words, std::u16string_view body = u"* H\n") {
    return parse(u"#+STARTUP: " + std::u16string(words) + u"\n" + std::u16string(body));
}

} // namespace

TEST(StartupDisplay, WordsOverOptions) {
    auto off = EditingOptions::org();
    off.startupIndented = off.hideLeadingStars = off.startupAlignAllTables = off.startupTruncated = false;
    off.startupWithInlineImages = off.startupWithLatexPreview = false;
    auto on = off;
    on.startupIndented = on.hideLeadingStars = on.startupAlignAllTables = on.startupTruncated = true;
    on.startupWithInlineImages = on.startupWithLatexPreview = true;

    struct Case {
        const char* words;
        const EditingOptions* options;
        bool indented, hideStars, inlineImages, latexPreview, alignTables, truncated;
    };
    const Case cases[] = {
        {"", &off, false, false, false, false, false, false},
        {"", &on, true, true, true, true, true, true},
        // Presence decides for indent, stars and align; "on" words win.
        {"noindent indent showstars hidestars", &off, true, true, false, false, false, false},
        {"noindent showstars", &on, false, false, true, true, true, true},
        {"noalign", &on, true, true, true, true, false, true},
        {"noalign align", &off, false, false, false, false, true, false},
        // Image and LaTeX words go by order: the last one decides.
        {"inlineimages noinlineimages", &on, true, true, false, true, true, true},
        {"noinlineimages INLINEIMAGES", &off, false, false, true, false, false, false},
        {"latexpreview nolatexpreview", &on, true, true, true, false, true, true},
        {"nolatexpreview latexpreview", &off, false, false, false, true, false, false},
        // No word touches truncation.
        {"truncate nofold", &off, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const std::u16string words(c.words, c.words + std::char_traits<char>::length(c.words));
        const auto d = startupDisplay(withWords(words), *c.options);
        EXPECT_EQ(d.indented, c.indented) << c.words;
        EXPECT_EQ(d.hideStars, c.hideStars) << c.words;
        EXPECT_EQ(d.inlineImages, c.inlineImages) << c.words;
        EXPECT_EQ(d.latexPreview, c.latexPreview) << c.words;
        EXPECT_EQ(d.alignTables, c.alignTables) << c.words;
        EXPECT_EQ(d.truncated, c.truncated) << c.words;
    }
}

TEST(StartupDisplay, FoldsWrappersAndVisibility) {
    const std::u16string body =
        u"* A\n:PROPERTIES:\n:VISIBILITY: folded\n:END:\n** A1\n#+BEGIN_QUOTE\nq\n#+END_QUOTE\n";
    auto options = EditingOptions::org();
    options.hideDrawerStartup = false;
    options.hideBlockStartup = false;
    const auto shift = [&](std::u16string_view words) {
        return static_cast<std::int64_t>(11 + words.size() + 1); // "#+STARTUP: " words "\n"
    };

    // Without a fold word properties are not applied: nothing folds.
    EXPECT_EQ(startupDisplay(withWords(u"indent", body), options).folds, FoldState{});
    // With one they refine the start-up fold: showall, then A folded again.
    const auto s = shift(u"showall");
    EXPECT_EQ(startupDisplay(withWords(u"showall", body), options).folds, (FoldState{{s}, {}, {}}));
    // "showeverything" shows everything: no properties, no hidden wrappers.
    const auto all = startupDisplay(withWords(u"showeverything hideblocks hidedrawers", body), options);
    EXPECT_EQ(all.folds, FoldState{});
    EXPECT_TRUE(all.wrappers.empty());

    // Hidden wrappers come in document order and their starts join the fold.
    const auto e = shift(u"content hideblocks hidedrawers");
    const auto d = startupDisplay(withWords(u"content hideblocks hidedrawers", body), options);
    ASSERT_EQ(d.wrappers.size(), 2u);
    EXPECT_EQ(d.wrappers[0].kind, Wrapper::Kind::drawer);
    EXPECT_EQ(d.wrappers[1].kind, Wrapper::Kind::block);
    const auto drawer = e + 4, block = e + static_cast<std::int64_t>(body.find(u"#+BEGIN"));
    // Content body-folds both headings; A's own value folds it on top.
    const auto a1 = e + static_cast<std::int64_t>(body.find(u"** A1"));
    EXPECT_EQ(d.folds, (FoldState{{e}, {e, a1}, {drawer, block}}));
}

TEST(StartupDisplay, ALargeDocumentFindsFoldsAndWrappersSideBySide) {
    // Past a million units the wrappers are found on a thread of their own;
    // the display is the same as the separate answers.
    std::u16string body;
    for (int i = 0; body.size() < 1'100'000; ++i)
        body += i % 4 == 0 ? u"* H\n:PROPERTIES:\n:VISIBILITY: children\n:END:\n** S\n#+begin_src c\nx\n#+end_src\n"
                           : u"* H\n:LOGBOOK:\n- note\n:END:\ntext of the entry\n";
    const auto tree = withWords(u"content hideblocks", body);
    auto options = EditingOptions::org();
    options.hideDrawerStartup = true;
    const auto d = startupDisplay(tree, options);
    EXPECT_EQ(d.wrappers, startupWrappers(tree, true, true));
    EXPECT_FALSE(d.wrappers.empty());
    auto folds = detail::startupFolds(tree, true);
    ASSERT_TRUE(folds);
    for (const auto& w : d.wrappers) folds->wrapperFolds.insert(w.start);
    EXPECT_EQ(d.folds, *folds);
}
