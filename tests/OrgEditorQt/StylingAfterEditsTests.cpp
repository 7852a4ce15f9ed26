// Styling after edits and caret moves: after keys in drawers, long sections,
// huge paragraphs and huge lines, every line looks as in the same text opened
// afresh.

#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QAccessible>
#include <QInputMethodEvent>
#include <QPainter>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <vector>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "EditorTesting.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgEditorQt/Fragments.h"
#include "OrgEditorQt/TextScrollBar.h"
#include "OrgPresentation/Styles/Presentation.h"

namespace quivane {
namespace {

using namespace testing;

// Markup shows on the caret's line only; a caret move within the line that
// was typed in leaves it styled as it is, and a move to another line styles
// both lines again.
TEST(TextView, TypingThenMovingInTheSameLineRestylesNothing) {
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        auto editor = editorOf(u"A *bold* line" + end + u"and a /second/ one" + end);
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        view->setCaret(2);
        press(view, Qt::Key_Right);
        type(view, "xy");
        const std::uint64_t styled = editor->restyleCount();
        press(view, Qt::Key_Left);
        press(view, Qt::Key_End);
        EXPECT_EQ(editor->restyleCount(), styled);
        press(view, Qt::Key_Down);
        EXPECT_GT(editor->restyleCount(), styled);
    }
}

// Letters, list bullets and emphasis marks typed and characters taken away
// all over drawers holding clock lines, notes, properties, paragraphs and
// tables, with LF and CR LF line ends: every line looks as it does in the
// same text opened afresh, also where an edit breaks a drawer's own lines.
TEST(TextView, EditsInDrawersStyleEveryLineAsAFreshEditor) {
    const std::vector<std::u16string> texts = {
        u"* H\n:LOGBOOK:\nCLOCK: [2024-05-01 Wed 10:00]--[2024-05-01 Wed 11:30] =>  1:30\n"
        u"- Note taken on [2024-05-02 Thu 09:00] \\\\\n  a *note\n  still* here\n\n\n:END:\nbody\n",
        u"* H\n:PROPERTIES:\n:ID: 42\n:CUSTOM: value\n:END:\ntext\n",
        u"* H\n:NOTES:\npara *bold\ncontinued* text\n\n| a | b |\n| 1 | 2 |\n:END:\n",
    };
    const std::vector<std::u16string> typed = {u"x", u"- ", u"*", u""};
    for (const std::u16string& lf : texts) {
        for (const bool crlf : {false, true}) {
            std::u16string text;
            for (char16_t c : lf) text += crlf && c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
            for (std::size_t at = 0; at < text.size(); ++at) {
                const std::u16string& put = typed[at % typed.size()];
                // The empty text takes away the character there, never half a line break.
                if (put.empty() && (text[at] == u'\n' || text[at] == u'\r')) continue;
                auto editor = editorOf(text);
                const auto p = static_cast<std::int64_t>(at);
                ASSERT_TRUE(editor->replaceText(p, put.empty() ? p + 1 : p, put));
                auto fresh = editorOf(editor->text());
                EXPECT_EQ(looks(*editor), looks(*fresh))
                    << "at " << at << " put '" << utf16ToUtf8(put) << "' crlf " << crlf << " in " << utf16ToUtf8(lf);
            }
        }
    }
}

// Files of one long section (paragraphs without a heading, a heading over a
// long list, a section whose sub-sections follow a long body): keys near the
// start, in the middle and near the end, some making or unmaking headings and
// items, leave every line as the same text opened afresh shows it.
TEST(TextView, EditsInOneLongSectionStyleAsAFreshEditor) {
    std::u16string paragraphs, list = u"* List\n", body = u"* H\n";
    for (int k = 0; k < 700; ++k) {
        const std::u16string n = utf8ToUtf16(std::to_string(k));
        paragraphs += u"words *bold* " + n + u"\nmore\n\n";
        list += u"- item /it/ " + n + u"\n";
        body += u"line " + n + u"\n";
    }
    body += u"** Sub\ntext\n*** Deeper\nend\n";
    struct Key {
        double at; // where, as a fraction of the text's length
        const char16_t* put;
    };
    const Key keys[] = {{0.5, u"x"}, {0.5, u"\n"}, {0.5, u"\n* "}, {0.5, u"\n- "}, {0.3, u""}, {0.98, u"\n** T"},
                        {0.02, u"*"}};
    for (const std::u16string* lf : {&paragraphs, &list, &body})
        for (const bool crlf : {false, true}) {
            std::u16string text;
            for (char16_t c : *lf) text += crlf && c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
            auto editor = editorOf(text);
            editor->setShowMarkup(false);
            editor->finishStyling();
            for (const Key& k : keys) {
                const std::u16string now = editor->text();
                // At a line's end, so that no line break is split.
                const auto p = static_cast<std::int64_t>(
                    now.find(crlf ? u"\r\n" : u"\n", static_cast<std::size_t>(static_cast<double>(now.size()) * k.at)));
                std::u16string put = k.put;
                if (crlf) {
                    std::u16string withCr;
                    for (char16_t c : put) withCr += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
                    put = withCr;
                }
                // The empty text takes away the character before the line's end.
                ASSERT_TRUE(editor->replaceText(put.empty() ? p - 1 : p, p, put));
                editor->finishStyling();
                auto fresh = editorOf(editor->text());
                fresh->setShowMarkup(false);
                fresh->finishStyling();
                EXPECT_EQ(looks(*editor), looks(*fresh)) << "key at " << k.at << " crlf " << crlf;
            }
        }
}

// An edit of top-level headings restyles and looks up folds again over the
// parts it meets (and the one before, whose end it may move), not over the
// text above them; an edit before the first heading reaches the start.
TEST(TextView, AnEditOfTopLevelHeadingsReachesTheirPartsAlone) {
    const std::u16string text = u"intro\n* A\nbody\n* B\n* C\nc body\n* D\n";
    const ChunkedText chunks(text);
    const auto at = [&](std::u16string_view s) { return static_cast<std::int64_t>(text.find(s)); };
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    struct Case {
        const char* name;
        std::int64_t from, to; // the edit's range
        TextRange reached;     // the range for an edit that touched heading lines
    };
    const Case cases[] = {
        {"from a title's end into the next heading",
         at(u"\n* C"),
         at(u"\n* C") + 3,
         {at(u"* A"), at(u"* D")}},
        {"across two parts",
         at(u"* C"),
         at(u"* D") + 3,
         {at(u"* B"), static_cast<std::int64_t>(text.size())}},
        {"from before the first heading", 2, at(u"* A") + 2, {0, at(u"* B")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrgEditor::affectedRange(tree, chunks, c.from, c.to, true), c.reached) << c.name;
}

// M-RET and its undo, and subtree moves down and back up, on top-level
// parts near the start, in the middle and at the end of a text with folded
// drawers and folded parts: every line looks, and the same lines hide, as in
// the same text opened afresh with the same folds; LF and CR LF.
TEST(TextView, OutlineKeysOnTopLevelPartsStyleAndFoldAsAFreshEditor) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = u"#+TITLE: parts" + eol;
        for (int k = 0; k < 12; ++k) {
            const std::u16string n = utf8ToUtf16(std::to_string(k));
            text += u"* TODO part *" + n + u"* :tag:" + eol;
            if (k % 3 == 0) text += u":PROPERTIES:" + eol + u":ID: " + n + eol + u":END:" + eol;
            if (k % 4 == 1) text += u":LOGBOOK:" + eol + u"- note /" + n + u"/" + eol + u":END:" + eol;
            if (k % 2 == 0) text += u"body " + n + eol + eol;
            if (k % 5 == 2) text += u"** sub " + n + eol;
        }
        const std::string label = eol.size() == 1 ? "LF" : "CR LF";
        for (const int part : {1, 6, 11}) {
            auto editor = editorOf(text);
            editor->setShowMarkup(false);
            FoldState folds = editor->foldState();
            folds.folds.insert(static_cast<std::int64_t>(text.find(u"* TODO part *4*")));
            editor->setFolds(folds);
            auto* view = editor->textView();
            const std::u16string title = u"part *" + utf8ToUtf16(std::to_string(part)) + u"* :tag:";
            const auto expectFresh = [&](const std::string& step) {
                editor->finishStyling();
                auto fresh = editorOf(editor->text());
                fresh->setShowMarkup(false);
                fresh->setFolds(editor->foldState());
                fresh->finishStyling();
                const std::string name = label + " part " + std::to_string(part) + " " + step;
                EXPECT_EQ(looks(*editor), looks(*fresh)) << name;
                EXPECT_EQ(editor->hiddenRanges(), fresh->hiddenRanges()) << name;
            };
            const auto titleEnd = [&] {
                const std::u16string now = editor->text();
                return static_cast<std::int64_t>(now.find(title) + title.size());
            };
            view->setCaret(titleEnd());
            press(view, Qt::Key_Return, Qt::AltModifier, "\r");
            ASSERT_GT(editor->text().size(), text.size()) << label << " part " << part;
            type(view, "new");
            expectFresh("M-RET");
            press(view, Qt::Key_Slash, Qt::ControlModifier, "/");
            press(view, Qt::Key_Slash, Qt::ControlModifier, "/");
            ASSERT_EQ(editor->text(), text) << label << " part " << part;
            expectFresh("undone");
            view->setCaret(titleEnd());
            press(view, part == 11 ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier);
            ASSERT_NE(editor->text(), text) << label << " part " << part;
            expectFresh("moved");
            press(view, part == 11 ? Qt::Key_Down : Qt::Key_Up, Qt::AltModifier);
            ASSERT_EQ(editor->text(), text) << label << " part " << part;
            expectFresh("moved back");
        }
    }
}

// Tab on the heading of a section of thousands of lines hides and shows
// them as one run: the heights and tops of every line are those of an
// editor opened with the same folds, whichever way the sums are changed
// (the section most of the text or a part of it).
TEST(TextView, TabOnALongSectionLaysOutAsAFreshEditor) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        for (const int before : {0, 40}) {
            std::u16string text;
            for (int k = 0; k < before; ++k)
                text += u"* short " + utf8ToUtf16(std::to_string(k)) + eol + u"body" + eol;
            const auto heading = static_cast<std::int64_t>(text.size());
            text += u"* Long section" + eol;
            for (int k = 0; k < 3000; ++k)
                text += (k % 3 == 2 ? std::u16string() : (k % 7 == 0 ? std::u16string(150, u'w') : u"words here")) + eol;
            text += u"** Sub" + eol + u"tail" + eol;
            for (int k = 0; k < before * 300; ++k) text += u"* after " + utf8ToUtf16(std::to_string(k)) + eol;
            auto editor = editorOf(text);
            auto* view = editor->textView();
            view->resize(600, 400);
            view->setCaret(heading);
            const std::string label = (eol.size() == 1 ? "LF, " : "CR LF, ") + std::to_string(before);
            for (int step = 0; step < 3; ++step) {
                press(view, Qt::Key_Tab);
                auto fresh = editorOf(editor->text());
                fresh->textView()->resize(600, 400);
                fresh->setFolds(editor->foldState());
                const std::string name = label + " Tab " + std::to_string(step + 1);
                ASSERT_EQ(editor->hiddenRanges(), fresh->hiddenRanges()) << name;
                const ViewLayout& mine = view->layout();
                const ViewLayout& theirs = fresh->textView()->layout();
                ASSERT_EQ(mine.lineCount(), theirs.lineCount()) << name;
                for (std::int64_t l = 1; l <= mine.lineCount(); ++l) {
                    ASSERT_EQ(mine.height(l), theirs.height(l)) << name << " line " << l;
                    ASSERT_EQ(mine.top(l), theirs.top(l)) << name << " line " << l;
                }
            }
        }
    }
}

