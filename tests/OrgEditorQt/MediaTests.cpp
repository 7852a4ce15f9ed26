#include <filesystem>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "OrgEditorQt/MathJaxTypesetter.h"
#include "OrgEditorQt/MediaBoxes.h"
#include "OrgPresentation/Display/LatexPreview.h"
#include "tests/OrgEditorQt/EditorTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// A directory that lives as long as the object. Its name joins the process id and the running
// test's name, so parallel runs and other tests do not share it. Make one only inside a test body:
// outside a test current_test_info() is null.
struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("media-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
    std::u16string u16() const { return utf8ToUtf16(path.string()); }
};

// Goes from the offset to the attributes in force there at the time of the call. Moving the caret
// or running a command can style the offset differently, so the tests ask again afterwards.
const TextAttributes& attributesAt(OrgEditor& e, std::int64_t offset) {
    auto& text = e.editorText();
    return text.attributes().attributes(text.attributes().at(text.lines(), offset));
}

// Paragraph styles belong to whole lines, so any offset within a line gives the same answer.
const ParagraphStyle& paragraphAt(OrgEditor& e, std::int64_t offset) {
    auto& text = e.editorText();
    return text.attributes().paragraph(text.attributes().paragraphOf(text.lines().line(offset)));
}

// The chords C-c C-x then one more Control key, sent to the view.
void controlCX(QWidget* view, int last) {
    // The order matters: the first two chords only leave a prefix pending, and the third completes
    // it.
    press(view, Qt::Key_C, Qt::ControlModifier);
    press(view, Qt::Key_X, Qt::ControlModifier);
    press(view, last, Qt::ControlModifier);
}

// The callback keeps a reference to `messages`, so the vector must outlive the editor; the tests
// declare it first for that reason.
std::unique_ptr<OrgEditor> shown(std::u16string_view text, std::vector<std::u16string>& messages) {
    auto e = editorOf(text);
    e->onMessage = [&messages](const std::u16string& m) { messages.push_back(m); };
    e->textView()->show();
    return e;
}

