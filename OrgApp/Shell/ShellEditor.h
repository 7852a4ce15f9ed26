#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QRect>

class QWidget;

namespace quivane {

struct EditorSettings;

// What the shell asks of one file's editor controller. One editor serves
// every pane that shows its file, each pane through a text view of its own on
// the one text; the editor owns its text views and deletes them with itself
// or when a view is removed.
class ShellEditor {
public:
    virtual ~ShellEditor() = default;

    // The text views in the order made; the first is made with the editor and
    // is never removed.
    virtual std::vector<QWidget*> textViews() const = 0;
    // The view that last had the keyboard focus (the first until another had it).
    virtual QWidget* textView() const = 0;
    // Another text view on the same text.
    virtual QWidget* addView(QRect frame) = 0;
    // Detaches and deletes a view; the first view and unknown views are refused.
    virtual void removeView(QWidget* view) = 0;
    // Wraps a text view in a new scroll view with the line-number gutter.
    virtual QWidget* makeScrollView(QWidget* textView) = 0;

    // Runs a command id on this editor, as a key binding would.
    virtual void run(const std::u16string& id) = 0;
    // Puts the caret at a UTF-16 offset (clamped to the text) and scrolls it into view.
    virtual void reveal(std::int64_t offset) = 0;
    // Takes the settings a pane pushes, with the pane's path as the options' file.
    virtual void applySettings(const EditorSettings& settings, const std::u16string& path) = 0;
};

} // namespace quivane
