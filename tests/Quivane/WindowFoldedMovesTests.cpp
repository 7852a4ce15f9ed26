#include <gtest/gtest.h>

#include <string>

#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

// Caret moves over folded drawers and a folded heading (with one under it), by keys and clicks
// sent to the window, in LF and CR LF files and whichever fold came first.

namespace quivane {
namespace {

using namespace window_testing;

// Moves start at a line's left edge and go to a line indented as much (body
// lines sit under their heading's title), or start at a line's end and go
// to a shorter line, so that where they land does not depend on the widths
// of the font's letters.
std::string folds(const std::string& eol) {
    return "* Heading" + eol + "text" + eol + ":LOGBOOK:" + eol +
           "CLOCK: [2026-12-01 Tue 10:00]--[2026-12-01 Tue 11:00] =>  1:00" + eol + ":END:" + eol +
           "after the drawer" + eol + "* Folded" + eol + "body" + eol + ":LOGBOOK:" + eol +
           "CLOCK: [2026-12-02 Wed 10:00]--[2026-12-02 Wed 10:30] =>  0:30" + eol + ":END:" + eol +
           "** Under the fold" + eol + "* Last of all headings" + eol + "tail" + eol;
}

std::int64_t at(const std::u16string& text, std::u16string_view what) {
    const auto found = text.find(what);
    EXPECT_NE(found, std::u16string::npos) << utf16ToUtf8(std::u16string(what));
    return static_cast<std::int64_t>(found);
}

// A place in the text: a line's start (by its first words) and a count of
// units from there; no line for the text's end.
struct Place {
    const char16_t* line;
    std::int64_t plus;
};

bool betweenCrAndLf(const std::u16string& text, std::int64_t offset) {
    return offset > 0 && static_cast<std::size_t>(offset) < text.size() &&
           text[static_cast<std::size_t>(offset) - 1] == u'\r' && text[static_cast<std::size_t>(offset)] == u'\n';
}

// Clicks past the end of the row that shows the line at `lineStart`.
void clickPastTheEnd(Program& p, std::int64_t lineStart) {
    OrgTextView* view = p.textView();
    const QPoint point(view->viewport()->width() - 10, view->caretRect(lineStart).center().toPoint().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QApplication::processEvents();
}

TEST(WindowFoldedMoves, TheCaretStandsOnlyOnShownText) {
    struct Case {
        Place from;
        const char* keys;
        Place to;
    };
    const Case cases[] = {
        // Over a folded drawer to its first line and back.
        {{u"after the drawer", 0}, "<up>", {u":LOGBOOK:", 0}},
        {{u"after the drawer", 16}, "C-p", {u":LOGBOOK:", 9}},
        {{u":LOGBOOK:", 0}, "<down>", {u"after the drawer", 0}},
        {{u":LOGBOOK:", 0}, "C-n", {u"after the drawer", 0}},
        {{u":LOGBOOK:", 9}, "<right>", {u"after the drawer", 0}},
        {{u"after the drawer", 0}, "<left>", {u":LOGBOOK:", 9}},
        {{u":LOGBOOK:", 3}, "<end>", {u":LOGBOOK:", 9}},
        {{u"after the drawer", 3}, "<home>", {u"after the drawer", 0}},
        // Over a folded heading, which holds a folded drawer.
        {{u"* Last", 0}, "<up>", {u"* Folded", 0}},
        {{u"* Last", 22}, "<up>", {u"* Folded", 8}},
        {{u"* Folded", 0}, "<down>", {u"* Last", 0}},
        {{u"* Folded", 8}, "<right>", {u"* Last", 0}},
        {{u"* Last", 0}, "<left>", {u"* Folded", 8}},
        {{u"* Folded", 2}, "<end>", {u"* Folded", 8}},
        {{u"text", 0}, "<down> <down>", {u"after the drawer", 0}},
        {{u"* Last", 0}, "<up> <up> <up>", {u":LOGBOOK:", 0}},
        // The next and previous headings pass over the one under the fold.
        {{u"* Folded", 0}, "C-c C-n", {u"* Last", 0}},
        {{u"* Last", 3}, "C-c C-p", {u"* Folded", 0}},
        {{u"text", 0}, "C-c C-n C-c C-n", {u"* Last", 0}},
        // A page past either end.
        {{u"* Last", 0}, "<prior>", {u"* Heading", 0}},
        {{u"* Heading", 0}, "<next>", {nullptr, 0}},
    };
    // Which fold comes first: the drawers fold as the file opens and the
    // heading after them, or the heading folds before the first drawer does.
    for (const bool drawerLast : {false, true}) {
        for (const std::string eol : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::string(drawerLast ? "drawer last" : "heading last") + (eol.size() == 2 ? " CR LF" : " LF"));
            Program p("[quivane]\nkeymap = \"emacs\"\n");
            p.write("notes/folds.org", folds(eol));
            p.open("notes/folds.org");
            const std::u16string text = p.text();
            const std::int64_t drawer = at(text, u":LOGBOOK:");
            if (drawerLast) {
                p.clickAt(drawer + 2);
                p.keys("TAB");
                ASSERT_FALSE(p.editor()->hidden().containing(at(text, u"CLOCK")));
            }
            p.clickAt(at(text, u"* Folded") + 2);
            p.keys("TAB");
            if (drawerLast) {
                p.clickAt(drawer + 2);
                p.keys("TAB");
            }
            ASSERT_EQ(p.text(), text);
            ASSERT_TRUE(p.editor()->hidden().containing(at(text, u"CLOCK"))) << "the drawer is open";
            ASSERT_TRUE(p.editor()->hidden().containing(at(text, u"body"))) << "the heading is open";
            const auto place = [&](const Place& where) {
                return where.line ? at(text, where.line) + where.plus : static_cast<std::int64_t>(text.size());
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.keys) + " from " + utf16ToUtf8(c.from.line));
                // Put there without a click: one on a heading's stars folds it.
                p.textView()->setCaret(place(c.from));
                ASSERT_EQ(p.caret(), place(c.from));
                p.keys(c.keys);
                EXPECT_EQ(p.caret(), place(c.to));
                EXPECT_FALSE(p.editor()->hidden().containing(p.caret()));
                EXPECT_FALSE(betweenCrAndLf(text, p.caret()));
            }
            // A click past the end of a folded line's row stops before its line break.
            for (const auto& [line, end] : {std::pair{u":LOGBOOK:", 9}, std::pair{u"* Folded", 8}}) {
                clickPastTheEnd(p, at(text, line));
                EXPECT_EQ(p.caret(), at(text, line) + end) << utf16ToUtf8(line);
            }
            // A letter typed where Up put the caret goes there, at the end of
            // the folded drawer's first line.
            p.clickAt(at(text, u"after the drawer") + 16);
            p.keys("<up> Q");
            EXPECT_EQ(p.text(), std::u16string(text).insert(static_cast<std::size_t>(drawer) + 9, u"Q"));
        }
    }
}

} // namespace
} // namespace quivane
