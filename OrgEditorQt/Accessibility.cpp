#include "OrgEditorQt/Accessibility.h"

#include <algorithm>

#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

namespace {

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("quivane::OrgTextView") && object && object->isWidgetType())
        return new AccessibleTextView(static_cast<OrgTextView*>(object));
    return nullptr;
}

} // namespace

AccessibleTextView::AccessibleTextView(OrgTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

void AccessibleTextView::install() {
    static bool installed = false;
    if (!installed) QAccessible::installFactory(factory);
    installed = true;
}

OrgTextView* AccessibleTextView::view() const { return static_cast<OrgTextView*>(widget()); }

void* AccessibleTextView::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleTextView::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) {
        build();
        return shown_;
    }
    return QAccessibleWidget::text(t);
}

void AccessibleTextView::build() const {
    const EditorText& et = view()->editor().editorText();
    const auto& store = et.attributes();
    if (generation_ == store.generation() + static_cast<std::uint64_t>(et.document().revision())) return;
    generation_ = store.generation() + static_cast<std::uint64_t>(et.document().revision());
    shown_.clear();
    origin_.clear();
    const auto& text = et.text();
    for (std::int64_t l = 1; l <= et.lines().count(); ++l) {
        for (const auto& run : store.lineRuns(et.lines(), et.length(), l)) {
            if (store.attributes(run.attributes).collapsed) continue;
            for (std::int64_t i = run.start; i < run.end; ++i) {
                shown_.append(QChar(text[static_cast<std::size_t>(i)]));
                origin_.push_back(i);
            }
        }
    }
}

int AccessibleTextView::toShown(std::int64_t offset) const {
    build();
    return static_cast<int>(std::lower_bound(origin_.begin(), origin_.end(), offset) - origin_.begin());
}

std::int64_t AccessibleTextView::toText(int shown) const {
    build();
    if (shown <= 0) return origin_.empty() ? 0 : origin_.front();
    if (static_cast<std::size_t>(shown) >= origin_.size()) return view()->editor().editorText().length();
    return origin_[static_cast<std::size_t>(shown)];
}

QString AccessibleTextView::text(int startOffset, int endOffset) const {
    build();
    // Offsets come from other processes: clamp before any arithmetic.
    qsizetype n = shown_.size();
    qsizetype s = std::clamp<qsizetype>(startOffset, 0, n), e = std::clamp<qsizetype>(endOffset, s, n);
    return shown_.mid(s, e - s);
}

int AccessibleTextView::characterCount() const {
    build();
    return static_cast<int>(shown_.size());
}

int AccessibleTextView::cursorPosition() const { return toShown(view()->caret()); }
void AccessibleTextView::setCursorPosition(int position) { view()->setCaret(toText(position)); }

int AccessibleTextView::selectionCount() const { return view()->selectedRange().empty() ? 0 : 1; }

void AccessibleTextView::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    TextRange r = view()->selectedRange();
    if (selectionIndex != 0 || r.empty()) return;
    *startOffset = toShown(r.start);
    *endOffset = toShown(r.end);
}

void AccessibleTextView::setSelection(int, int startOffset, int endOffset) {
    view()->setSelection(toText(startOffset), toText(endOffset));
}
void AccessibleTextView::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }
void AccessibleTextView::removeSelection(int) { view()->setCaret(view()->caret()); }

QString AccessibleTextView::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset + 1;
    return {};
}

QRect AccessibleTextView::characterRect(int offset) const {
    QRect local = view()->caretRect(toText(offset)).toAlignedRect();
    return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int AccessibleTextView::offsetAtPoint(const QPoint& point) const {
    return toShown(view()->offsetAt(view()->viewport()->mapFromGlobal(point)));
}

void AccessibleTextView::scrollToSubstring(int startIndex, int) {
    view()->setCaret(toText(startIndex));
    view()->scrollToCaret();
}

} // namespace quivane
