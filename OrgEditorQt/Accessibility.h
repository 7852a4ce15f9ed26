#pragma once

#include <QAccessibleWidget>

#include "OrgEditorQt/AccessibleText.h"

namespace quivane {

class OrgTextView;

// What assistive technologies read of a text view: the text as shown
// (AccessibleText), every offset in that shown text and mapped to the
// document's. Client offsets are clamped, never trusted.
class AccessibleTextView : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleTextView(OrgTextView* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    void addSelection(int startOffset, int endOffset) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;
    int cursorPosition() const override;
    QRect characterRect(int offset) const override;
    int selectionCount() const override;
    int offsetAtPoint(const QPoint& point) const override;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    void removeSelection(int selectionIndex) override;
    void setCursorPosition(int position) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    void scrollToSubstring(int startIndex, int endIndex) override;

    // Installs the factory that gives every OrgTextView this interface.
    static void install();

private:
    OrgTextView* view() const;
    const AccessibleText& shown() const;
};

} // namespace quivane