// A paragraph of megabytes is styled again only around an edit; markup
// typed there is styled as it is anywhere, and the styles far from it stay.
TEST(TextView, MarkupTypedInAHugeParagraphIsStyled) {
    std::u16string line;
    while (line.size() < 600000) line += u"plain words and *bold* ones ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        auto editor = editorOf(u"A first line" + end + line + end + u"last line" + end);
        editor->finishStyling();
        const auto& et = editor->editorText();
        const auto boldAt = [&](std::int64_t at) { return et.attributes().attributes(et.attributes().at(et.lines(), at)).bold; };
        const std::int64_t far = 12 + static_cast<std::int64_t>(end.size()) + 17; // inside the first "bold"
        ASSERT_TRUE(boldAt(far));
        // In the middle: "and" between the stars of a new pair becomes bold.
        const auto middle = static_cast<std::int64_t>(editor->text().find(u"plain words and", line.size() / 2));
        auto* view = editor->textView();
        view->setCaret(middle + 12);
        type(view, "*");
        view->setCaret(middle + 16);
        type(view, "*");
        EXPECT_TRUE(boldAt(middle + 13));
        EXPECT_FALSE(boldAt(middle + 5));
        EXPECT_TRUE(boldAt(far));
        const std::int64_t last = static_cast<std::int64_t>(editor->text().rfind(u"*bold*")) + 2;
        EXPECT_TRUE(boldAt(last));
    }
}

