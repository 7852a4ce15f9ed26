#include <gtest/gtest.h>

#include <string>

#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

// The caret next to a huge line whose height laid out is far from its
// estimate, by keys sent to the window in each preset.

namespace quivane {
namespace {

using namespace window_testing;

// A heading over one line of 150,000 units of links: with their markup
// hidden only the descriptions show, a tenth of the height the line's
// length promises, so the caret below the line moves up by pages as the
// line is laid out, and down again as the markup of the caret's line shows.
// After every key the caret must be on the page, where the key left it:
// drawn off the page, it stayed there until it moved again. With the
// markup shown the line lays out near its estimate.
TEST(WindowLongLine, TheCaretStaysOnThePageNextToAHugeLine) {
    std::string huge;
    while (huge.size() < 150000)
        huge += "[[https://example.org/a/long/path/to/a/page][a]] ";
    std::string below;
    for (int i = 0; i < 60; ++i)
        below += "a line below\n";
    const std::string text = "* A\n" + huge + "\n* B\nthe caret's line\n" + below;
    // The keys of each preset for: the next heading, a line down and up,
    // the top of the file, and a letter typed at the end of the line (back
    // in normal mode after it, where the caret steps back onto the letter).
    struct Keys {
        const char* preset;
        const char* nextHeading;
        const char* down;
        const char* up;
        const char* top;
        const char* letterAtTheEnd;
        bool stepsBack;
    };
    const Keys presets[] = {
        {"emacs", "C-c C-n", "C-n", "C-p", "M-<", "C-e x", false},
        {"mac", "M-s-<down>", "<down>", "<up>", "C-<home>", "<end> x", false},
        {"doom", "] h", "j", "k", "g g", "A x ESC", true},
    };
    for (const Keys& keys : presets) {
        for (const bool hidesMarkup : {true, false}) {
            for (const bool foldsFirst : {true, false}) {
                SCOPED_TRACE(std::string(keys.preset) + (hidesMarkup ? "" : ", markup shown") +
                             (foldsFirst ? ", folded and unfolded" : ", never folded"));
                Program p("[quivane]\nkeymap = \"" + std::string(keys.preset) +
                          "\"\nshow-markup = " + (hidesMarkup ? "false" : "true") + "\n");
                p.write("notes/long.org", text);
                p.open("notes/long.org");
                OrgTextView* view = p.textView();
                ASSERT_NE(view, nullptr);
                ASSERT_EQ(p.caret(), 0);
                ASSERT_EQ(p.editor()->showMarkup(), !hidesMarkup);
                if (foldsFirst) {
                    p.keys("TAB");
                    ASSERT_TRUE(p.editor()->isFoldedHeading(0));
                    p.keys("TAB");
                    ASSERT_FALSE(p.editor()->isFoldedHeading(0));
                }
                const auto onThePage = [&](const char* step) {
                    QApplication::processEvents();
                    const QRectF at = view->caretRect(p.caret());
                    EXPECT_GE(at.top(), -1) << step;
                    EXPECT_LE(at.bottom(), view->viewport()->height() + 1) << step;
                };
                // The caret stands after the letter typed after `line`.
                const auto afterTheLetter = [&](const char* step, std::u16string_view line) {
                    const std::u16string typed = std::u16string(line) + u"x\n";
                    const auto found = p.text().find(typed);
                    ASSERT_NE(found, std::u16string::npos) << step;
                    EXPECT_EQ(p.caret(),
                              static_cast<std::int64_t>(found + line.size()) + (keys.stepsBack ? 0 : 1))
                        << step;
                    onThePage(step);
                };
                p.keys(keys.nextHeading);
                EXPECT_EQ(p.caret(), static_cast<std::int64_t>(p.text().find(u"* B")));
                onThePage("the next heading");
                p.keys(keys.letterAtTheEnd);
                afterTheLetter("a letter on it", u"* B");
                p.keys(keys.down);
                const auto paragraph = static_cast<std::int64_t>(p.text().find(u"the caret's line"));
                EXPECT_GE(p.caret(), paragraph);
                EXPECT_LE(p.caret(), paragraph + 16);
                onThePage("a line down");
                p.keys(keys.letterAtTheEnd);
                afterTheLetter("a letter on that line", u"the caret's line");
                // Into the huge line's last row, whose markup shows while the
                // caret is on it, and out of it again, where it hides.
                const auto hugeStart = static_cast<std::int64_t>(p.text().find(u"[["));
                p.keys(keys.up);
                p.keys(keys.up);
                EXPECT_GT(p.caret(), hugeStart);
                EXPECT_LT(p.caret(), static_cast<std::int64_t>(p.text().find(u"* B")));
                onThePage("up into the huge line");
                p.keys(keys.nextHeading);
                EXPECT_EQ(p.caret(), static_cast<std::int64_t>(p.text().find(u"* Bx")));
                onThePage("out of it to the next heading");
                p.keys(keys.top);
                EXPECT_LE(p.caret(), 3); // on the first line
                onThePage("the top, above the huge line");
                p.keys(keys.letterAtTheEnd);
                afterTheLetter("a letter above it", u"* A");
            }
        }
    }
}

} // namespace
} // namespace quivane
