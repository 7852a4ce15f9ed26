#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "Quivane/Agenda/AgendaView.h"

namespace quivane {

// One thing the agenda list shows, top to bottom: headers, the overdue
// section's pieces, the empty-day note, entry rows, grid lines and the now
// line. The list paints visible items only. A row points at its row where
// the agenda made it (the day groups, the list's rows) instead of holding a
// copy: a week of tens of thousands of rows was otherwise copied once more
// for every opening and refresh. The items of AgendaLines keep what their
// rows point into. A row's id and identity are written when asked for, from
// its day, its place and its row's id, and compared without being written:
// a week's rows otherwise each made two strings on every refresh.
struct AgendaDisplayItem {
    enum class Kind { header, dayHeader, overdueHeader, overdueDivider, nothingScheduled, row, grid, now };
    Kind kind = Kind::row;
    // The element's identity: "day" + the day number for a day header,
    // "grid" + time, "now"; none for a row (see identityText).
    std::u16string identity;
    std::u16string text;            // header title
    std::int64_t day = 0;           // day headers, rows
    bool isToday = false;           // day headers
    std::int64_t value = 0;         // overdue count, grid time
    const AgendaRow* row = nullptr; // rows
    // How a row's line is named: "<day>:<place>", "<day>:o<place>" among the
    // overdue rows, "list:<place>"; in a view of blocks behind "b<block>:".
    enum class Named : std::uint8_t { day, overdue, list };
    Named named = Named::day;
    std::int32_t block = -1;
    std::uint32_t place = 0;
    bool showsGutter = true; // rows
    bool pinned = false;     // headers that stay at the top while their section scrolls
    int section = -1;        // index of the pinned header above, if any

    // A row's line id.
    std::u16string lineID() const;
    bool isLine(std::u16string_view id) const;
    // What the list scrolls to and keeps hover by: a row's line key (the
    // day and its row's id), else its id; the identity of the others.
    std::u16string identityText() const;
    bool hasIdentity(std::u16string_view identity) const;
    // The selectable line of a row, a copy of its row.
    AgendaView::Line line() const;
};

// The agenda window's list as a flat item model over the agenda view. For a
// view of days the items are made on the agenda's worker with the day
// groups (AgendaModel::setPrepareDays) and taken here as they are, shared:
// a week of tens of thousands of rows was otherwise copied on the main
// thread after every refresh. They are made here when the window's inputs
// (the overdue section shown, the minute of the now line) changed since the
// worker read them, and for the other views.
class AgendaLines : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit AgendaLines(AgendaView& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::vector<AgendaDisplayItem>& items() const { return *items_; }
    const AgendaDisplayItem* item(int row) const;
    // The item with this identity or line id.
    std::optional<int> find(const std::u16string& identityOrID) const;
    // Rebuilds from the view's current results.
    void rebuild();

    // The items of the current results, without a model; the value holds
    // what their rows point into.
    static std::shared_ptr<const std::vector<AgendaDisplayItem>> build(AgendaView& view);

  private:
    struct Inputs;
    AgendaView& view_;
    std::shared_ptr<Inputs> inputs_;
    std::shared_ptr<const std::vector<AgendaDisplayItem>> items_ =
        std::make_shared<const std::vector<AgendaDisplayItem>>();
};

} // namespace quivane
