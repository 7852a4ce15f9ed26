/*
 * Checks how links and dates at the caret become requests, without opening anything. The first
 * test drives the whole command through opened, which flattens its step to one string; the others
 * call the Links functions directly, for Elisp evaluation, attachment folders and the choice of
 * action. Directory checks are passed in as functions and the time as a value, so the expected
 * results come from neither disk nor clock.
 */
#include <gtest/gtest.h>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Links/Links.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// "link TYPE PATH", "agenda START+DAYS" or "failed: MESSAGE". The command
// runs on a context whose text is made only when read whole too: the same
// outcome, without the text made (the abbreviations come from the lines
// holding "#+", read in chunks).
std::string opened(std::u16string_view fixture) {
    const auto context = makeContext(fixture);
    const auto step = OpenLinkAtPoint().run(context);
    // Offering the command and running it must agree: applies is true exactly when run does not
    // fail.
    EXPECT_EQ(OpenLinkAtPoint().applies(context), !step.isFailed()) << utf8(fixture);
    int made = 0;
    const auto lazy = madeOnRead(context, made);
    const bool applies = OpenLinkAtPoint().applies(lazy);
    EXPECT_EQ(applies, !step.isFailed()) << utf8(fixture);
    EXPECT_EQ(OpenLinkAtPoint().run(lazy), step) << utf8(fixture);
    EXPECT_EQ(made, 0) << utf8(fixture);
    if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
    const auto* request = step.request();
    if (const auto* link = request->as<ExternalRequest::OpenLink>()) return "link " + utf8(link->link.type) + " " + utf8(link->link.path);
    // A request that is not a link is read as an agenda, so a further kind of request needs its
    // own branch before this line.
    const auto* agenda = request->as<ExternalRequest::Agenda>();
    const auto start = Days::date(agenda->start);
    return "agenda " + std::to_string(start.year) + "-" + std::to_string(start.month) + "-" + std::to_string(start.day) +
           "+" + std::to_string(agenda->days);
}