// Keys among the objects of a line of markup longer than the reach of an
// edit's restyling, which then styles what the reparse made again and the
// text around it: letters, emphasis markers, brackets of a link, blanks,
// BackSpace, an entity and a script, each leaving every line as the same
// text opened afresh with the caret at the same place shows it, with LF and
// CR LF, the markup shown and hidden (entities prettified).
TEST(TextView, KeysInAHugeLineOfMarkupStyleAsAFreshEditor) {
    std::u16string line;
    while (line.size() < 300000)
        line += u"some *bold* and /it/ words x^2 \\beta [[https://example.org][a link]] ~code~ ";
    const std::vector<std::u16string> keys{u"q", u"*", u"/", u"[", u"]", u" ", u"BackSpace", u"\\alpha ", u"_", u"^2 ", u"~"};
    std::mt19937 random(25);
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        for (const bool hidden : {false, true}) {
            auto editor = editorOf(u"* H" + end + line + end + u"After it." + end);
            if (hidden) {
                editor->setOptions(hidingOptions());
                editor->setShowMarkup(false);
            }
            auto* view = editor->textView();
            editor->finishStyling();
            const auto lineStart = static_cast<std::int64_t>(3 + end.size());
            for (int k = 0; k < 14; ++k) {
                const std::u16string& key = keys[random() % keys.size()];
                const std::int64_t at =
                    lineStart + static_cast<std::int64_t>(line.size() / 2 + random() % 4000) - 2000;
                view->setCaret(at);
                if (key == u"BackSpace")
                    press(view, Qt::Key_Backspace);
                else
                    type(view, QString::fromStdU16String(key));
                editor->finishStyling();
                auto fresh = editorOf(editor->text());
                if (hidden) {
                    fresh->setOptions(hidingOptions());
                    fresh->setShowMarkup(false);
                }
                fresh->textView()->setCaret(view->caret());
                fresh->finishStyling();
                ASSERT_EQ(looks(*editor), looks(*fresh))
                    << "key " << k << " at " << at << (end.size() == 2 ? " CR LF" : " LF") << (hidden ? " hidden" : "");
            }
        }
    }
}

