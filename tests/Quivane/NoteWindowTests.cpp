/*
 * Drives a whole program window with key strokes through the note commands and the denote query
 * links, then reads back the open path, the buffer text, the prompt and the message. The fixture
 * builds a fresh Program for each test, with the example workspace copied in and the inbox open
 * before the body runs. What a key causes may arrive after the keys return, so results are polled
 * with until, and a prompt is waited for before it is dereferenced.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "OrgApp/Notes/Dailies.h"
#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;
namespace fs = std::filesystem;

struct NoteWindow : ::testing::Test {
    Program p;
    NoteWindow() {
        // Without overwrite_existing, a file of the same name already under notes would make the
        // copy throw.
        fs::copy(fs::path(QUIVANE_FIXTURES) / ".." / ".." / "examples" / "workspace", p.root / "notes",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        p.open("notes/inbox.org");
    }
    // No message reads as an empty string, so a check for wanted words simply fails instead of
    // throwing.
    std::u16string message() const { return p.app->commands().message().value_or(u""); }
};

TEST_F(NoteWindow, ControlCNDDOpensTodaysDailyNoteAtItsEnd) {
    const Instant now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const std::string today = utf16ToUtf8(Dailies::expandTime(u"%<%Y-%m-%d>", now));
    p.keys("C-c n d d");
    const std::u16string note = p.path("notes/daily/" + today + ".org");
    ASSERT_TRUE(until([&] { return p.app->session().path() == note && p.textView(); }))
        << utf16ToUtf8(p.app->session().path().value_or(u"none")) << ": " << utf16ToUtf8(message());
    EXPECT_TRUE(until([&] { return p.caret() == std::int64_t(p.text().size()); })) << p.caret();
    EXPECT_NE(p.text().find(u"#+title: " + utf8ToUtf16(today)), std::u16string::npos);
}

TEST_F(NoteWindow, ControlCNFAsksForANodeAndOpensANewOne) {
    p.keys("C-c n f");
    ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); }));
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Node: ");
    p.type("Fresh idea");
    p.keys("RET");
    // The file name carries the title in lower case with an underscore for the space; whatever
    // precedes it is left open.
    ASSERT_TRUE(until([&] { return p.app->session().path().value_or(u"").ends_with(u"-fresh_idea.org"); }))
        << utf16ToUtf8(message());
    EXPECT_TRUE(message().starts_with(u"Created ")) << utf16ToUtf8(message());
    EXPECT_NE(p.text().find(u"#+title: Fresh idea"), std::u16string::npos);
}

TEST_F(NoteWindow, ControlCNIInsertsALinkToTheNewNode) {
    p.keys("C-c n i");
    ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); }));
    p.type("Linked");
    p.keys("RET");
    // The id can't be known beforehand, so the link's tail and its "[[id:" head are looked for
    // apart.
    ASSERT_TRUE(until([&] { return p.text().find(u"][Linked]]") != std::u16string::npos; }))
        << utf16ToUtf8(message());
    EXPECT_NE(p.text().find(u"[[id:"), std::u16string::npos);
    // Unlike C-c n f, inserting leaves the inbox as the open file.
    EXPECT_EQ(p.app->session().path(), p.path("notes/inbox.org"));
}

TEST_F(NoteWindow, DenoteQueryLinksSayWhatTheyFound) {
    p.write("notes/20250301T101500--plan.org", "#+title: Plan\n");
    // The third link escapes its bracket, so the pattern is a lone "[", which is no valid regexp.
    p.write("notes/query.org", "[[denote:query-filenames:zzz]] [[denote:query-filenames:plan]] "
                               "[[denote:query-contents:\\[]]\n");
    p.app->workspace()->refresh();
    until([&] { return p.app->workspace()->files().size() >= 6; });
    p.open("notes/query.org");
    const struct {
        const char16_t* link;
        std::u16string said;
    } cases[] = {{u"query-filenames:zzz", u"No notes match zzz"}, {u"query-contents", u"Invalid regexp ["}};
    for (const auto& c : cases) {
        // Three characters past the match puts the click inside the link and not on its edge.
        p.clickAt(std::int64_t(p.text().find(c.link)) + 3);
        p.keys("C-c C-o");
        EXPECT_TRUE(until([&] { return message() == c.said; }))
            << utf16ToUtf8(c.link) << ": " << utf16ToUtf8(message());
    }
    // A query that does match asks which note to open instead of leaving a message.
    p.clickAt(std::int64_t(p.text().find(u"query-filenames:plan")) + 3);
    p.keys("C-c C-o");
    ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); })) << utf16ToUtf8(message());
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Notes matching plan: ");
}

} // namespace
} // namespace quivane