TEST(InlineImages, OverTheLineOrUnderTheCaretLine) {
    Folder folder;
    QImage png(10, 20, QImage::Format_ARGB32);
    png.fill(QColor(255, 0, 0));
    ASSERT_TRUE(png.save(QString::fromStdString((folder.path / "a.png").string())));
    // Opening a FIFO to read blocks until something writes to it, so an editor that tried to load
    // this one as a picture would hang the test.
    ASSERT_EQ(::mkfifo((folder.path / "pipe.png").c_str(), 0600), 0);

    std::vector<std::u16string> messages;
    const std::u16string text = u"[[file:a.png]]\n\ntext\n[[file:pipe.png]]\n[[file:missing.png]]\n"
                                u"#+begin_src text\n[[file:a.png]]\n#+end_src\n";
    auto e = shown(text, messages);
    // The links are relative, so the folder has to be known before the command looks for the
    // files.
    e->setBaseDirectory(folder.u16());
    auto* view = e->textView();
    view->setCaret(16);
    controlCX(view, Qt::Key_V);
    ASSERT_FALSE(messages.empty());
    // The count takes every picture line that loads, the one in the block too.
    EXPECT_EQ(messages.back(), u"2 images displayed inline");

    double h = QFontMetricsF(e->theme().font()).height();
    const auto& over = attributesAt(*e, 0);
    ASSERT_TRUE(over.image);
    EXPECT_EQ(over.image->width, 10);
    EXPECT_EQ(over.image->height, 20);
    EXPECT_FALSE(over.image->below);
    // The link stays in the text but is drawn clear, so only the picture over it is seen.
    EXPECT_EQ(over.foreground, ColorRef::clear());
    EXPECT_EQ(attributesAt(*e, 13).image, over.image);
    EXPECT_FLOAT_EQ(paragraphAt(*e, 0).paragraphSpacing, static_cast<float>(std::max(0.0, 24 - h)));
    // The FIFO, the missing file and a picture line inside a shaded block stay text.
    for (auto at : {static_cast<std::int64_t>(text.find(u"pipe")), static_cast<std::int64_t>(text.find(u"missing")),
                    static_cast<std::int64_t>(text.rfind(u"[[file:a.png"))}) {
        EXPECT_FALSE(attributesAt(*e, at).image);
        EXPECT_NE(attributesAt(*e, at).foreground, ColorRef::clear());
    }

    // Painted: red pixels on the image line.
    QImage shot(view->viewport()->size(), QImage::Format_ARGB32);
    view->viewport()->render(&shot);
    // Lines count from 1 here, so this is the top of the picture's line; 30 rows from there hold
    // the whole picture.
    double top = view->layout().top(1);
    int red = 0;
    for (int y = 0; y < static_cast<int>(top + 30) && y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(255, 0, 0)) ++red;
    // The picture is 10 × 20, or 200 pixels at full size; the lower bound leaves room for blended
    // edges.
    EXPECT_GE(red, 150);

    // With the caret inside the link the source must be readable, so the picture moves below it.
    view->setCaret(3);
    const auto& under = attributesAt(*e, 0);
    ASSERT_TRUE(under.image);
    EXPECT_TRUE(under.image->below);
    EXPECT_NE(under.foreground, ColorRef::clear());
    // Now the text line keeps its height for itself, and the spacing has to hold all 24 points.
    EXPECT_FLOAT_EQ(paragraphAt(*e, 0).paragraphSpacing, 24);

    controlCX(view, Qt::Key_V);
    EXPECT_EQ(messages.back(), u"Inline image display turned off");
    EXPECT_FALSE(attributesAt(*e, 0).image);
    EXPECT_FLOAT_EQ(paragraphAt(*e, 0).paragraphSpacing, 0);
}

TEST(InlineImages, WidthLimitAndStartupWord) {
    Folder folder;
    // Twenty times as wide as high, and wider than the view, so the limit must apply.
    QImage wide(2000, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    ASSERT_TRUE(wide.save(QString::fromStdString((folder.path / "wide.png").string())));
    std::vector<std::u16string> messages;
    auto e = shown(u"#+STARTUP: inlineimages\n\n[[" + folder.u16() + u"/wide.png]]", messages);
    EXPECT_TRUE(e->showsImages());
    auto at = static_cast<std::int64_t>(e->text().find(u"[["));
    const auto& a = attributesAt(*e, at);
    ASSERT_TRUE(a.image);
    // Cut to the view's width less 40 points, in proportion.
    EXPECT_GT(a.image->width, 80);
    EXPECT_LT(a.image->width, e->textView()->width());
    EXPECT_DOUBLE_EQ(a.image->height, a.image->width / 20);
    // The last line without a line feed is covered to its end.
    EXPECT_EQ(attributesAt(*e, e->editorText().length() - 1).image, a.image);
}

// A typesetter that needs no outside program: every formula is 12 × 8
// points, "\bad" cannot be typeset.
struct StubTypesetter : LatexPreview::MathTypesetter {
    // The 6 and the 2 are the parts on either side of the baseline and add up to the height of 8.
    std::optional<Typeset> typeset(std::u16string_view latex, bool, double, const RGBA&) override {
        if (latex == u"\\bad") return std::nullopt;
        return Typeset{"stub", 12, 8, 6, 2};
    }
    std::optional<LatexPreview::Bitmap> paint(const Typeset&, int w, int h) override {
        // Four bytes a pixel, all zero at first; setting bytes 1 and 3 makes each pixel opaque
        // green.
        LatexPreview::Bitmap b{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 0)};
        for (std::size_t i = 0; i < b.pixels.size(); i += 4)
            b.pixels[i + 1] = b.pixels[i + 3] = 255; // green
        return b;
    }
};