// A list item of a line longer than the editor copies whole to style it:
// letters typed in its middle, in its bullet and checkbox and before them
// leave every line, indents included, as the same text opened afresh with
// the caret at the same place shows it.
TEST(TextView, EditsInAHugeListItemStyleAsAFreshEditor) {
    std::u16string words;
    while (words.size() < 100000) words += u"some \\alpha words and *bold* ones ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        auto editor = editorOf(u"* H" + end + u"  12. [X] " + words + end + u"   more" + end + u"after" + end);
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        const std::int64_t item = 3 + static_cast<std::int64_t>(end.size());
        // Where each letter goes: the middle, inside the checkbox, after the
        // bullet's digits, among the leading blanks.
        for (const std::int64_t at : {item + 50000, item + 7, item + 4, item + 1}) {
            view->setCaret(at);
            type(view, "x");
            editor->finishStyling();
            auto fresh = editorOf(editor->text());
            fresh->setShowMarkup(false);
            fresh->textView()->setCaret(at + 1);
            fresh->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << "at " << at - item << " end " << end.size();
        }
    }
}

// Return at the end of a huge line of markup a short line of its paragraph
// follows, the BackSpace that takes that break away again, and Return in
// the huge line's middle, leave every line as the same text opened afresh
// with the caret at the same place shows it, with LF and CR LF.
TEST(TextView, BreaksAtTheEndOfAHugeLineStyleAsAFreshEditor) {
    std::u16string words;
    while (words.size() < 100000) words += u"some *bold* and /it/ words [[https://example.org][a link]] x ";
    words += u"end.";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        auto editor = editorOf(u"* H" + end + words + end + u"a short *line*" + end + end + u"After it." + end);
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        editor->finishStyling();
        const std::int64_t lineEnd = 3 + static_cast<std::int64_t>(end.size() + words.size());
        const auto check = [&](const char* what) {
            editor->finishStyling();
            auto fresh = editorOf(editor->text());
            fresh->setShowMarkup(false);
            fresh->textView()->setCaret(view->caret());
            fresh->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << what << " end " << end.size();
        };
        view->setCaret(lineEnd);
        press(view, Qt::Key_Return);
        check("Return at the end");
        press(view, Qt::Key_Backspace);
        check("BackSpace after it");
        view->setCaret(lineEnd - 50000);
        press(view, Qt::Key_Return);
        check("Return in the middle");
        press(view, Qt::Key_Backspace);
        check("BackSpace in the middle");
    }
}

