#include "HTMLTesting.h"
#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

struct Walked {
    std::u16string html, toc;
    std::size_t runs = 0;
};

// The document's body, notes and contents as a renderer with `workers`
// threads writes them.
Walked walk(std::u16string_view text, unsigned workers) {
    HTMLRenderer r(OrgSettings::defaults(), ExportOptions::parse(text, ExportOptions::org()));
    r.workers = workers;
    Walked w;
    w.html = r.document(text);
    w.toc = r.tableOfContents();
    w.runs = r.runsRendered;
    return w;
}

std::u16string n(std::size_t i) { return utf8ToUtf16(std::to_string(i)); }

// Sections that pass on all the walk numbers or names in document order:
// notes referred to again several sections after their first mark (named,
// inline, anonymous), titles repeated and colliding with custom ids and with
// the contents' own id, links to headings by id, numbered listings continued across sections, section
// numbers over three levels, figures with captions, a commented and an
// archived section, a done keyword and mathematics late in the text.
std::u16string manySections(std::size_t count) {
    std::u16string t = u"#+TITLE: Runs\n#+OPTIONS: toc:2 num:3\n\nBefore any heading[fn:a].\n\n";
    for (std::size_t i = 0; i < count; ++i) {
        const auto k = n(i);
        if (i % 9 == 4) t += u"* COMMENT Hidden " + k + u"\nNot shown[fn:late].\n";
        else if (i % 11 == 6) t += u"* Kept back " + k + u" :ARCHIVE:\nNot shown either[fn:late].\n";
        else if (i % 5 == 0) t += u"* Same title\n";
        else if (i % 7 == 3) t += u"* Table of Contents\n";
        else t += u"* DONE Piece " + k + u"\n";
        if (i % 6 == 1) t += u":PROPERTIES:\n:CUSTOM_ID: same-title-" + n(i / 6 + 1) + u"\n:ID: node-" + k + u"\n:END:\n";
        t += u"Text of " + k + u" with a note[fn:x" + n(i % 4) + u"], an inline one[fn::said in " + k +
             u"] and a named one[fn:n" + n(i % 3) + u":named in " + k + u"].\n\n";
        if (i % 4 == 2) t += u"Again[fn:a], once more[fn:x" + n((i + 1) % 4) + u"] and [[id:node-7][back]].\n\n";
        t += u"** Same title\n- item[fn:b]\n- [[file:img" + k + u".png]]\n\n";
        t += u"#+CAPTION: picture " + k + u"\n[[file:pic" + k + u".png]]\n\n";
        t += u"#+begin_src c " + std::u16string(i % 3 ? u"+n" : u"-n") + u"\nint v" + k + u" = " + k +
             u";\nreturn v" + k + u";\n#+end_src\n\n";
        t += u"*** Deeper " + k + u"\n| a | b[fn:b] |\n|---+---|\n| " + k + u" | x |\n\n";
        if (i == count - 3) t += u"Late math $x_" + k + u"$ and [fn:late].\n\n";
    }
    t += u"\n* Notes\n[fn:a] First note.\n\n[fn:b] Second note with *bold*.\n\n[fn:late] The late one.\n\n";
    for (int x = 0; x < 4; ++x) t += u"[fn:x" + n(static_cast<std::size_t>(x)) + u"] Note x" + n(static_cast<std::size_t>(x)) + u".\n\n";
    return t;
}

} // namespace

TEST(HTMLRuns, SectionsOnThreadsWriteTheOneThreadPage) {
    const auto text = manySections(60);
    const auto one = walk(text, 1);
    ASSERT_EQ(one.runs, 1u);
    for (const unsigned workers : {2u, 3u, 4u, 8u}) {
        const auto many = walk(text, workers);
        EXPECT_GT(many.runs, 1u) << workers;
        EXPECT_EQ(many.html, one.html) << workers;
        EXPECT_EQ(many.toc, one.toc) << workers;
    }
    // What the pieces numbered across sections come to, so that equal pages
    // are not equal for want of any of them.
    for (const auto* piece : {u"id=\"same-title-12\"", u"<span class=\"section-number-4\">50.1.1.</span>",
                              u"Figure 40:", u"href=\"#fn-3\">3</a>", u"id=\"table-of-contents-1\"",
                              u"href=\"#same-title-2\">back"})
        EXPECT_NE(one.html.find(piece), std::u16string::npos) << utf16ToUtf8(piece);
    EXPECT_NE(one.toc.find(u"href=\"#same-title-12\""), std::u16string::npos);
}

