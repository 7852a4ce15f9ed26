#include "Quivane/Agenda/AgendaLines.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaTexts.h"

namespace quivane {

namespace {

using Kind = AgendaDisplayItem::Kind;

// Written straight into UTF-16: a week's list names every one of its tens
// of thousands of rows by its day and place.
std::u16string decimal(std::int64_t n) {
    char16_t digits[24];
    char16_t* end = digits + 24;
    char16_t* at = end;
    std::uint64_t m = n < 0 ? 0 - std::uint64_t(n) : std::uint64_t(n);
    do {
        *--at = char16_t(u'0' + m % 10);
        m /= 10;
    } while (m);
    if (n < 0) *--at = u'-';
    return std::u16string(at, end);
}

// How many items a day group adds at most, for the list's room.
std::size_t itemsOf(const AgendaDayGroup& group) {
    return 5 + group.overdue.size() + group.rows.size() + group.grid.size();
}

void addHeader(std::vector<AgendaDisplayItem>& out, int& section, std::u16string title) {
    AgendaDisplayItem h;
    h.kind = Kind::header;
    h.text = std::move(title);
    h.identity = u"header" + decimal(std::int64_t(out.size()));
    h.pinned = true;
    section = int(out.size());
    h.section = section;
    out.push_back(std::move(h));
}

void addRow(std::vector<AgendaDisplayItem>& out, int section, AgendaView::Line line, bool gutter) {
    AgendaDisplayItem r;
    r.kind = Kind::row;
    r.identity = line.identity();
    r.day = line.day;
    r.showsGutter = gutter;
    r.section = section;
    r.line = std::move(line);
    out.push_back(std::move(r));
}

// What the day items read of the window besides the groups.
struct DayInputs {
    bool overdueShown = true;
    std::int64_t nowTime = 0; // hours * 100 + minutes, for the now line
    bool operator==(const DayInputs&) const = default;
};

DayInputs dayInputs(const AgendaView& view) {
    return {view.overdueShown(), AgendaTexts::hhmm(view.now(), view.clock().calendar)};
}

void addDay(std::vector<AgendaDisplayItem>& out, const DayInputs& inputs, const AgendaDayGroup& group,
            const std::u16string& prefix, bool pinned, int& section) {
    AgendaDisplayItem h;
    h.kind = Kind::dayHeader;
    h.day = group.day;
    h.isToday = group.isToday;
    h.pinned = pinned;
    if (pinned) {
        h.identity = u"day" + decimal(group.day);
        section = int(out.size());
    } else {
        h.identity = prefix + u"day" + decimal(group.day);
    }
    h.section = section;
    out.push_back(std::move(h));

    const std::u16string day = prefix + decimal(group.day);
    if (group.isToday && !group.overdue.empty()) {
        AgendaDisplayItem o;
        o.kind = Kind::overdueHeader;
        o.identity = day + u":overdue";
        o.value = std::int64_t(group.overdue.size());
        o.section = section;
        out.push_back(std::move(o));
        if (inputs.overdueShown) {
            for (std::size_t i = 0; i < group.overdue.size(); ++i)
                addRow(out, section,
                       AgendaView::Line{day + u":o" + decimal(std::int64_t(i)), group.overdue[i], group.day,
                                        day + u":o" + group.overdue[i].id},
                       true);
            AgendaDisplayItem d;
            d.kind = Kind::overdueDivider;
            d.identity = day + u":divider";
            d.section = section;
            out.push_back(std::move(d));
        }
    }
    if (group.isEmpty()) {
        AgendaDisplayItem n;
        n.kind = Kind::nothingScheduled;
        n.identity = day + u":empty";
        n.section = section;
        out.push_back(std::move(n));
    }
    for (const AgendaDayGroup::Line& l : group.lines(inputs.nowTime)) {
        switch (l.kind) {
        case AgendaDayGroup::Line::Kind::row: {
            const AgendaRow& row = group.rows[std::size_t(l.value)];
            addRow(out, section,
                   AgendaView::Line{day + u":" + decimal(l.value), row, group.day, day + u":" + row.id},
                   true);
            break;
        }
        case AgendaDayGroup::Line::Kind::grid: {
            AgendaDisplayItem g;
            g.kind = Kind::grid;
            g.value = l.value;
            g.identity = prefix + u"grid" + decimal(l.value);
            g.section = section;
            out.push_back(std::move(g));
            break;
        }
        case AgendaDayGroup::Line::Kind::now: {
            AgendaDisplayItem n;
            n.kind = Kind::now;
            n.identity = prefix + u"now";
            n.section = section;
            out.push_back(std::move(n));
            break;
        }
        }
    }
}

// The items of a view of days, each day's made on a core of its own when
// there are many rows: a week of tens of thousands of rows copies every row
// into its line. Every day's header is pinned, so a day's items name the
// place of its own header as their section.
std::vector<AgendaDisplayItem> dayItems(const std::vector<AgendaDayGroup>& groups, const DayInputs& inputs) {
    std::size_t rows = 0;
    for (const AgendaDayGroup& g : groups)
        rows += g.rows.size() + g.overdue.size();
    std::vector<std::vector<AgendaDisplayItem>> days(groups.size());
    const auto makeDay = [&](std::size_t k) {
        // Room for every item at once: grown step by step, a day of
        // thousands of rows is moved over a dozen times.
        days[k].reserve(itemsOf(groups[k]));
        int section = -1;
        addDay(days[k], inputs, groups[k], u"", true, section);
    };
    const std::size_t threads =
        rows < 2000 ? 1
                    : std::min<std::size_t>(groups.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k = next++; k < groups.size(); k = next++)
            makeDay(k);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();

    std::size_t room = 0;
    for (const auto& d : days)
        room += d.size();
    std::vector<AgendaDisplayItem> out;
    out.reserve(room);
    for (auto& d : days) {
        const int at = int(out.size());
        for (AgendaDisplayItem& item : d) {
            item.section += at;
            out.push_back(std::move(item));
        }
    }
    return out;
}

// The items the agenda's worker made with its day groups, and what they read.
struct MadeDays : AgendaModel::Prepared {
    DayInputs inputs;
    std::vector<AgendaDisplayItem> items;
};

} // namespace

// The window's inputs as the worker last saw them, set on the main thread.
struct AgendaLines::Inputs {
    std::mutex lock;
    DayInputs value;
};

std::vector<AgendaDisplayItem> AgendaLines::build(AgendaView& view) {
    std::vector<AgendaDisplayItem> out;
    const AgendaModel& agenda = view.agenda();
    int section = -1;
    const auto list = [&](const std::vector<AgendaItem>& items, const std::u16string& prefix) {
        const std::vector<AgendaRow> rows = view.rows(items);
        for (std::size_t i = 0; i < rows.size(); ++i)
            addRow(out, section,
                   AgendaView::Line{prefix + u"list:" + decimal(std::int64_t(i)), rows[i], agenda.today(),
                                    std::nullopt},
                   false);
    };
    switch (agenda.mode().kind) {
    case AgendaMode::Kind::agenda:
        out = dayItems(view.groups(), dayInputs(view));
        break;
    case AgendaMode::Kind::blocks: {
        const std::vector<AgendaBlockResult>& blocks = agenda.blocks();
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            addHeader(out, section, blocks[i].header);
            const std::u16string prefix = u"b" + decimal(std::int64_t(i)) + u":";
            if (blocks[i].isAgenda()) {
                for (const AgendaDayGroup& g :
                     view.agenda().groups(blocks[i], view.showAllDates(), view.filter()))
                    addDay(out, dayInputs(view), g, prefix, false, section);
            } else {
                list(blocks[i].list, prefix);
            }
        }
        break;
    }
    default:
        addHeader(out, section, view.listTitle());
        list(agenda.list(), u"");
    }
    return out;
}