// The caret going into and out of huge lines, the markup hidden off its
// line and entities prettified, leaves every line as the same text opened
// afresh with the caret at the same place shows it: a heading whose keyword
// has its own colour, a line of markup and entities, and a line of plain
// words, into which letters and then an entity are typed, which must show
// prettified once the caret leaves.
TEST(TextView, TheCaretCrossingHugeLinesStylesAsAFreshEditor) {
    std::u16string heading = u"* NEXT", markup, plain;
    while (heading.size() < 70000) heading += u" heading words \\alpha and *bold*";
    // A script's braced body runs across where the line is read apart when
    // it is prettified whole, a stretch of 1 << 16 units at a time.
    while (markup.size() < 65500) markup += u"some *bold* and /slanted/ words x^2 \\beta [[https://example.org][a link]] ";
    markup += u" q_{";
    while (markup.size() < 65600) markup += u"w ";
    markup += u"} ";
    while (markup.size() < 70000) markup += u"some *bold* and /slanted/ words x^2 \\beta [[https://example.org][a link]] ";
    while (plain.size() < 70000) plain += u"plain words without a mark ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string text =
            u"#+TODO: NEXT | DONE" + end + heading + end + markup + end + plain + end + u"last line" + end;
        // The heading's keyword has a colour of its own, found by its word.
        auto editor = editorOf(text);
        ThemeSpec theme = editor->themeSpec();
        theme.todo[u"NEXT"] = RGBA{0.9, 0.1, 0.4};
        editor->setThemeSpec(theme);
        editor->setOptions(hidingOptions());
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        editor->finishStyling();
        // A short heading shows the keyword's colour as a line styled whole.
        const std::u16string shortText = u"#+TODO: NEXT | DONE" + end + u"* NEXT short" + end;
        auto reference = editorOf(shortText);
        reference->setThemeSpec(theme);
        reference->finishStyling();
        const auto keywordLook = [&](const OrgEditor& e) {
            const auto& store = e.editorText().attributes();
            const auto at = static_cast<std::int64_t>(shortText.find(u"NEXT", 10)) + 1;
            return store.attributes(store.at(e.editorText().lines(), at));
        };
        const auto check = [&](const std::string& where) {
            editor->finishStyling();
            EXPECT_EQ(keywordLook(*editor), keywordLook(*reference)) << where << " end " << end.size();
            auto fresh = editorOf(editor->text());
            fresh->setThemeSpec(theme);
            fresh->setOptions(hidingOptions());
            fresh->setShowMarkup(false);
            fresh->textView()->setCaret(view->caret());
            fresh->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << where << " end " << end.size();
        };
        const auto& lines = editor->editorText().lines();
        view->setCaret(lines.start(6) + 4);
        check("the last line");
        // Up from a line's start and Down from its end cross into the next
        // line; the wrapped rows of a huge line lie between.
        for (const char* step : {"up into the plain line", "up into the markup", "up into the heading"}) {
            press(view, Qt::Key_Home);
            press(view, Qt::Key_Up);
            check(step);
        }
        for (const char* step : {"down into the markup", "down into the plain line", "down out of it"}) {
            press(view, Qt::Key_End);
            press(view, Qt::Key_Down);
            check(step);
        }
        // Letters typed keep the line plain; the entity after them does not.
        view->setCaret(lines.start(5) + 100);
        type(view, "word");
        press(view, Qt::Key_End);
        press(view, Qt::Key_Down);
        check("out of the plain line after letters typed");
        view->setCaret(lines.start(5) + 104);
        type(view, " \\alpha ");
        check("an entity typed in the plain line");
        press(view, Qt::Key_End);
        press(view, Qt::Key_Down);
        check("out of the plain line after it");
        press(view, Qt::Key_Up);
        check("into it again");
        press(view, Qt::Key_Home);
        press(view, Qt::Key_Up);
        check("up out of it");
        view->hide();
    }
}