// The typesetter is one for the whole program, so it is set before a test opens its editor and
// taken out afterwards, or later tests would get the stub.
struct LatexTest : ::testing::Test {
    void SetUp() override { LatexPreview::installTypesetter(std::make_shared<StubTypesetter>()); }
    void TearDown() override { LatexPreview::installTypesetter(nullptr); }
};

TEST_F(LatexTest, PreviewedAwayFromTheCaretLine) {
    std::vector<std::u16string> messages;
    const std::u16string text = u"$a$ and $b$ and $\\bad$\nnext\n";
    auto e = shown(text, messages);
    auto* view = e->textView();
    view->setCaret(static_cast<std::int64_t>(text.find(u"next")));
    controlCX(view, Qt::Key_L);
    // The count is of formulas found, so the refused one is in it.
    EXPECT_EQ(messages.back(), u"3 LaTeX fragments previewed");
    const auto& a = attributesAt(*e, 0);
    ASSERT_TRUE(a.latex);
    EXPECT_TRUE(a.collapsed);
    EXPECT_FALSE(a.latex->environment);
    // The source is collapsed, and its last character carries the picture's 12 points as kerning.
    EXPECT_FLOAT_EQ(attributesAt(*e, 2).kern, 12);
    EXPECT_GE(paragraphAt(*e, 0).minimumLineHeight, 10);
    // A formula the typesetter refuses keeps its source.
    auto bad = static_cast<std::int64_t>(text.find(u"$\\bad"));
    EXPECT_FALSE(attributesAt(*e, bad).latex);
    EXPECT_FALSE(attributesAt(*e, bad).collapsed);
    // The layout gives the picture its width: "and" starts after it.
    auto& block = view->layout().block(1);
    // Position 3 is just after "$a$". The collapsed characters may still take a sliver of width,
    // hence the tolerance.
    double x = block.layout.lineAt(0).cursorToX(3);
    EXPECT_NEAR(x, 12, 1.5);

    QImage shot(view->viewport()->size(), QImage::Format_ARGB32);
    view->viewport()->render(&shot);
    int green = 0;
    for (int y = 0; y < 40 && y < shot.height(); ++y)
        for (int col = 0; col < shot.width(); ++col)
            if (shot.pixelColor(col, y) == QColor(0, 255, 0)) ++green;
    // Two pictures of 12 × 8 make 192 pixels at one pixel a point.
    EXPECT_GT(green, 50);

    view->setCaret(1);
    EXPECT_FALSE(attributesAt(*e, 0).latex);
    EXPECT_FALSE(attributesAt(*e, 0).collapsed);

    controlCX(view, Qt::Key_L);
    EXPECT_EQ(messages.back(), u"LaTeX previews removed");
}

TEST_F(LatexTest, CountsEnvironmentsAndTheStartupWord) {
    std::vector<std::u16string> messages;
    auto one = shown(u"$x$\n", messages);
    // The caret of a new editor is at 0, on the formula's own line, and the formula is counted all
    // the same.
    controlCX(one->textView(), Qt::Key_L);
    EXPECT_EQ(messages.back(), u"1 LaTeX fragment previewed");

    const std::u16string text = u"#+STARTUP: indent hidestars latexpreview\n$x$ at open\n"
                                u"\\begin{equation}\nE = mc^2\n\\end{equation}\nafter\n";
    auto e = shown(text, messages);
    EXPECT_TRUE(e->showsLatex());
    auto x = static_cast<std::int64_t>(text.find(u"$x$"));
    EXPECT_TRUE(attributesAt(*e, x).latex);
    auto env = static_cast<std::int64_t>(text.find(u"\\begin"));
    const auto& first = attributesAt(*e, env);
    ASSERT_TRUE(first.latex);
    EXPECT_TRUE(first.latex->environment);
    // "\begin{equation}" and its line feed take 17 units, so 20 past the start falls in the second
    // line: the clear colour covers more than the first.
    EXPECT_EQ(attributesAt(*e, env + 20).foreground, ColorRef::clear());
    // Three lines are taller than the 8-point picture: no spacing added.
    EXPECT_FLOAT_EQ(paragraphAt(*e, static_cast<std::int64_t>(text.find(u"\\end"))).paragraphSpacing, 0);
    // The caret on any line of the environment shows all of it.
    e->textView()->setCaret(static_cast<std::int64_t>(text.find(u"mc^2")));
    EXPECT_FALSE(attributesAt(*e, env).latex);
    EXPECT_NE(attributesAt(*e, env + 20).foreground, ColorRef::clear());
}