TEST(OpenLinkAtPoint, LinksAndDates) {
    EXPECT_EQ(Commands::command(u"org.link.open")->title(), u"Open Link");
    // The number after the plus counts both ends of a range: the 6th to the 8th is 8 - 6 + 1 = 3,
    // and the reversed range is 6 - 8 + 1 = -1. An impossible date rolls over: month 13 of 2024 is
    // January 2025, whose day 45 is 14 February. Where a link's description holds a date, the link
    // wins.
    const struct {
        std::u16string_view fixture;
        std::string expected;
    } cases[] = {
        {u"See [[info:org#Li|nks]] now\n", "link info org#Links"},
        {u"See [[https://example.org/a][a page |<2024-05-06 Mon>]]\n", "link https //example.org/a"},
        {u"Meet |<2024-05-06 Mon>\n", "agenda 2024-5-6+1"},
        {u"Meet <2024-05-06 Mon>|\n", "failed: No link to follow here"},
        {u"Nothing| here\n", "failed: No link to follow here"},
        {u"|[2024-05-06 Mon]--[2024-05-08 Wed]\n", "agenda 2024-5-6+3"},
        {u"[2024-05-06 Mon]--[2024-05-08 Wed]|\n", "agenda 2024-5-6+3"},
        {u"[2024-05-06 Mon]--[2024-05-0|8 Wed]\n", "agenda 2024-5-6+3"},
        {u"[2024-05-08 Wed]--[2024-05-0|6 Mon]\n", "agenda 2024-5-8+-1"},
        // Other text before the range: the scan from just before the caret
        // reaches the line start, so only the first stamp counts there.
        {u"Trip |[2024-05-06 Mon]--[2024-05-08 Wed]\n", "agenda 2024-5-6+1"},
        {u"Trip [|2024-05-06 Mon]--[2024-05-08 Wed]\n", "agenda 2024-5-6+3"},
        // A range broken across lines is two single stamps.
        {u"[2024-05-06 Mon]--\n[2024-05-0|8 Wed]\n", "agenda 2024-5-8+1"},
        {u"Odd <2024-13-45 Fri|>\n", "agenda 2025-2-14+1"},
        // Abbreviations from any line, the first of a name counting.
        {u"* H\nSee [[gh:a/b|]]\n  #+link: gh https://github.com/%s\n#+LINK: gh https://other/%s", "link https //github.com/a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(opened(c.fixture), c.expected) << utf8(c.fixture);
}

TEST(OpenLinkAtPoint, ElispLinksEvaluate) {
    const auto now = fixedNow();
    const auto utc = CalendarContext::utc();
    // The result is the link's whole text, an arrow and the value. Only the leading form is
    // evaluated; words after it are echoed but change nothing.
    EXPECT_EQ(Links::evaluateElisp(u"(+ 1 2)", now, utc), u"(+ 1 2) => 3");
    EXPECT_EQ(Links::evaluateElisp(u"(+ 1 2) trailing text", now, utc), u"(+ 1 2) trailing text => 3");
    EXPECT_EQ(Links::evaluateElisp(u"(concat \"a\" \"b\")", now, utc), u"(concat \"a\" \"b\") => ab");
    // An unknown variable and a lambda share this one message, while an error raised by a form
    // that can run, such as car of 1, keeps its own wording.
    const std::u16string refused = u"This link uses Emacs Lisp that runs only in Emacs.";
    EXPECT_EQ(Links::evaluateElisp(u"(+ 1 unbound-thing)", now, utc), refused);
    EXPECT_EQ(Links::evaluateElisp(u"(lambda (x) x)", now, utc), refused);
    EXPECT_EQ(Links::evaluateElisp(u"(car 1)", now, utc), u"Wrong type argument: listp, 1");
    // Searching backwards from index 0 can match only at the start, so this is a prefix test: an
    // unclosed form reports its line, and the rest of the wording is left open.
    EXPECT_EQ(Links::evaluateElisp(u"(+ 1", now, utc).rfind(u"line 1: ", 0), 0u);
}

TEST(OpenLinkAtPoint, AttachmentLinksResolveInTheEntryFolder) {
    const std::u16string text = u"#+TITLE: x\n[[attachment:top.txt]]\n* Report\n:PROPERTIES:\n:DIR: att\n:END:\n"
                                u"[[attachment:report.pdf::3]]\n";
    const auto tree = parseDocument(text);
    auto link = [&](std::u16string_view name) {
        // The search is case-sensitive, so "report" skips the heading "Report" and lands inside
        // the second link.
        const auto at = std::int64_t(text.find(name));
        return Links::linkAt(at, text, tree)->link;
    };
    // The one directory that exists is the entry's own: DIR att, taken relative to the document in
    // /notes. With none of them existing, the file is placed beside the document.
    auto folders = [](std::u16string path) { return path == u"/notes/att"; };
    auto none = [](const std::u16string&) { return false; };
    const auto report = Links::attachmentFile(link(u"report"), tree, u"/notes/n.org", u"data/", std::nullopt, folders);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->type, u"file");
    EXPECT_EQ(report->path, u"/notes/att/report.pdf");
    EXPECT_EQ(report->searchOption, u"3");
    EXPECT_EQ(report->position, std::nullopt);
    EXPECT_EQ(Links::attachmentFile(link(u"report"), tree, u"/notes/n.org", u"data/", std::nullopt, none)->path,
              u"/notes/report.pdf");
    // This link stands before the first heading, where the DIR of the Report entry does not reach,
    // so /notes/att is not used although it exists.
    EXPECT_EQ(Links::attachmentFile(link(u"top"), tree, u"/notes/n.org", u"data/", std::nullopt, folders)->path,
              u"/notes/top.txt");
    // Without a document path there is nothing to resolve against, and no file is returned.
    EXPECT_FALSE(Links::attachmentFile(link(u"top"), tree, std::nullopt, u"data/", std::nullopt, folders));
}

TEST(LinkAction, EachTypeAsksForItsOwnAction) {
    const std::u16string text = u"* Entry\n:PROPERTIES:\n:DIR: att\n:END:\n[[attachment:a.pdf]]\n";
    const auto tree = parseDocument(text);
    Links::LinkContext context;
    context.path = u"/notes/today.org";
    // The context points at the tree and does not own it, so the tree must outlive it.
    context.tree = &tree;
    context.home = u"/home/me";
    context.isDirectory = [](const std::u16string& p) { return p == u"/notes/att"; };
    using K = Links::LinkAction::Kind;
    auto act = [&](std::u16string_view written) {
        // Links as the document would hold them, abbreviations expanded.
        const std::u16string doc = u"#+LINK: calc elisp:(+ %s)\n#+LINK: run shell:ls -l %s\n" + std::u16string(written) + u"\n";
        const auto docTree = parseDocument(doc);
        // Three units on is past the two brackets and inside the target, even for the short
        // [[#intro]].
        const auto found = Links::linkAt(std::int64_t(doc.find(written)) + 3, doc, docTree);
        EXPECT_TRUE(found) << utf8(written);
        return Links::action(found->link, context);
    };
    // The kind follows the expanded link, so calc:1 2 becomes the form (+ 1 2) and asks for
    // confirmation as elisp does. File paths are made absolute: ../x.txt from /notes is /x.txt,
    // and -rf becomes /notes/-rf, which no longer begins with a dash. An elisp link holding a bare
    // symbol gets a message instead of a question.
    const struct {
        std::u16string_view link;
        Links::LinkAction expected;
    } cases[] = {
        {u"[[https://example.org/a b?q=1]]", {K::openURL, u"https://example.org/a b?q=1"}},
        {u"[[mailto:me@example.org]]", {K::openURL, u"mailto:me@example.org"}},
        {u"[[doi:10.1000/182]]", {K::openURL, u"https://doi.org/10.1000/182"}},
        {u"[[file:sub/plan.org::*Goals]]", {K::openFile, u"/notes/sub/plan.org", u"*Goals"}},
        {u"[[file:../x.txt::12]]", {K::openFile, u"/x.txt", u"12"}},
        {u"[[file:~/a.org]]", {K::openFile, u"/home/me/a.org"}},
        {u"[[file:-rf]]", {K::openFile, u"/notes/-rf"}},
        {u"[[id:4f2c-11]]", {K::findID, u"4f2c-11"}},
        {u"[[denote:20240101T101010::#x]]", {K::findDenote, u"20240101T101010", u"#x"}},
        {u"[[#intro]]", {K::search, u"#intro"}},
        {u"[[*Goals]]", {K::search, u"*Goals"}},
        {u"[[(ref)]]", {K::search, u"(ref)"}},
        {u"[[elisp:(+ 1 2)]]", {K::confirmElisp, u"(+ 1 2)", std::nullopt, u"Evaluate this Emacs Lisp form? (+ 1 2)"}},
        {u"[[calc:1 2]]", {K::confirmElisp, u"(+ 1 2)", std::nullopt, u"Evaluate this Emacs Lisp form? (+ 1 2)"}},
        {u"[[elisp:org-agenda]]", {K::message, u"quivane doesn't run Emacs commands from elisp: links"}},
        {u"[[shell:echo \"$HOME\" > /tmp/x]]",
         {K::confirmShell, u"echo \"$HOME\" > /tmp/x", std::nullopt, u"Run this shell command? echo \"$HOME\" > /tmp/x"}},
        {u"[[run:/tmp]]", {K::confirmShell, u"ls -l /tmp", std::nullopt, u"Run this shell command? ls -l /tmp"}},
    };
    for (const auto& c : cases) EXPECT_EQ(act(c.link), c.expected) << utf8(c.link);

    // Types are matched by exact case: HTTPS is not taken for https, and the message names it as
    // written.
    EXPECT_EQ(Links::action(OrgLink{u"HTTPS", u"//example.org", std::nullopt, u"HTTPS://example.org", std::nullopt}, context),
              (Links::LinkAction{K::message, u"quivane can't open HTTPS links"}));
    // The attachment's own entry decides its folder.
    const auto inEntry = Links::linkAt(std::int64_t(text.find(u"a.pdf")), text, tree)->link;
    EXPECT_EQ(Links::action(inEntry, context), (Links::LinkAction{K::openFile, u"/notes/att/a.pdf"}));
    // Without a document path an attachment cannot be placed and becomes a message, while a file
    // link with an empty path still opens, carrying only its search option.
    context.path.reset();
    EXPECT_EQ(Links::action(inEntry, context).kind, K::message);
    EXPECT_EQ(Links::action(OrgLink{u"file", u"", u"3", u"file:::3", std::nullopt}, context),
              (Links::LinkAction{K::openFile, u"", u"3"}));
}

} // namespace