// A line whose entities and scripts the matcher cannot find within its
// limits is shown as typed and the styling goes on: one prettified whole,
// and a huge one read a stretch at a time as the caret leaves it.
TEST(TextView, LinesThePatternsRunOutInShowAsTyped) {
    std::u16string line, huge;
    while (line.size() < 30000) line += u"words x^2 and \\alpha ";
    while (huge.size() < 70000) huge += u"words x^2 and \\alpha ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string text = u"* Heading" + end + line + end + huge + end + u"last" + end;
        const BriefMatches brief;
        auto editor = editorOf(text);
        editor->setOptions(hidingOptions());
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        const auto& lines = editor->editorText().lines();
        for (const std::int64_t at : {lines.start(2) + 4, lines.start(3) + 4, lines.start(4)}) {
            view->setCaret(at);
            editor->finishStyling();
        }
        EXPECT_EQ(editor->text(), text) << end.size();
        view->hide();
    }
}

// Letters typed on the line below a line longer than the reach of an
// edit's restyling, at that line's end, inside it and on the heading above
// it leave every line as the same text opened afresh with the caret at the
// same place shows it: the part of the long line restyled then is scanned
// for entities and scripts on its own, here with braced script bodies
// holding blanks across where that part begins and ends.
TEST(TextView, KeysNextToAHugeLineStyleAsAFreshEditor) {
    // Where the restyled part of the long line begins for a key on the line
    // below (the edit's reach back from the text's end) and ends for a key
    // on the heading (its reach on from there).
    constexpr std::int64_t reach = std::int64_t{1} << 15;
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string head = u"* Long" + end;
        std::u16string line;
        const auto bracedAround = [&](std::int64_t at) {
            while (static_cast<std::int64_t>(head.size() + line.size()) < at - 60)
                line += u"some \\alpha words x^2 and \\beta\\gamma y_1^2 *bold* ";
            line += u" q_{";
            while (static_cast<std::int64_t>(head.size() + line.size()) < at + 60) line += u"w ";
            line += u"} ";
        };
        bracedAround(static_cast<std::int64_t>(head.size()) + 6 + reach);
        const std::int64_t length = 300000;
        bracedAround(static_cast<std::int64_t>(head.size()) + length - reach + 20);
        while (static_cast<std::int64_t>(line.size()) < length) line += u"some \\alpha words x^2 and ";
        line += u"\\alpha";
        auto editor = editorOf(head + line + end);
        editor->setOptions(hidingOptions());
        editor->setShowMarkup(false);
        auto* view = editor->textView();
        editor->finishStyling();
        const auto check = [&](const char* where) {
            editor->finishStyling();
            auto fresh = editorOf(editor->text());
            fresh->setOptions(hidingOptions());
            fresh->setShowMarkup(false);
            fresh->textView()->setCaret(view->caret());
            fresh->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << where << " end " << end.size();
        };
        view->setCaret(static_cast<std::int64_t>(editor->text().size()));
        for (const char* letter : {"a", "b", "c"}) {
            type(view, letter);
            check("below");
        }
        view->setCaret(static_cast<std::int64_t>(head.size() + line.size()));
        type(view, "x");
        check("at the line's end");
        view->setCaret(static_cast<std::int64_t>(head.size() + line.size() / 2));
        type(view, "x");
        check("inside");
        view->setCaret(6);
        type(view, "x");
        check("on the heading");
    }
}