TEST(MathJax, TypesetsToMeasuredPictures) {
    application();
    std::string folder = MathJaxTypesetter::bundledFolder();
    ASSERT_FALSE(folder.empty()) << "scripts/setup unpacks MathJax";
    MathJaxTypesetter mathjax(folder);
    RGBA red{1, 0, 0, 1};
    auto text = mathjax.typeset(u"x^2", false, 20, red);
    ASSERT_TRUE(text);
    EXPECT_GT(text->width, 10);
    EXPECT_GT(text->ascent, 5);
    EXPECT_LT(text->descent, text->ascent);
    // The colour is written into the picture itself, so a formula in another colour has to be
    // typeset again.
    EXPECT_NE(text->picture.find("#ff0000"), std::string::npos);
    auto display = mathjax.typeset(u"\\frac{a}{b}", true, 20, red);
    ASSERT_TRUE(display);
    EXPECT_GT(display->height, text->height);
    EXPECT_GT(display->descent, 0);
    // Broken input gives no result rather than a picture of an error message, and the good formula
    // after the two refusals shows that the typesetter still works.
    EXPECT_FALSE(mathjax.typeset(u"\\frac{a", false, 20, red));
    EXPECT_FALSE(mathjax.typeset(u"\\nosuchmacro", false, 20, red));
    EXPECT_TRUE(mathjax.typeset(u"\\begin{aligned}a &= b\\\\ c &= d\\end{aligned}", true, 20, red));

    // Two pixels a point, rounded up so that a fraction of a pixel at the edge is not cut off.
    auto bitmap = mathjax.paint(*text, static_cast<int>(std::ceil(text->width * 2)),
                                static_cast<int>(std::ceil(text->height * 2)));
    ASSERT_TRUE(bitmap);
    int inked = 0;
    for (std::size_t i = 0; i < bitmap->pixels.size(); i += 4)
        if (bitmap->pixels[i] > 128 && bitmap->pixels[i + 3] > 128 && bitmap->pixels[i + 1] < 64) ++inked;
    EXPECT_GT(inked, 20);
}

TEST(ShrunkColumnsInEditor, StartupWordShrinksBeforeTheFirstStyling) {
    std::vector<std::u16string> messages;
    const std::u16string text = u"#+STARTUP: indent hidestars shrink\n| <3> |\n| abcdefgh |\n";
    auto e = shown(text, messages);
    EXPECT_FALSE(e->shrunk().isEmpty());
    auto cell = static_cast<std::int64_t>(text.find(u"abc"));
    // One sign of shrinking anywhere in the eight letters is enough: a collapsed unit or one that
    // shows a replacement text.
    bool drawnShrunk = false;
    for (std::int64_t i = cell; i < cell + 8; ++i)
        drawnShrunk = drawnShrunk || attributesAt(*e, i).collapsed || !attributesAt(*e, i).entityDisplay.empty();
    EXPECT_TRUE(drawnShrunk);
}

