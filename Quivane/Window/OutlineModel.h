#pragma once

#include <cstddef>
#include <cstdint>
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
//
// Comparing two lists of hundreds of thousands of headings, and freeing the
// one let go, takes tens of milliseconds (a millisecond for twenty thousand,
// a file of 10 MB): above `comparedAside` rows both run
// on a worker while the rows shown stay those of the old list, and the new
// list is taken in (with `caughtUp`) only if no newer one came meanwhile. A
// file's outline changes a moment after typing stops, when a key may come.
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
    // Above this many rows in the old or the new list, they are compared on
    // a worker.
    static constexpr std::size_t comparedAside = 4000;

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

  Q_SIGNALS:
    // A list compared on a worker is shown now (its bold row is the old
    // list's, moved with the rows).
    void caughtUp();

  private:
    // Where two lists part: the rows they share at the start and at the
    // end, the first and last rows of the new list whose title or level
    // differ from the row they were, and the first and last of those that
    // show the same but moved in the text.
    struct Difference {
        std::size_t head = 0;
        std::size_t tail = 0;
        std::optional<std::size_t> first;
        std::size_t last = 0;
        std::optional<std::size_t> firstMoved;
        std::size_t lastMoved = 0;
    };
    static Difference difference(const std::vector<OutlineEntry>& old, const std::vector<OutlineEntry>& now);
    void show(EditorPane::Outline next, const Difference& difference);
    void startOver(EditorPane::Outline next);

    EditorPane::Outline entries_;
    // The list being compared with entries_ on a worker, and the number of
    // the latest comparison: an older one's answer is dropped.
    EditorPane::Outline comparing_;
    std::uint64_t generation_ = 0;
    std::optional<std::size_t> current_;
};

} // namespace quivane
