#include "Quivane/Window/OutlineModel.h"

#include <algorithm>
#include <climits>

#include <QCoreApplication>
#include <QFont>
#include <QPointer>
#include <QThreadPool>

namespace quivane {

namespace {

// What a row's place in the list depends on: a heading keeps its row while
// its title and level stay, whatever moved its offset.
bool sameRow(const OutlineEntry& a, const OutlineEntry& b) {
    return a.level == b.level && a.title == b.title;
}

// A list of hundreds of thousands of titles takes tens of milliseconds to
// free: the last holder of one lets it go on a worker.
void releaseAside(EditorPane::Outline list) {
    if (!list || list.use_count() > 1 || list->size() <= OutlineModel::comparedAside) return;
    QThreadPool::globalInstance()->start([list = std::move(list)]() mutable { list.reset(); });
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
        return entry.title.empty() ? QStringLiteral("(untitled)") : QString::fromStdU16String(entry.title.text());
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

OutlineModel::Difference OutlineModel::difference(const std::vector<OutlineEntry>& old,
                                                  const std::vector<OutlineEntry>& now) {
    // The rows that stay are a common start and a common end; what lies
    // between is rows changed in place, then rows added or removed. Rows
    // that stay may still hand out another offset (every row below an edit)
    // while they show what they showed.
    Difference d;
    const auto widen = [](std::optional<std::size_t>& first, std::size_t& last, std::size_t row) {
        if (!first || row < *first) first = row;
        last = std::max(last, row);
    };
    const auto moved = [&](std::size_t row) { widen(d.firstMoved, d.lastMoved, row); };
    const std::size_t shorter = std::min(old.size(), now.size());
    while (d.head < shorter && sameRow(old[d.head], now[d.head])) {
        if (old[d.head].start != now[d.head].start) moved(d.head);
        ++d.head;
    }
    while (d.tail < shorter - d.head) {
        const OutlineEntry& was = old[old.size() - 1 - d.tail];
        const std::size_t row = now.size() - 1 - d.tail;
        if (!sameRow(was, now[row])) break;
        if (was.start != now[row].start) moved(row);
        ++d.tail;
    }
    const std::size_t inPlace = std::min(old.size(), now.size()) - d.head - d.tail;
    if (inPlace <= resetRows) {
        for (std::size_t row = d.head; row < d.head + inPlace; ++row) {
            if (!sameRow(old[row], now[row])) widen(d.first, d.last, row);
            else if (old[row].start != now[row].start) moved(row);
        }
    }
    return d;
}

void OutlineModel::setEntries(EditorPane::Outline next, bool reset) {
    if (!reset && (next == entries_ || (comparing_ && next == comparing_))) return;
    ++generation_;
    comparing_.reset();
    static const std::vector<OutlineEntry> none;
    const std::vector<OutlineEntry>& old = entries_ ? *entries_ : none;
    const std::vector<OutlineEntry>& now = next ? *next : none;
    if (reset || old.empty() || now.empty()) {
        startOver(std::move(next));
        return;
    }
    if (std::max(old.size(), now.size()) <= comparedAside) {
        const Difference found = difference(old, now);
        show(std::move(next), found);
        return;
    }
    // Both lists are immutable: the worker reads them while the rows shown
    // stay the old list's. What it let go of, it frees there.
    comparing_ = next;
    QThreadPool::globalInstance()->start(
        [self = QPointer<OutlineModel>(this), generation = generation_, shown = entries_, next]() mutable {
            const Difference found = difference(*shown, *next);
            shown.reset();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, next = std::move(next), found]() mutable {
                    if (!self || self->generation_ != generation) {
                        releaseAside(std::move(next));
                        return;
                    }
                    self->comparing_.reset();
                    self->show(std::move(next), found);
                    Q_EMIT self->caughtUp();
                },
                Qt::QueuedConnection);
        });
}

void OutlineModel::startOver(EditorPane::Outline next) {
    EditorPane::Outline previous = entries_;
    beginResetModel();
    entries_ = std::move(next);
    current_.reset();
    endResetModel();
    releaseAside(std::move(previous));
}

void OutlineModel::show(EditorPane::Outline next, const Difference& d) {
    // The old list stays alive until the rows are mended from it.
    EditorPane::Outline previous = entries_;
    const std::size_t oldSize = entries().size();
    const std::size_t newSize = next ? next->size() : 0;
    const std::size_t oldMiddle = oldSize - d.head - d.tail;
    const std::size_t newMiddle = newSize - d.head - d.tail;
    const std::size_t inPlace = std::min(oldMiddle, newMiddle);
    if (inPlace > resetRows) {
        startOver(std::move(next));
        return;
    }
    const int from = static_cast<int>(d.head + inPlace);
    if (newMiddle > oldMiddle) {
        beginInsertRows(QModelIndex(), from, static_cast<int>(d.head + newMiddle) - 1);
        entries_ = std::move(next);
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows(QModelIndex(), from, static_cast<int>(d.head + oldMiddle) - 1);
        entries_ = std::move(next);
        endRemoveRows();
    } else {
        entries_ = std::move(next);
    }
    // The bold row stays with its heading; it goes with a removed one.
    if (current_ && *current_ >= d.head + inPlace) {
        if (*current_ < d.head + oldMiddle) {
            current_.reset();
        } else {
            current_ = *current_ - oldMiddle + newMiddle;
        }
    }
    if (d.first) Q_EMIT dataChanged(index(static_cast<int>(*d.first)), index(static_cast<int>(d.last)));
    // Rows that only moved in the text change what they hand out, not what
    // they show: announced by that role alone, so that the view paints them
    // not again (every row in sight below the heading typed in, at each
    // pause in typing).
    if (d.firstMoved)
        Q_EMIT dataChanged(index(static_cast<int>(*d.firstMoved)), index(static_cast<int>(d.lastMoved)), {startRole});
    releaseAside(std::move(previous));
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
