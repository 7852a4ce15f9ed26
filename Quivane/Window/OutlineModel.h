#pragma once

#include <cstddef>
#include <optional>

#include <QAbstractListModel>

#include "OrgApp/Session/EditorPane.h"

namespace quivane {

// The rows of the outline column: one per heading of the pane's outline,
// read straight from the list the pane holds (shared, never copied), so a
// file with hundreds of thousands of headings costs no item per row. A new
// list is compared with the one shown and only the rows that differ are
// announced (inserted, removed or changed), so the view lays out and
// repaints what changed instead of starting over.
class OutlineModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // The heading's offset in the text (a qlonglong).
    static constexpr int startRole = Qt::UserRole;
    // The indentation of a row, in pixels: 12 per level below the first.
    static constexpr int indentRole = Qt::UserRole + 1;
    // Above this many changed rows a change is shown as a reset of the
    // whole list: announcing each would cost more than laying it out again.
    static constexpr std::size_t resetRows = 20000;

    explicit OutlineModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const std::vector<OutlineEntry>& entries() const;
    // Shows `entries`. With `reset` (another file, another pane) the list
    // starts over; otherwise the rows are mended from the difference.
    void setEntries(EditorPane::Outline entries, bool reset);
    // The row shown in bold: the caret's heading.
    std::optional<std::size_t> current() const { return current_; }
    void setCurrent(std::optional<std::size_t> row);

  private:
    EditorPane::Outline entries_;
    std::optional<std::size_t> current_;
};

} // namespace quivane
