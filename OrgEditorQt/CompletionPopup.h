#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QRectF>

#include "OrgCore/Commands/Editing/Completion.h"

class QWidget;

namespace quivane {

// The list of completion candidates shown under the text being completed.
// Wayland cannot place a window at a global position, so the list is a
// frameless overlay inside the editor's window.
class CompletionPopup {
public:
    static constexpr std::size_t visibleRows = 16;

    explicit CompletionPopup(Completion completion);
    ~CompletionPopup();
    CompletionPopup(const CompletionPopup&) = delete;
    CompletionPopup& operator=(const CompletionPopup&) = delete;

    Completion completion;
    std::optional<std::size_t> selection;
    std::optional<std::u16string> selected() const;

    // The first candidate shown: the selected row is the last visible one
    // once it is past the first sixteen.
    std::size_t firstVisible() const;
    // The rows shown, as their labels, in order.
    std::vector<std::u16string> rowLabels() const;

    // Lays the rows out and shows the list two points below `under`, a
    // rectangle in the coordinates of `parent`.
    void show(const QRectF& under, QWidget* parent, const QFont& font);
    void close();
    QWidget* widget() const { return frame_; }

private:
    QPointer<QFrame> frame_;
};

} // namespace quivane
