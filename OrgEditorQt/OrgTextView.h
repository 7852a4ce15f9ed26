#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QStaticText>

class QMimeData;

#include "OrgEditorQt/Fragments.h"
#include "OrgEditorQt/KeyEvents.h"
#include "OrgEditorQt/ViewLayout.h"

namespace quivane {

class OrgEditor;
enum class LineNumbersType;

// One pane's view of an editor's text: it lays the text out at its own
// width, paints it (background, gutter, bands, selection, text, extras,
// caret), and turns keys, the mouse and input methods into the editor's
// operations. It adds no editing logic of its own beyond the standard
// text-view actions that commands name by selector.
// Menu actions are application-wide shortcuts, so the view claims through
// QEvent::ShortcutOverride every chord its editor wants (one the keymap binds
// or starts a sequence with, and any chord while a sequence, a search or a
// completion is pending): the Emacs keys C-w, C-s, C-f and C-g then reach the
// editor and not the menu items sharing them.
class OrgTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `layOut`: false when the editor loads its text into the view right after.
    explicit OrgTextView(OrgEditor& editor, QWidget* parent = nullptr, bool layOut = true);
    ~OrgTextView() override;

    OrgEditor& editor() const { return editor_; }
    ViewLayout& layout() { return *layout_; }
    void setTheme(std::shared_ptr<const Theme> theme);

    // The selection: an anchor and a caret (the moving end).
    std::int64_t caret() const { return caret_; }
    std::int64_t anchor() const { return anchor_; }
    TextRange selectedRange() const { return {std::min(anchor_, caret_), std::max(anchor_, caret_)}; }
    void setSelection(std::int64_t anchor, std::int64_t caret);
    void setCaret(std::int64_t offset) { setSelection(offset, offset); }
    bool hasMarkedText() const { return !preedit_.isEmpty(); }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

    // Performs a text-view action by its selector name ("moveForward:",
    // "deleteToEndOfParagraph:", ...); false for a name it does not know.
    bool doCommand(const std::u16string& selector);
    // Types text at the selection, as one step of typing.
    void insertText(const std::u16string& text);

    // Gutter and cursor.
    bool showsLineNumbers() const { return showsLineNumbers_; }
    void setShowsLineNumbers(bool show);
    LineNumbersType lineNumbersType() const { return lineNumbersType_; }
    void setLineNumbersType(LineNumbersType type);
    double textWidth() const { return textWidth_; }
    void setTextWidth(double width);
    bool blockCursor() const { return blockCursor_; }
    void setBlockCursor(bool block);
    QFont lineNumberFont() const { return lineNumberFont_; }
    void setLineNumberFont(const QFont& font);
    // The left inset: the gutter, or the margin that centres a text column.
    double insetWidth() const { return inset_; }
    void updateGutter();
    // The width this view's layout takes with a gutter for a text of `lines` lines.
    double layoutWidth(std::int64_t lines) const;
    // The rows of line numbers a dirty rectangle shows, with the number drawn.
    struct GutterRow {
        double y = 0;
        double height = 0;
        std::int64_t number = 0; // the logical line
        std::int64_t shown = 0;  // what the row displays
        bool current = false;
        bool operator==(const GutterRow&) const = default;
    };
    std::vector<GutterRow> gutterRows(const QRect& dirty);
    std::uint64_t gutterRepaints() const { return gutterRepaints_; }

    // Called by the editor.
    void textReplaced(std::int64_t start, std::int64_t oldEnd, std::int64_t newEnd, std::int64_t firstLine,
                      std::int64_t oldLines, std::int64_t newLines);
    // `heights`: made beforehand for the new text.
    void textReloaded(std::optional<ViewLayout::HeightMap> heights = std::nullopt);
    void invalidateLines(std::int64_t first, std::int64_t last);
    // The units [from, to) of one line restyled: only what meets them is laid
    // out again, and painted when it is shown.
    void invalidateStretch(std::int64_t line, std::int64_t from, std::int64_t to);
    void relayoutAll();
    // An edit's changes between these two calls repaint together, once it
    // has made them all: only the lines it changed, or from them to the
    // bottom when the lines after them moved. Calls nest; outside them each
    // change repaints the whole view.
    void beginEdit();
    void endEdit();
    bool inEdit() const { return editDepth_ > 0; }
    // The whole view paints again (at the end of an edit, within one).
    void repaintAll();
    // How many lines the last paint drew.
    std::int64_t linesPainted() const { return linesPainted_; }
    void scrollToCaret();
    // Scrolls so that the line holding the offset shows.
    void scrollToOffset(std::int64_t offset);
    // The layout y at the top of the page, and scrolling to one.
    double scrollTop() const;
    void setScrollTop(double y);
    // Lines whose hidden state may have changed, as merged 1-based spans.
    void hiddenLinesChanged(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans);
    void redrawGutter();

    // Where a text offset is drawn, in viewport coordinates (for pop-ups and tests).
    QRectF caretRect(std::int64_t offset);
    std::int64_t offsetAt(QPoint viewportPoint);
    // Whether selections draw in the focused colour.
    bool drawsFocused() const;
    // The fragment kind of a line, by the editor's rule.
    FragmentKind fragmentKind(std::int64_t line);
    std::uint64_t paintCount() const { return paintCount_; }

