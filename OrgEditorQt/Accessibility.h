#pragma once

#include <QAccessibleWidget>

namespace quivane {

class OrgTextView;

// What assistive technologies read of a text view: the text as shown, with
// collapsed (hidden) units left out, and offsets in that shown text.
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
    // The shown text and, for each of its units, the text offset it came from.
    void build() const;
    int toShown(std::int64_t offset) const;
    std::int64_t toText(int shown) const;

    mutable QString shown_;
    mutable std::vector<std::int64_t> origin_;
    mutable std::uint64_t generation_ = ~0ull;
};

} // namespace quivane
