/*
 * Puts pictures, files and text on the clipboard or in a drop event and checks which of them reach
 * the editor's onFiles and onImage callbacks and which end up in the text. The callbacks write
 * into a Taken held by reference, so it must be alive whenever a paste or drop can run them.
 * Pastes go through Ctrl+Y, which is why the Emacs keymap is set first; the drop is sent to the
 * viewport as events.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "OrgCore/Keymap/Presets.h"
#include "tests/OrgEditorQt/EditorTesting.h"

namespace quivane {
namespace {

using namespace quivane::testing;

struct Taken {
    std::vector<std::vector<std::u16string>> files;
    std::vector<std::pair<QByteArray, std::u16string>> images;
};

void listen(OrgEditor& editor, Taken& taken) {
    editor.onFiles = [&taken](const std::vector<std::u16string>& files) {
        taken.files.push_back(files);
        return true;
    };
    editor.onImage = [&taken](const QByteArray& bytes, const std::u16string& extension) {
        taken.images.emplace_back(bytes, extension);
        return true;
    };
}

// The clipboard takes ownership of the data, so callers pass a heap object and must not delete it.
void setClipboard(QMimeData* data) {
    QGuiApplication::clipboard()->setMimeData(data);
}

TEST(PasteAndDrop, YankHandsPicturesAndFilesToTheEditorAndTextStaysText) {
    auto editor = editorOf(u"* H\n");
    editor->setKeymap(KeymapPreset(KeymapPreset::emacs).keymap());
    Taken taken;
    listen(*editor, taken);
    auto* view = editor->textView();
    // Offset 4 is the end of the text, after the line feed, so the words pasted later land on the
    // empty line below the heading.
    view->setCaret(4);

    auto* png = new QMimeData;
    // Not a decodable picture: the bytes only have to arrive unchanged. The escape ends at 89
    // because P is no hex digit.
    png->setData(QStringLiteral("image/png"), QByteArray("\x89PNG-bytes"));
    setClipboard(png);
    press(view, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(taken.images.size(), 1u);
    EXPECT_EQ(taken.images[0].first, QByteArray("\x89PNG-bytes"));
    EXPECT_EQ(taken.images[0].second, u"png");
    EXPECT_EQ(editor->text(), u"* H\n");

    // Text that comes with a picture is pasted as text.
    auto* both = new QMimeData;
    both->setText(QStringLiteral("words"));
    both->setData(QStringLiteral("image/png"), QByteArray("png"));
    setClipboard(both);
    press(view, Qt::Key_Y, Qt::ControlModifier);
    // Still the one picture from the first paste.
    EXPECT_EQ(taken.images.size(), 1u);
    EXPECT_EQ(editor->text(), u"* H\nwords");

    auto* file = new QMimeData;
    file->setUrls({QUrl(QStringLiteral("file:///tmp/x.pdf"))});
    setClipboard(file);
    press(view, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(taken.files.size(), 1u);
    // The file URL arrives as a plain local path.
    EXPECT_EQ(taken.files[0], std::vector<std::u16string>{u"/tmp/x.pdf"});

    // Any other picture goes on as PNG.
    QImage red(2, 2, QImage::Format_RGB32);
    // A QImage made from a size starts with uninitialised pixels.
    red.fill(Qt::red);
    auto* tiff = new QMimeData;
    // This stores a QImage and no image/png bytes, so image() has to encode it itself.
    tiff->setImageData(red);
    const auto converted = OrgTextView::image(tiff);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->second, u"png");
    EXPECT_TRUE(converted->first.startsWith("\x89PNG"));
    // Never handed to the clipboard, so it is still the test's to free.
    delete tiff;
}

TEST(PasteAndDrop, APlainDocumentOrAReadOnlyViewPastesAsBefore) {
    application();
    OrgEditor plain(documentOf(u"x"), true, OrgEditor::Mode::plain(std::nullopt));
    plain.setKeymap(KeymapPreset(KeymapPreset::emacs).keymap());
    Taken taken;
    listen(plain, taken);
    auto* png = new QMimeData;
    png->setData(QStringLiteral("image/png"), QByteArray("png"));
    setClipboard(png);
    press(plain.textView(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(taken.images.empty());
    auto readOnly = editorOf(u"* H\n", false);
    listen(*readOnly, taken);
    // The clipboard still holds the PNG set above, so the refusal comes from the view and not from
    // a lack of media.
    EXPECT_FALSE(readOnly->textView()->takeMedia(QGuiApplication::clipboard()->mimeData()));
    EXPECT_TRUE(taken.images.empty());
}

TEST(PasteAndDrop, ADropPutsTheCaretWhereItLands) {
    auto editor = editorOf(u"first line\nsecond line\n");
    Taken taken;
    // No valid offset, so a callback that never ran cannot pass for a caret at 14.
    std::int64_t caretAtDrop = -1;
    auto* view = editor->textView();
    view->show();
    editor->onFiles = [&](const std::vector<std::u16string>& files) {
        taken.files.push_back(files);
        caretAtDrop = view->caret();
        return true;
    };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    // The first line takes 11 units with its line feed, so 14 lies after "sec" in the second line.
    const QPoint at = view->caretRect(14).center().toPoint();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Both actions are offered, but a move would leave the source to remove its original, so copy
    // must be chosen.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    ASSERT_EQ(taken.files.size(), 1u);
    EXPECT_EQ(taken.files[0], std::vector<std::u16string>{u"/tmp/a.txt"});
    // Read inside the callback, so the caret has to move before the files are handed over.
    EXPECT_EQ(caretAtDrop, 14);
}

} // namespace
} // namespace quivane