AgendaLines::AgendaLines(AgendaView& view, QObject* parent)
    : QAbstractListModel(parent), view_(view), inputs_(std::make_shared<Inputs>()) {
    inputs_->value = dayInputs(view_);
    // The agenda's worker makes the items of the day groups it makes, with
    // the inputs the window had last: a publication hands them over
    // finished, and only a change of the inputs since has them made here.
    view_.agenda().setPrepareDays([inputs = inputs_](const std::vector<AgendaDayGroup>& groups) {
        auto made = std::make_shared<MadeDays>();
        {
            const std::lock_guard<std::mutex> hold(inputs->lock);
            made->inputs = inputs->value;
        }
        made->items = dayItems(groups, made->inputs);
        return std::shared_ptr<const AgendaModel::Prepared>(std::move(made));
    });
    connect(&view_, &AgendaView::linesChanged, this, &AgendaLines::rebuild);
    connect(&view_, &AgendaView::nowChanged, this, &AgendaLines::rebuild);
    rebuild();
}

void AgendaLines::rebuild() {
    const DayInputs inputs = dayInputs(view_);
    {
        const std::lock_guard<std::mutex> hold(inputs_->lock);
        inputs_->value = inputs;
    }
    std::shared_ptr<const std::vector<AgendaDisplayItem>> next;
    if (view_.agenda().mode().kind == AgendaMode::Kind::agenda) {
        // The groups asked for first: made here, they leave no items made with them.
        view_.groups();
        const auto made = std::dynamic_pointer_cast<const MadeDays>(view_.agenda().preparedDays());
        if (made && made->inputs == inputs)
            next = std::shared_ptr<const std::vector<AgendaDisplayItem>>(made, &made->items);
    }
    if (!next) next = std::make_shared<const std::vector<AgendaDisplayItem>>(build(view_));
    beginResetModel();
    // What is replaced may be a whole week of rows: freed off the main thread.
    AgendaModel::freeElsewhere(std::exchange(items_, std::move(next)));
    endResetModel();
}

int AgendaLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_->size());
}

const AgendaDisplayItem* AgendaLines::item(int row) const {
    if (row < 0 || row >= int(items_->size())) return nullptr;
    return &(*items_)[std::size_t(row)];
}

std::optional<int> AgendaLines::find(const std::u16string& target) const {
    for (std::size_t i = 0; i < items_->size(); ++i) {
        const AgendaDisplayItem& it = (*items_)[i];
        if (it.identity == target || (it.line && it.line->id == target)) return int(i);
    }
    return std::nullopt;
}

QVariant AgendaLines::data(const QModelIndex& index, int role) const {
    const AgendaDisplayItem* it = item(index.row());
    if (!it) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (it->kind) {
        case Kind::header:
            return QString::fromStdU16String(it->text);
        case Kind::row:
            return QString::fromStdU16String(it->line->row.title);
        case Kind::grid:
            return QString::fromStdU16String(AgendaTexts::gridLabel(it->value));
        case Kind::now:
            return QStringLiteral("Now");
        case Kind::nothingScheduled:
            return QStringLiteral("Nothing scheduled");
        case Kind::overdueHeader:
            return QStringLiteral("Overdue %1").arg(it->value);
        default:
            return {};
        }
    }
    return {};
}

} // namespace quivane