    // Handlers the editor installs.
    std::function<bool(const KeyChord&)> keyHandler;
    std::function<bool(std::int64_t)> onCommandClick;
    std::function<bool(std::int64_t)> onClick;
    std::function<void()> onMouseDown;
    std::function<void()> onFocusChange;
    std::function<void()> onScroll;
    // Files and pictures pasted or dropped: the editor takes them (true) or
    // the view goes on as for plain text.
    std::function<bool(const std::vector<std::u16string>& files)> onFiles;
    std::function<bool(const QByteArray& bytes, const std::u16string& extension)> onImage;

    // The local files on a clipboard or drag, or none.
    static std::vector<std::u16string> files(const QMimeData* data);
    // A picture with its extension: PNG, JPEG and GIF bytes as offered,
    // any other image as PNG; none when plain text comes with it.
    static std::optional<std::pair<QByteArray, std::u16string>> image(const QMimeData* data);
    // Files first, else a picture, handed to the handlers; false when
    // neither is there, the view is read-only or the handler declines.
    bool takeMedia(const QMimeData* data);

    // Long lines run off the right edge (with horizontal scrolling) instead of wrapping.
    bool truncatesLines() const { return truncates_; }
    void setTruncatesLines(bool on);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    double textLeft() const; // viewport x of the layout's x = 0
    double textTop() const;  // viewport y of the layout's y = 0
    void updateScrollBars();
    void updateLayoutWidth();
    double gutterWidth(std::int64_t lines) const;
    double insetFor(double gutter) const;
    double layoutWidthWith(double inset) const;
    bool moveCaret(std::int64_t to, bool extend);
    // The caret's rectangle in layout coordinates, with what shows above it laid out.
    QRectF settledCaretRect(std::int64_t offset);
    // When the caret was last settled, the lines that show from `top` to
    // the caret's line held no long line, and none of them has changed
    // since: a letter typed on that line settles the caret without walking
    // the page above again: two searches of the height map for each line
    // that shows, which under a page of folded headings were a tenth of
    // the work of a typed letter before its paint.
    struct ShortPage {
        std::int64_t top = 0;
        std::int64_t caret = 0;
        bool known = false;
    };
    ShortPage shortPage_;
    std::int64_t graphemeStep(std::int64_t from, int direction) const;
    std::int64_t wordStep(std::int64_t from, int direction) const;
    // The parts of doCommand: each answers for the commands it knows and
    // returns nothing for the others.
    std::optional<bool> doMoveCommand(const std::u16string& name, bool extend);
    std::optional<bool> doDeleteCommand(const std::u16string& name);
    std::optional<bool> doClipboardCommand(const std::u16string& name);
    bool transposeAtCaret();
    void deleteRange(std::int64_t start, std::int64_t end);
    void paintGutter(QPainter& painter, const QRect& dirty);
    void paintGutterRows(QPainter& painter, const std::vector<GutterRow>& rows, const QColor& normal,
                         const QColor& currentColor);
    QColor backgroundColor() const;
    void updateOpaquePainting();
    void restartBlink();
    // Repaints the caret's place alone (the caret and a letter's width beside it).
    void updateCaret();
    bool typeFallback(QKeyEvent* event, bool meta);
    // Lines [first, oldLast] change, and then end at oldLast + delta.
    void markLines(std::int64_t first, std::int64_t oldLast, std::int64_t delta);
    // The units [from, to) of a long line changed and nothing else so far
    // of what the edit under way marked (else its whole line is marked).
    void markStretch(std::int64_t line, std::int64_t from, std::int64_t to);
    double heightOf(std::int64_t first, std::int64_t last) const;

    OrgEditor& editor_;
    std::unique_ptr<ViewLayout> layout_;
    std::int64_t anchor_ = 0;
    std::int64_t caret_ = 0;
    std::optional<double> goalX_;
    bool editable_ = true;
    QString preedit_;
    int preeditCursor_ = 0;

    bool showsLineNumbers_ = false;
    LineNumbersType lineNumbersType_;
    double textWidth_ = 0;
    bool blockCursor_ = false;
    bool truncates_ = false;
    QFont lineNumberFont_;
    // The numbers the gutter drew, laid out once: shaping the same few
    // dozen labels again on every repaint costs as much as the text's lines.
    std::unordered_map<std::int64_t, QStaticText> gutterLabels_;
    // The gutter's strip of the last repaint, drawn again from the picture
    // while its rows, colours and place stay: a key that leaves every line
    // where it was (most keys) blends no label, which for some forty rows
    // took about a sixth of a key's repaint.
    struct GutterPicture {
        std::vector<GutterRow> rows;
        int top = 0, height = 0, width = 0;
        qreal ratio = 1;
        QColor normal, current, background;
        QFont font;
        QImage image;
        bool drawn = false;
    };
    GutterPicture gutterPicture_;
    double inset_ = 0;
    double gutter_ = 0;

    QBasicTimer blink_;
    int flashTime_ = 0; // the platform's caret flash period in ms
    bool caretOn_ = true;
    bool dragging_ = false;
    KeyEvents::AltSide altSide_ = KeyEvents::AltSide::left;
    std::uint64_t paintCount_ = 0;
    std::uint64_t gutterRepaints_ = 0;
    std::int64_t linesPainted_ = 0;
    // The lines an edit under way changed, with the height they had before;
    // of one long line only a stretch (text offsets) when nothing else of it
    // changed.
    struct ChangedLines {
        std::int64_t first = 0;
        std::int64_t last = 0;
        double oldHeight = 0;
        std::optional<TextRange> stretch;
    };
    int editDepth_ = 0;
    std::optional<ChangedLines> changed_;
    bool changedAll_ = false;
    QRectF caretBefore_;
};

} // namespace quivane
