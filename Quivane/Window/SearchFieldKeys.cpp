/*
 * Filters the key presses of a search field and its hit list and turns a few of them into moves
 * between the two, the opened hit and the text. A handled key returns true and goes no further;
 * the rest return false and reach the widget as usual. The field owns the filter, so the two end
 * together.
 */
#include "Quivane/Window/SearchFieldKeys.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "Quivane/Window/SidePanes.h"

namespace quivane {

SearchFieldKeys::SearchFieldKeys(QLineEdit* field, LocationList* hits, std::function<void()> backToText)
    : QObject(field), field_(field), hits_(hits), backToText_(std::move(backToText)) {
    field_->installEventFilter(this);
    hits_->installEventFilter(this);
}

bool SearchFieldKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != field_ && watched != hits_)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad keys carry a modifier of their own, masked out here so that keypad Enter works; with
    // Shift, Control or Alt held, the key passes through.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const int first = hits_->firstLocation();
    switch (key->key()) {
    case Qt::Key_Down:
        if (watched != field_ || first < 0) return false;
        hits_->setCurrentRow(first);
        hits_->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Up:
        if (watched != hits_ || hits_->currentRow() > first) return false;
        field_->setFocus(Qt::BacktabFocusReason);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const int row = watched == field_ ? first : hits_->currentRow();
        // Opening moves the focus to the editor; nothing here is touched after it.
        if (row >= 0) hits_->openRow(row);
        // Return is used up even when there is no hit to open.
        return true;
    }
    case Qt::Key_Escape:
        field_->clear();
        if (backToText_) backToText_();
        return true;
    default:
        return false;
    }
}

} // namespace quivane