// Documents a run would render otherwise than the one-thread walk if it
// started afresh: each is walked on one thread, and some runs still are.
TEST(HTMLRuns, WhatARunCannotKnowIsWalkedOnOneThread) {
    struct Case {
        const char* what;
        std::u16string text;
        bool inRuns;
    } cases[] = {
        {"radio targets", manySections(20) + u"\n* Last\nA <<<Piece 3>>> target.\n", false},
        {"results after the block of another section",
         [] {
             std::u16string t;
             for (int i = 0; i < 20; ++i)
                 t += u"* S" + n(static_cast<std::size_t>(i)) + u"\n#+RESULTS:\n: 42\n\n#+begin_src sh :exports both\necho\n#+end_src\n";
             return t;
         }(),
         false},
        {"a listing repeated", manySections(20) + u"\n* Last\n#+begin_src c -n\nint v0 = 0;\nreturn v0;\n#+end_src\n", false},
        {"the placeholder mark", manySections(20) + u"\n* Last\nodd \uFDD0\uE000\uE000 unit\n", false},
    };
    for (const auto& c : cases) {
        const auto one = walk(c.text, 1);
        const auto many = walk(c.text, 4);
        EXPECT_EQ(many.runs > 1, c.inRuns) << c.what;
        EXPECT_EQ(many.html, one.html) << c.what;
        EXPECT_EQ(many.toc, one.toc) << c.what;
    }
}

// The notes and listings of a large document are found in parts, one for
// each thread: a note defined in an early part and again in a late one has
// the later text, and a listing numbered in a late part continues from one
// in an early part, as in the walk on one thread.
TEST(HTMLRuns, NotesAndListingsFoundInPartsAsInOneWalk) {
    const auto text = u"* Early\n#+begin_src c -n 10\nint first;\n#+end_src\n\n[fn:x1] Early text.\n\n" +
                      manySections(30) + u"\n* Late\n#+begin_src c +n\nint last;\n#+end_src\n";
    const auto one = walk(text, 1);
    const auto many = walk(text, 4);
    EXPECT_GT(many.runs, 1u);
    EXPECT_EQ(many.html, one.html);
    EXPECT_NE(one.html.find(u"Note x1."), std::u16string::npos);
    EXPECT_EQ(one.html.find(u"Early text."), std::u16string::npos);
}

// The generated notes the benchmarks export: a megabyte of the document kinds
// a person writes.
TEST(HTMLRuns, GeneratedNotesOnThreads) {
    const auto text = utf8ToUtf16(bench::OrgCorpus().generate(1'000'000)) + manySections(8);
    const auto one = walk(text, 1);
    const auto many = walk(text, 4);
    EXPECT_GT(many.runs, 1u);
    EXPECT_TRUE(many.html == one.html);
    EXPECT_TRUE(many.toc == one.toc);
}

// A refusal in a late section is the refusal of the whole walk, on threads
// as on one, and the renderer is not left half way into the runs.
TEST(HTMLRuns, ARefusalInALateSectionRefusesTheWalk) {
    std::u16string deep;
    const int levels = HTMLExport::maxNesting + 5;
    for (int i = 0; i < levels; ++i) deep += u"#+begin_b" + n(static_cast<std::size_t>(i)) + u"\n";
    for (int i = levels - 1; i >= 0; --i) deep += u"#+end_b" + n(static_cast<std::size_t>(i)) + u"\n";
    const auto text = manySections(30) + u"\n* Deep\n" + deep + manySections(10);
    for (const unsigned workers : {1u, 4u}) {
        HTMLRenderer r(OrgSettings::defaults(), ExportOptions::parse(text, ExportOptions::org()));
        r.workers = workers;
        EXPECT_THROW(r.document(text), HTMLExport::NestingTooDeep) << workers;
    }
}