TEST(ShrunkColumnsInEditor, CellsTakeTheirDisplayWidth) {
    std::vector<std::u16string> messages;
    const std::u16string text = u"intro\n| abcdefghijk | ab |\nafter\n";
    auto e = shown(text, messages);
    auto* view = e->textView();
    // The caret is still at 0, in "intro", so the command has no table to work on.
    press(view, Qt::Key_C, Qt::ControlModifier);
    press(view, Qt::Key_Tab);
    EXPECT_EQ(messages.back(), u"Not in a table");

    // An 11-unit cell shown as 4 characters, a 2-unit cell shown as 3.
    auto d1 = static_cast<std::int64_t>(text.find(u"abc")),
         d2 = static_cast<std::int64_t>(text.find(u"ab |"));
    ShrunkColumns value;
    // The key 6 is the offset where the table starts, after "intro" and its line feed. Inside it,
    // columns count from 1, and each cell pairs its source range with the text to show.
    value.tables[6] = {{1, {{{d1, d1 + 11}, u"abc\u2026"}}}, {2, {{{d2, d2 + 2}, u"ab\u2026"}}}};
    e->setShrunkColumns(value);
    // Eleven units shown as four: the first 7 collapse, and the last 4 stay as clear placeholders
    // whose width the shown text takes, so no kerning is needed.
    for (std::int64_t i = d1; i < d1 + 11; ++i) {
        const auto& a = attributesAt(*e, i);
        EXPECT_EQ(a.collapsed, i < d1 + 7) << i;
        EXPECT_EQ(a.foreground, i < d1 + 7 ? Theme::hidden().foreground : ColorRef::clear()) << i;
        EXPECT_EQ(a.kern, 0) << i;
    }
    EXPECT_EQ(attributesAt(*e, d1 + 7).entityDisplay, u"abc\u2026");
    double unit = QFontMetricsF(e->theme().font()).horizontalAdvance(QStringLiteral("0"));
    EXPECT_FALSE(attributesAt(*e, d2).collapsed);
    EXPECT_EQ(attributesAt(*e, d2).entityDisplay, u"ab\u2026");
    EXPECT_EQ(attributesAt(*e, d2 + 1).foreground, ColorRef::clear());
    // Three characters over two units are one short, so the last unit is widened by one character.
    EXPECT_FLOAT_EQ(attributesAt(*e, d2 + 1).kern, static_cast<float>(unit));

    // The commands, with the prompt where the caret is in no column.
    view->setCaret(d1);
    e->run(u"org.table.expand");
    EXPECT_TRUE(e->shrunk().isEmpty());
    EXPECT_FALSE(attributesAt(*e, d1).collapsed);
    press(view, Qt::Key_C, Qt::ControlModifier);
    press(view, Qt::Key_Tab);
    // Without a prompt the command takes the caret's column alone, and the same keys again widen
    // it.
    EXPECT_EQ(e->shrunk().columns(6), (std::vector<std::int64_t>{1}));
    press(view, Qt::Key_C, Qt::ControlModifier);
    press(view, Qt::Key_Tab);
    EXPECT_TRUE(e->shrunk().isEmpty());
    std::optional<Prompt> asked;
    // The reply is given inside the callback, so the command has finished by the time run()
    // returns.
    e->onPrompt = [&](const Prompt& p, std::function<void(std::optional<std::u16string>)> reply) {
        asked = p;
        reply(u"2");
    };
    // Four past "ab |" is the line's end, after the closing bar and so in no column, which makes
    // the command ask.
    view->setCaret(static_cast<std::int64_t>(text.find(u"ab |\n")) + 4);
    e->run(u"org.table.toggle-column-width");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->message, u"Column ranges (e.g. 2-4 6-):");
    EXPECT_EQ(asked->key, u"columns");
    EXPECT_TRUE(asked->requireMatch);
    EXPECT_EQ(e->shrunk().columns(6), (std::vector<std::int64_t>{2}));
    // Either form counts as shrunk: a surplus unit that collapses, or a clear placeholder under
    // the shown text.
    EXPECT_TRUE(attributesAt(*e, d2).foreground == ColorRef::clear() || attributesAt(*e, d2).collapsed);
}

} // namespace
