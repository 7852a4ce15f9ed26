// The caret moving into, across and out of a line of megabytes full of
// markup: what the views show of it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditorTesting.h"

namespace quivane {
namespace {

using namespace testing;

// The caret coming into a line of links, emphasis and entities too long to
// restyle at once, or leaving it, shows at once what a view can show of it
// (its two ends and the stretch around the caret) as the same text opened
// afresh with the caret there does; once the styling between events is
// done every line does, also after markup typed meanwhile.
TEST(HugeMarkupLine, MovesStyleAsAFreshEditor) {
    std::u16string huge;
    while (huge.size() < 300000) huge += u"plan *bold* word [[https://example.org/x][a link]] /it/ x \\alpha y ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string text = u"* Heading" + end + huge + end + u"a short line" + end + end + u"After it." + end;
        const auto open = [](const std::u16string& t) {
            auto e = editorOf(t);
            e->setOptions(hidingOptions());
            e->setShowMarkup(false);
            return e;
        };
        auto editor = open(text);
        auto* view = editor->textView();
        editor->finishStyling();
        const auto shown = [](const OrgEditor& e, TextRange r) {
            const auto& t = e.editorText();
            std::vector<std::pair<TextAttributes, std::int64_t>> runs;
            for (const auto& run : t.attributes().lookWithin(t.lines(), t.length(), 2, r.start, r.end))
                runs.emplace_back(t.attributes().attributes(run.attributes), run.end - run.start);
            return runs;
        };
        const auto check = [&](const std::string& where) {
            auto fresh = open(editor->text());
            fresh->textView()->setCaret(view->caret());
            fresh->finishStyling();
            const auto& lines = editor->editorText().lines();
            const TextRange line{lines.start(2), lines.end(2, editor->editorText().length())};
            const std::int64_t caret = std::clamp(view->caret(), line.start, line.end);
            for (const TextRange r : {TextRange{line.start, line.start + 2000}, TextRange{line.end - 2000, line.end},
                                      TextRange{std::max(line.start, caret - 1000), std::min(line.end, caret + 1000)}})
                EXPECT_EQ(shown(*editor, r), shown(*fresh, r)) << where << " at " << r.start << " end " << end.size();
            editor->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << where << " end " << end.size();
        };
        const auto& lines = editor->editorText().lines();
        view->setCaret(lines.start(2) + 10);
        check("into it");
        press(view, Qt::Key_End, Qt::ControlModifier);
        check("to the text's end");
        for (int i = 0; i < 3; ++i) press(view, Qt::Key_Up);
        press(view, Qt::Key_Home);
        press(view, Qt::Key_Left);
        check("left into its end");
        press(view, Qt::Key_Right);
        check("right out of it");
        press(view, Qt::Key_Home, Qt::ControlModifier);
        press(view, Qt::Key_Down);
        check("down into its start");
        // Keys before the styling between events is done: the caret leaves
        // for the short line and markup is typed there and then in the
        // middle of the huge line.
        press(view, Qt::Key_End, Qt::ControlModifier);
        type(view, "*x* ");
        check("markup typed below it");
        view->setCaret(lines.start(2) + 150000);
        type(view, "[[a]] *y* ");
        check("markup typed in its middle");
    }
}

// An incremental search in such a line colours its matches there and takes
// the colour away as it ends, by an arrow or by Escape; what the line shows
// then, and after letters typed at the match, is what the same text opened
// afresh with the caret there shows.
TEST(HugeMarkupLine, SearchedInShowsAsAFreshEditor) {
    std::u16string huge;
    while (huge.size() < 150000) huge += u"plan *bold* word [[https://example.org/x][a link]] /it/ x ";
    huge += u"zqmark *zqmark* [[https://example.org/zqmark][zqmark]] ";
    while (huge.size() < 300000) huge += u"plan *bold* word [[https://example.org/x][a link]] /it/ x ";
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string text = u"* Heading" + end + huge + end + u"After it." + end;
        const auto open = [](const std::u16string& t) {
            auto e = editorOf(t);
            e->setOptions(hidingOptions());
            e->setShowMarkup(false);
            return e;
        };
        for (const int leave : {int(Qt::Key_Right), int(Qt::Key_Escape)}) {
            auto editor = open(text);
            auto* view = editor->textView();
            editor->finishStyling();
            const auto& t = editor->editorText();
            view->setCaret(t.lines().start(2) + 10);
            press(view, Qt::Key_S, Qt::ControlModifier);
            type(view, QStringLiteral("zqmark"));
            ASSERT_TRUE(editor->isearch());
            const std::vector<TextRange> others = editor->highlights();
            ASSERT_EQ(others.size(), 3U) << "end " << end.size();
            for (const TextRange& h : others)
                for (std::int64_t at : {h.start, h.end - 1})
                    EXPECT_TRUE(t.attributes().attributes(t.attributes().at(t.lines(), at)).background.set)
                        << "at " << at << " end " << end.size();
            press(view, leave);
            EXPECT_FALSE(editor->isearch());
            type(view, QStringLiteral("ab"));
            auto fresh = open(editor->text());
            fresh->textView()->setCaret(view->caret());
            fresh->finishStyling();
            editor->finishStyling();
            EXPECT_EQ(looks(*editor), looks(*fresh)) << "key " << leave << " end " << end.size();
        }
    }
}

} // namespace
} // namespace quivane
