#include <climits>

#include <QAccessible>

#include <gtest/gtest.h>

#include "OrgEditorQt/Accessibility.h"
#include "OrgEditorQt/AccessibleText.h"
#include "tests/OrgEditorQt/EditorTesting.h"

using namespace quivane;
using namespace quivane::testing;
using Span = AccessibleText::Span;

namespace {

TEST(AccessibleText, HiddenUnitsLeftOutEntitiesReadAsShown) {
    AccessibleText a(u"a*b*c", {{3, 4}, {1, 2}}, {});
    EXPECT_EQ(a.string, u"abc");
    EXPECT_EQ(a.model, (std::vector<std::int64_t>{0, 2, 4, 5}));
    EXPECT_EQ(a.visible({2, 1}), (Span{1, 1}));
    EXPECT_EQ(a.buffer({1, 1}), (Span{2, 1}));
    // The caret at the very end is at the shown end.
    EXPECT_EQ(a.visible({5, 0}), (Span{3, 0}));
    // A stretch starting in hidden text starts at the next shown unit.
    EXPECT_EQ(a.visible({1, 2}), (Span{1, 1}));

    // "\alpha" with its first five units hidden and the last one carrying "α".
    AccessibleText alpha(u"x \\alpha y", {{2, 7}}, {{7, u"\u03b1"}});
    EXPECT_EQ(alpha.string, u"x \u03b1 y");
    EXPECT_EQ(alpha.model[2], 7);
    EXPECT_EQ(alpha.buffer({2, 1}), (Span{7, 1}));

    // A display of two units (outside the basic plane): both map to the one carrier.
    AccessibleText wide(u"ab", {}, {{1, u"\U0001D49C"}});
    EXPECT_EQ(wide.string, u"a\U0001D49C");
    EXPECT_EQ(wide.model, (std::vector<std::int64_t>{0, 1, 1, 2}));
    for (Span s : {Span{1, 1}, Span{2, 1}, Span{1, 2}})
        EXPECT_EQ(wide.buffer(s), (Span{1, 1}));
    EXPECT_EQ(wide.character(2), (Span{1, 2}));

    // Empty, or all hidden: nothing to read.
    for (const auto& empty : {AccessibleText(u"", {}, {}), AccessibleText(u"**", {{0, 2}}, {})}) {
        EXPECT_EQ(empty.string, u"");
        EXPECT_EQ(empty.model.size(), 1u);
        EXPECT_EQ(empty.visible({0, 2}), (Span{0, 0}));
        EXPECT_EQ(empty.character(0), (Span{0, 0}));
    }
}

TEST(AccessibleText, LinesAndClientRanges) {
    AccessibleText a(u"one\ntwo\rstill\nthree", {}, {});
    EXPECT_EQ(a.line(0), 0);
    EXPECT_EQ(a.line(6), 1);
    EXPECT_EQ(a.line(10), 1); // a carriage return starts no line
    EXPECT_EQ(a.line(1000), 2);
    EXPECT_EQ(a.lineRange(1), (Span{4, 10}));
    EXPECT_EQ(a.lineRange(2), (Span{14, 5}));
    EXPECT_EQ(a.lineRange(9), (Span{19, 0}));
    EXPECT_EQ(a.insertionPointLine(5), 1);
    // Client numbers never overflow and never read outside the text.
    const std::int64_t huge = INT64_MAX;
    EXPECT_FALSE(a.substring({huge, huge}));
    EXPECT_FALSE(a.substring({-1, 3}));
    EXPECT_FALSE(a.substring({3, 100}));
    EXPECT_EQ(a.substring({4, 3}), u"two");
    EXPECT_EQ(a.visible({huge, huge}), (Span{19, 0}));
    EXPECT_EQ(a.buffer({huge, huge}), (Span{19, 0}));
    EXPECT_EQ(a.buffer({-huge, -huge}), (Span{0, 0}));
}

// The accessible interface of a real view, with the view's own hidden markup and entities.
TEST(AccessibleText, ThroughTheAccessibleInterface) {
    auto editor = editorOf(u"a*b*c and \\alpha\nnext\n");
    EditingOptions options = editor->options();
    options.prettyEntities = true;
    editor->setOptions(options);
    editor->setShowMarkup(false);
    auto* view = editor->textView();
    view->setCaret(18);
    editor->finishStyling();
    AccessibleTextView::install();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(a, nullptr);
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr);
    QString all = t->text(0, t->characterCount());
    EXPECT_TRUE(all.endsWith(QStringLiteral(" and \u03b1\nnext\n"))) << all.toStdString();
    EXPECT_TRUE(t->text(INT_MAX - 1, INT_MAX).isEmpty());
    EXPECT_TRUE(t->text(INT_MIN, 2).isEmpty());
    EXPECT_EQ(t->cursorPosition(), all.indexOf(QStringLiteral("next")) + 1);
    // Two queries share one build; an attribute-only restyle builds again.
    auto builds = editor->accessibleBuilds();
    t->characterCount();
    t->text(0, 1);
    EXPECT_EQ(editor->accessibleBuilds(), builds);
    editor->restyle(0, 5);
    t->characterCount();
    EXPECT_EQ(editor->accessibleBuilds(), builds + 1);
    // Selecting the shown "α" selects its whole source character.
    int alpha = static_cast<int>(all.indexOf(QChar(0x03b1)));
    t->setSelection(0, alpha, alpha + 1);
    EXPECT_EQ(editor->selection(), (TextRange{15, 16}));
}

} // namespace
