#include "Quivane/Window/OutlineModel.h"

#include <algorithm>
#include <climits>

#include <QFont>

namespace quivane {

namespace {

// What a row's place in the list depends on: a heading keeps its row while
// its title and level stay, whatever moved its offset.
bool sameRow(const OutlineEntry& a, const OutlineEntry& b) {
    return a.level == b.level && a.title == b.title;
}

// Everything a row shows or hands out.
bool sameShown(const OutlineEntry& a, const OutlineEntry& b) {
    return sameRow(a, b) && a.start == b.start;
}

} // namespace

OutlineModel::OutlineModel(QObject* parent) : QAbstractListModel(parent) {}

const std::vector<OutlineEntry>& OutlineModel::entries() const {
    static const std::vector<OutlineEntry> none;
    return entries_ ? *entries_ : none;
}

int OutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(std::min<std::size_t>(entries().size(), INT_MAX));
}

QVariant OutlineModel::data(const QModelIndex& index, int role) const {
    const std::vector<OutlineEntry>& shown = entries();
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= shown.size())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    const OutlineEntry& entry = shown[row];
    switch (role) {
    case Qt::DisplayRole:
        return entry.title.empty() ? QStringLiteral("(untitled)") : QString::fromStdU16String(entry.title);
    case startRole:
        return QVariant::fromValue<qlonglong>(entry.start);
    case indentRole:
        return static_cast<int>(std::clamp<std::int64_t>(entry.level - 1, 0, 1000)) * 12;
    case Qt::FontRole:
        if (current_ == row) {
            // Only the weight is set, so the view's own font supplies the rest.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

void OutlineModel::setEntries(EditorPane::Outline next, bool reset) {
    if (next == entries_ && !reset) return;
    // The old list stays alive until the rows are mended from it.
    const EditorPane::Outline previous = entries_;
    static const std::vector<OutlineEntry> none;
    const std::vector<OutlineEntry>& old = previous ? *previous : none;
    const std::vector<OutlineEntry>& now = next ? *next : none;

    // The rows that stay are a common start and a common end; what lies
    // between is rows changed in place, then rows added or removed.
    const std::size_t shorter = std::min(old.size(), now.size());
    std::size_t head = 0;
    while (head < shorter && sameRow(old[head], now[head]))
        ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && sameRow(old[old.size() - 1 - tail], now[now.size() - 1 - tail]))
        ++tail;
    const std::size_t oldMiddle = old.size() - head - tail;
    const std::size_t newMiddle = now.size() - head - tail;
    const std::size_t inPlace = std::min(oldMiddle, newMiddle);

    if (reset || old.empty() || now.empty() || inPlace > resetRows) {
        beginResetModel();
        entries_ = std::move(next);
        current_.reset();
        endResetModel();
        return;
    }

    // The first and last rows whose shown values differ from the row they
    // were, among the rows that stay or change in place (the tail's offsets
    // move with every edit above them).
    std::optional<std::size_t> first;
    std::size_t last = 0;
    const auto compare = [&](std::size_t row, std::size_t was) {
        if (sameShown(old[was], now[row])) return;
        if (!first) first = row;
        last = row;
    };
    for (std::size_t row = 0; row < head + inPlace; ++row)
        compare(row, row);
    for (std::size_t row = head + newMiddle; row < now.size(); ++row)
        compare(row, row - newMiddle + oldMiddle);

    const int from = static_cast<int>(head + inPlace);
    if (newMiddle > oldMiddle) {
        beginInsertRows(QModelIndex(), from, static_cast<int>(head + newMiddle) - 1);
        entries_ = std::move(next);
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows(QModelIndex(), from, static_cast<int>(head + oldMiddle) - 1);
        entries_ = std::move(next);
        endRemoveRows();
    } else {
        entries_ = std::move(next);
    }
    // The bold row stays with its heading; it goes with a removed one.
    if (current_ && *current_ >= head + inPlace) {
        if (*current_ < head + oldMiddle) {
            current_.reset();
        } else {
            current_ = *current_ - oldMiddle + newMiddle;
        }
    }
    if (first) Q_EMIT dataChanged(index(static_cast<int>(*first)), index(static_cast<int>(last)));
}

void OutlineModel::setCurrent(std::optional<std::size_t> row) {
    if (row && *row >= entries().size()) row.reset();
    if (row == current_) return;
    const std::optional<std::size_t> was = current_;
    current_ = row;
    for (const std::optional<std::size_t>& changed : {was, row}) {
        if (changed) {
            const QModelIndex at = index(static_cast<int>(*changed));
            Q_EMIT dataChanged(at, at, {Qt::FontRole});
        }
    }
}

} // namespace quivane
