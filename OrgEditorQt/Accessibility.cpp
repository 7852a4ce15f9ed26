/*
 * Screen readers and other assistive tools read and steer the editor's text through this adapter.
 * They count offsets in the text as shown, while the view counts in the buffer, so answers go
 * through `visible` or `lowerBound` and requests through `buffer`. The adapter keeps no text of
 * its own: each call asks the editor for its current `AccessibleText`.
 */
#include "OrgEditorQt/Accessibility.h"

#include <algorithm>
#include <cstdint>

#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

namespace {

// Qt offers class names to the factory; a null result leaves the object to other factories or a
// base class's name. The name must match the class with its namespace, as the cast relies on it.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("quivane::OrgTextView") && object && object->isWidgetType())
        return new AccessibleTextView(static_cast<OrgTextView*>(object));
    return nullptr;
}

} // namespace

AccessibleTextView::AccessibleTextView(OrgTextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

// Repeated calls register the factory once.
void AccessibleTextView::install() {
    static bool installed = false;
    if (!installed) QAccessible::installFactory(factory);
    installed = true;
}

OrgTextView* AccessibleTextView::view() const {
    return static_cast<OrgTextView*>(widget());
}

const AccessibleText& AccessibleTextView::shown() const {
    return view()->editor().accessibleText();
}

// Qt finds the text methods through this cast; without it the view would be announced as a plain
// widget.
void* AccessibleTextView::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

namespace {

QString toQString(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// Qt's interface takes int, so larger offsets stop at INT32_MAX and negative ones become 0.
int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

} // namespace

QString AccessibleTextView::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return toQString(shown().string);
    return QAccessibleWidget::text(t);
}

QString AccessibleTextView::text(int startOffset, int endOffset) const {
    // Offsets come from other processes: a stretch outside the text reads nothing.
    auto part = shown().part({startOffset, static_cast<std::int64_t>(endOffset) - startOffset});
    return part ? toQString(*part) : QString();
}

// One less than the model's size; an empty model gives -1, which `toInt` turns into 0.
int AccessibleTextView::characterCount() const {
    return toInt(static_cast<std::int64_t>(shown().model.size()) - 1);
}

int AccessibleTextView::cursorPosition() const {
    return toInt(shown().lowerBound(view()->caret()));
}

void AccessibleTextView::setCursorPosition(int position) {
    view()->setCaret(shown().buffer({position, 0}).location);
}

int AccessibleTextView::selectionCount() const {
    return view()->selectedRange().empty() ? 0 : 1;
}

// Both results are set to 0 first, so a wrong index or an empty selection still gives defined
// values.
void AccessibleTextView::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    TextRange r = view()->selectedRange();
    if (selectionIndex != 0 || r.empty()) return;
    auto v = shown().visible({r.start, r.length()});
    *startOffset = toInt(v.location);
    *endOffset = toInt(v.location + v.length);
}

void AccessibleTextView::setSelection(int, int startOffset, int endOffset) {
    // Widened before subtracting, since the difference of two arbitrary ints can overflow an int.
    auto b = shown().buffer({startOffset, static_cast<std::int64_t>(endOffset) - startOffset});
    view()->setSelection(b.location, b.location + b.length);
}
// The view has one selection, so adding one replaces it.
void AccessibleTextView::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}
void AccessibleTextView::removeSelection(int) {
    view()->setCaret(view()->caret());
}

QString AccessibleTextView::attributes(int offset, int* startOffset, int* endOffset) const {
    // A style run is one composed character.
    auto c = shown().character(offset);
    *startOffset = toInt(c.location);
    *endOffset = toInt(c.location + c.length);
    return {};
}

// The caret's rectangle before the character stands in for the character's own, rounded outwards
// to whole pixels and moved to screen coordinates.
QRect AccessibleTextView::characterRect(int offset) const {
    QRect local = view()->caretRect(shown().buffer({offset, 1}).location).toAlignedRect();
    return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int AccessibleTextView::offsetAtPoint(const QPoint& point) const {
    std::int64_t at = view()->offsetAt(view()->viewport()->mapFromGlobal(point));
    return toInt(shown().visible({at, 0}).location);
}

// Scrolling follows the caret, so this moves the caret to the start of the stretch; the end is not
// used.
void AccessibleTextView::scrollToSubstring(int startIndex, int) {
    view()->setCaret(shown().buffer({startIndex, 0}).location);
    view()->scrollToCaret();
}

} // namespace quivane
