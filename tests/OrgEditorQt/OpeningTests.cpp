// Taking a document: the whole-text work done beforehand on another thread
// gives the editor it would have made itself, the line index and height map
// built in pieces agree with the one-by-one builds, and keys, scrolling,
// search and edits behave while the styling of the rest is still pending.

#include <thread>
#include <tuple>

#include <QWheelEvent>

#include <gtest/gtest.h>

#include "EditorTesting.h"
#include "OrgEditorQt/OrgTextView.h"
#include "OrgEditorQt/ViewLayout.h"

namespace quivane {
namespace {

using namespace testing;

// Every styled run of the text with its attributes, and each line's paragraph style.
struct Styled {
    std::vector<std::tuple<std::int64_t, std::int64_t, TextAttributes>> runs;
    std::vector<ParagraphStyle> paragraphs;
    bool operator==(const Styled&) const = default;
};

Styled styled(const OrgEditor& editor) {
    const EditorText& text = editor.editorText();
    const AttributeStore& store = text.attributes();
    Styled out;
    store.forEachStyledRun(text.lines(), text.length(), [&](const AttributeStore::Run& run) {
        out.runs.emplace_back(run.start, run.end, store.attributes(run.attributes));
    });
    for (std::int64_t l = 1; l <= text.lines().count(); ++l) out.paragraphs.push_back(store.paragraph(store.paragraphOf(l)));
    return out;
}

// Folded at start-up, with a drawer, a block, a table and a list.
std::u16string notes(int sections) {
    std::u16string text = u"#+STARTUP: overview\n#+TITLE: Notes\n\nOpening words.\n";
    for (int i = 0; i < sections; ++i) {
        const std::u16string n = utf8ToUtf16(std::to_string(i));
        text += u"* TODO Heading " + n + u" :tag:\n:PROPERTIES:\n:ID: " + n + u"\n:END:\nSome *bold* text " + n +
                u".\n#+begin_src sh\necho " + n + u"\n#+end_src\n| a | b |\n|---+---|\n| 1 | 2 |\n- item\n  - [ ] box\n** Sub " + n +
                u"\nBody.\n";
    }
    return text;
}

TEST(Opening, WorkPreparedElsewhereMakesTheSameEditor) {
    application();
    const std::u16string text = notes(40);
    std::u16string crlf;
    for (const char16_t c : text) {
        if (c == u'\n') crlf += u'\r';
        crlf += c;
    }
    const OrgEditor::FirstView first = OrgEditor::firstView();
    OrgEditor::FirstView other = first;
    for (double& width : other.widths) width += 100;
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string preparedFor; // the text the work was done for
        std::optional<OrgEditor::FirstView> firstView;
    };
    for (const Case& c : {Case{"for this document", text, text, std::nullopt},
                          Case{"with the first view's heights", text, text, first},
                          Case{"with CR LF line ends", crlf, crlf, first},
                          Case{"with heights for another width", text, text, other},
                          Case{"for an older text", text, notes(3), first}}) {
        SCOPED_TRACE(c.name);
        const DocumentState document = documentOf(c.text);
        const DocumentState before = c.preparedFor == c.text ? document : documentOf(c.preparedFor);
        std::optional<OrgEditor::Prepared> prepared;
        std::thread([&] {
            prepared = OrgEditor::prepare(before, OrgEditor::Mode::orgFile(), EditingOptions::org(), c.firstView);
        }).join();
        OrgEditor made(document, std::move(prepared));
        OrgEditor direct(document);
        ViewLayout& a = made.textView()->layout();
        ViewLayout& b = direct.textView()->layout();
        // What the work aside starts from is what a view of this text starts
        // from, so its heights are taken as they are.
        EXPECT_EQ(first.forLines(direct.editorText().lines().count()), b.estimate());
        ASSERT_EQ(a.lineCount(), b.lineCount());
        for (std::int64_t l = 1; l <= a.lineCount(); ++l) {
            ASSERT_EQ(a.height(l), b.height(l)) << l;
            ASSERT_EQ(a.top(l), b.top(l)) << l;
        }
        made.textView()->resize(600, 400);
        direct.textView()->resize(600, 400);
        EXPECT_EQ(made.editorText().lines().starts(), direct.editorText().lines().starts());
        EXPECT_FALSE(made.hiddenRanges().empty());
        EXPECT_EQ(made.hiddenRanges(), direct.hiddenRanges());
        EXPECT_EQ(made.foldState(), direct.foldState());
        EXPECT_EQ(made.shadedBlocks(), direct.shadedBlocks());
        EXPECT_EQ(made.hidden().ranges(), direct.hidden().ranges());
        EXPECT_EQ(a.lineCount(), b.lineCount());
        EXPECT_EQ(a.totalHeight(), b.totalHeight());
        made.finishStyling();
        direct.finishStyling();
        EXPECT_EQ(styled(made), styled(direct));
    }
}

TEST(Opening, LineStartsFoundInPiecesAgreeWithOneScan) {
    // Long enough to be scanned in pieces; line feeds fall on and beside
    // the piece bounds, with carriage returns that are ordinary text here.
    std::u16string text;
    for (int i = 0; text.size() < (std::size_t{1} << 22) + 1000; ++i)
        text += i % 7 == 0 ? u"\r\n" : i % 5 == 0 ? u"\n\n" : u"line " + utf8ToUtf16(std::to_string(i)) + u"\r";
    for (std::size_t k = 1; k < 8; ++k) text[text.size() * k / 8] = u'\n';
    std::vector<std::int64_t> expected{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n') expected.push_back(static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(LineIndex(text).starts(), expected);
    text += u"\n";
    expected.push_back(static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(LineIndex(text).starts(), expected);
}

TEST(Opening, LongLinesFoundInPiecesAgreeWithOneScan) {
    // Scanned in pieces, starts more than 65,535 units apart are kept in
    // blocks of their own: lines that long, a piece without a line feed, and
    // blocks of lines the pieces share.
    for (const std::size_t longLine : {std::size_t{70000}, std::size_t{1} << 20}) {
        std::u16string text;
        for (int i = 0; text.size() < (std::size_t{1} << 22) + 1000; ++i)
            text += i % 50 == 0 ? std::u16string(longLine, u'x') + u"\n" : u"short\n";
        std::vector<std::int64_t> expected{0};
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == u'\n') expected.push_back(static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(LineIndex(text).starts(), expected) << longLine;
        LineIndex chunked;
        chunked.rebuild(ChunkedText(text));
        EXPECT_EQ(chunked.starts(), expected) << longLine;
    }
}

TEST(Opening, AHugeHeightMapSumsAsLineByLine) {
    // Over a million lines, some hidden, some wrapping: the heights are
    // summed in pieces.
    application();
    std::u16string text;
    for (int i = 0; i < (1 << 20) + 77; ++i) text += i % 1000 == 0 ? std::u16string(300, u'w') + u"\n" : u"x\n";
    auto editor = std::make_unique<OrgEditor>(documentOf(text), true, OrgEditor::Mode::plain(std::nullopt));
    editor->textView()->resize(600, 400);
    ViewLayout& layout = editor->textView()->layout();
    ASSERT_EQ(layout.lineCount(), (1 << 20) + 78);
    double sum = 0;
    for (std::int64_t l = 1; l <= layout.lineCount(); ++l) {
        if (l % 4099 == 1 || l > layout.lineCount() - 3) {
            ASSERT_EQ(layout.top(l), sum) << l;
            if (layout.height(l) > 0) {
                ASSERT_EQ(layout.lineAt(sum), l) << l;
            }
        }
        sum += layout.height(l);
    }
    EXPECT_EQ(layout.totalHeight(), sum);
    EXPECT_GT(layout.height(1001), layout.height(2));
}

TEST(Opening, AMillionLinesHiddenAtOnceLayOutAsMadeAfresh) {
    // One span of over a million lines is compared in pieces side by side,
    // their runs of lines turned hidden or shown counted and then written in
    // place; a run may stop at a piece's end. The runs of another span come
    // first in the list.
    application();
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        SCOPED_TRACE(eol.size() == 2 ? "CR LF" : "LF");
        std::u16string text;
        const int count = (1 << 20) + 77;
        for (int i = 0; i < count; ++i) text += (i % 1000 == 0 ? std::u16string(300, u'w') : u"x") + eol;
        auto editor = std::make_unique<OrgEditor>(documentOf(text), true, OrgEditor::Mode::plain(std::nullopt));
        const EditorText& et = editor->editorText();
        // 0-based lines hidden: first every third, then stretches of
        // hundreds of thousands and single lines, some across the pieces'
        // bounds (an eighth of the lines each).
        std::function<bool(std::size_t)> hidden = [](std::size_t l) { return l % 3 == 1; };
        const auto made = [&] {
            auto layout = std::make_unique<ViewLayout>(et, editor->sharedTheme(), false);
            layout->setWidth(600);
            layout->setWrap(true);
            layout->setHiddenLinesTest([&](const LineIndex&, std::size_t first, std::size_t last, std::int64_t,
                                           std::vector<char>& out) {
                out.assign(last - first, 0);
                for (std::size_t l = first; l < last; ++l) out[l - first] = hidden(l) ? 1 : 0;
            });
            layout->reset();
            return layout;
        };
        auto layout = made();
        const auto n = static_cast<std::size_t>(layout->lineCount());
        ASSERT_EQ(n, static_cast<std::size_t>(count) + 1);
        hidden = [n](std::size_t l) {
            if (l >= n / 8 - 5 && l < n / 8 + 300000) return true;
            if (l >= n / 2 - 1 && l <= n / 2) return true;
            return l % 3 == 1 && l > n - 1000;
        };
        layout->hiddenChanged({{3, 40}, {1, static_cast<std::int64_t>(n)}});
        const auto afresh = made();
        for (std::int64_t l = 1; l <= static_cast<std::int64_t>(n); ++l) {
            ASSERT_EQ(layout->height(l), afresh->height(l)) << l;
            if (l % 4099 == 1) {
                ASSERT_EQ(layout->top(l), afresh->top(l)) << l;
            }
        }
        EXPECT_EQ(layout->totalHeight(), afresh->totalHeight());
        EXPECT_EQ(layout->height(static_cast<std::int64_t>(n / 8) + 1), 0);
        EXPECT_GT(layout->height(static_cast<std::int64_t>(n / 8) + 300001), 0);
    }
}

// A file whose styling goes on in slices after it opens.
struct Pending {
    std::u16string text = notes(600) + u"* The last heading\nfindme here\n";
    std::unique_ptr<OrgEditor> editor = editorOf(text);
    OrgTextView* view = editor->textView();
    Pending() {
        editor->setFolds(FoldState{}); // everything shown
        view->show();
    }
};

TEST(Opening, KeysScrollingAndSearchWhileTheRestIsStillStyled) {
    Pending p;
    OrgEditor& editor = *p.editor;
    ASSERT_LT(editor.styledUpTo(), static_cast<std::int64_t>(p.text.size()));

    // To the end, far past what is styled: the page shown there is styled
    // before the styling from the top gets there, as a file opened with
    // that text styles it.
    press(p.view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(p.view->caret(), static_cast<std::int64_t>(p.text.size()));
    QApplication::processEvents();
    EXPECT_LT(editor.styledUpTo(), static_cast<std::int64_t>(p.text.size()));
    const auto last = static_cast<std::int64_t>(p.text.find(u"* The last heading"));
    const AttributeStore& store = editor.editorText().attributes();
    auto opened = editorOf(p.text);
    opened->finishStyling();
    const AttributeStore& want = opened->editorText().attributes();
    for (std::int64_t at : {last, last + 6, last + 20}) {
        SCOPED_TRACE(at);
        EXPECT_NE(store.at(editor.editorText().lines(), at), AttributeStore::base);
        EXPECT_EQ(store.attributes(store.at(editor.editorText().lines(), at)),
                  want.attributes(want.at(opened->editorText().lines(), at)));
    }

    // A key there.
    type(p.view, QStringLiteral("z"));
    EXPECT_EQ(editor.text(), p.text + u"z");

    // The wheel scrolls up from there.
    const double before = p.view->scrollTop();
    QWheelEvent wheel(QPointF(50, 50), p.view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(p.view->viewport(), &wheel);
    EXPECT_LT(p.view->scrollTop(), before);

    // A search from the top finds the text near the end.
    press(p.view, Qt::Key_Home, Qt::ControlModifier);
    press(p.view, Qt::Key_S, Qt::ControlModifier);
    type(p.view, QStringLiteral("findme"));
    press(p.view, Qt::Key_Return);
    const auto found = static_cast<std::int64_t>(p.text.find(u"findme"));
    EXPECT_EQ(p.view->caret(), found + 6);
    EXPECT_FALSE(editor.isearch());
    EXPECT_LT(editor.styledUpTo(), static_cast<std::int64_t>(p.text.size()));

    // Once styled, it is styled as a file opened with that text.
    editor.finishStyling();
    auto fresh = editorOf(editor.text());
    fresh->setFolds(FoldState{});
    fresh->finishStyling();
    EXPECT_EQ(styled(editor), styled(*fresh));
}

TEST(Opening, AFoldedPageFarAheadIsStyledWhateverItsSectionsHold) {
    // The last page shows headings whose folded sections hold far more
    // text than a slice styles.
    std::u16string text = notes(3000);
    for (int i = 0; i < 40; ++i)
        text += u"* Last " + utf8ToUtf16(std::to_string(i)) + u"\n" + std::u16string(3000, u'w') + u"\n";
    auto editor = editorOf(text);
    OrgTextView* view = editor->textView();
    view->show();
    press(view, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 8; ++i) QApplication::processEvents();
    ASSERT_LT(editor->styledUpTo(), static_cast<std::int64_t>(text.size()) / 2);
    const EditorText& shown = editor->editorText();
    const ViewLayout& layout = view->layout();
    const std::int64_t first = layout.lineAt(std::max(0.0, view->scrollTop()));
    const std::int64_t last = layout.lineAt(view->scrollTop() + view->viewport()->height() - 1);
    ASSERT_GT(shown.lines().start(last) - shown.lines().start(first), 40000);
    for (std::int64_t line : {first, last}) {
        SCOPED_TRACE(line);
        EXPECT_NE(shown.attributes().at(shown.lines(), shown.lines().start(line) + 2), AttributeStore::base);
    }
}

TEST(Opening, AnEditWhileTheRestIsStillStyledIsStyledAsIfOpenedSo) {
    Pending p;
    OrgEditor& editor = *p.editor;
    // Edits after and inside the styled part: a new heading far ahead,
    // markup where styling has been, a line taken out in the middle.
    const std::int64_t styled0 = editor.styledUpTo();
    const auto far = static_cast<std::int64_t>(p.text.find(u"* TODO Heading 500"));
    ASSERT_GT(far, styled0);
    ASSERT_TRUE(editor.replaceText(far, far, u"* NEXT Inserted far ahead\n"));
    ASSERT_TRUE(editor.replaceText(40, 40, u"/slanted/ "));
    const auto middle = static_cast<std::int64_t>(editor.text().find(u"Some *bold* text 300"));
    ASSERT_TRUE(editor.replaceText(middle, middle + 22, u""));
    QApplication::processEvents(); // a slice or two of styling
    editor.finishStyling();
    auto fresh = editorOf(editor.text());
    fresh->setFolds(FoldState{});
    fresh->finishStyling();
    EXPECT_EQ(styled(editor), styled(*fresh));
}

// A line of megabytes full of links, emphasis and entities after the first.
std::u16string hugeMarkupText(std::u16string_view end) {
    std::u16string huge;
    while (huge.size() < 400000) huge += u"plan *bold* word [[https://example.org/x][a link]] /it/ x \\alpha y ";
    return u"First line" + std::u16string(end) + huge + std::u16string(end) + u"a short line" + std::u16string(end) +
           std::u16string(end) + u"After it." + std::u16string(end);
}

// Such a line is styled a chunk at a time, the first screen at once, and
// ends up styled as it is when restyled whole, markup shown or hidden.
TEST(Opening, AHugeLineStyledInChunksEndsAsIfStyledWhole) {
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string text = hugeMarkupText(end);
        const auto lineEnd = static_cast<std::int64_t>(text.find(u"a short line"));
        for (const bool show : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "end " << end.size() << " markup shown " << show);
            const auto open = [&] {
                auto e = editorOf(text);
                e->setOptions(hidingOptions());
                e->setShowMarkup(show);
                return e;
            };
            auto editor = open();
            const auto& shown = editor->editorText();
            EXPECT_LT(editor->styledUpTo(), lineEnd - 100000);
            const auto bold = static_cast<std::int64_t>(text.find(u"*bold*"));
            EXPECT_NE(shown.attributes().at(shown.lines(), bold + 2), AttributeStore::base);
            editor->finishStyling();
            auto whole = open();
            whole->finishStyling();
            whole->restyle(0, whole->editorText().length());
            EXPECT_EQ(looks(*editor), looks(*whole));
        }
    }
}

// The end of such a line shown before the chunks reach it is styled ahead
// of them, without the rest of the line between, which they style next.
TEST(Opening, TheShownEndOfAHugeLineIsStyledAheadAlone) {
    const std::u16string text = hugeMarkupText(u"\n");
    auto editor = editorOf(text);
    OrgTextView* view = editor->textView();
    view->show();
    press(view, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const auto lineEnd = static_cast<std::int64_t>(text.find(u"a short line"));
    const auto nearEnd = static_cast<std::int64_t>(text.rfind(u"*bold*"));
    const auto middle = static_cast<std::int64_t>(text.find(u"*bold*", static_cast<std::size_t>(lineEnd / 2)));
    ASSERT_LT(editor->styledUpTo(), middle);
    const EditorText& shown = editor->editorText();
    const auto at = [&](std::int64_t p) { return shown.attributes().at(shown.lines(), p); };
    EXPECT_NE(at(nearEnd + 2), AttributeStore::base);
    EXPECT_EQ(at(middle + 2), AttributeStore::base);
    // The styling between events goes on through the rest of it.
    for (int i = 0; i < 1000 && editor->styledUpTo() < shown.length(); ++i) QApplication::processEvents();
    EXPECT_EQ(editor->styledUpTo(), shown.length());
    EXPECT_NE(at(middle + 2), AttributeStore::base);
}

} // namespace
} // namespace quivane