// Return typed at the end of a text makes an empty last line after the
// final line break, which holds no unit: it is styled as the same text
// opened afresh styles it (indented as the section it ends, or not at all
// before the first heading), with LF and CR LF.
TEST(TextView, AnEmptyLineTypedAtTheEndStylesAsAFreshEditor) {
    const std::u16string texts[] = {u"* Inbox\n", u"* H\nbody\n", u"* H\n- item\n", u"para\n",
                                    u"** H\n:LOGBOOK:\nx\n"};
    const char16_t* keys[] = {u"\r", u"abc\r", u"- i\r", u"* T\r", u"\rx\r"};
    for (const std::u16string& lf : texts)
        for (const bool crlf : {false, true})
            for (const char16_t* put : keys) {
                std::u16string text;
                for (char16_t c : lf)
                    text += crlf && c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
                auto editor = editorOf(text);
                editor->finishStyling();
                auto* view = editor->textView();
                view->setCaret(static_cast<std::int64_t>(text.size()));
                for (const char16_t* c = put; *c; ++c) {
                    if (*c == u'\r')
                        press(view, Qt::Key_Return);
                    else
                        type(view, QString(QChar(*c)));
                }
                editor->finishStyling();
                auto fresh = editorOf(editor->text());
                fresh->textView()->setCaret(static_cast<std::int64_t>(editor->text().size()));
                fresh->finishStyling();
                std::string shown;
                for (const char16_t* c = put; *c; ++c)
                    shown += *c == u'\r' ? std::string("<RET>") : std::string(1, static_cast<char>(*c));
                EXPECT_EQ(looks(*editor), looks(*fresh))
                    << "typed " << shown << " after " << utf16ToUtf8(lf) << " crlf " << crlf;
            }
}

} // namespace
} // namespace quivane
