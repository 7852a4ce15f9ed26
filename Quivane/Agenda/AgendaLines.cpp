/*
 * Turns what the agenda holds (days, blocks or a plain list) into one flat list of display items
 * and serves it as a Qt list model. Items for a view of days can be made ahead on the agenda's
 * worker; rebuild takes them if the window's inputs have not changed since, and otherwise makes
 * the list itself. Rows point into day groups or row vectors, so a finished list is handed around
 * in a shared pointer that also owns that data. Rows are named by block, day and place or entry
 * id, worked out on demand rather than stored.
 */
#include "Quivane/Agenda/AgendaLines.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaTexts.h"

namespace quivane {

namespace {

using Kind = AgendaDisplayItem::Kind;

// Written straight into UTF-16: a week's list names every one of its tens
// of thousands of rows by its day and place.
std::u16string decimal(std::int64_t n) {
    // The longest result is the smallest 64-bit value, 19 digits and a minus sign, so 24 places
    // are enough. Digits are filled in from the end.
    char16_t digits[24];
    char16_t* end = digits + 24;
    char16_t* at = end;
    // Negating as unsigned is defined even for the smallest value, whose positive counterpart does
    // not fit the signed type.
    std::uint64_t m = n < 0 ? 0 - std::uint64_t(n) : std::uint64_t(n);
    // The body runs at least once, so 0 gives "0" and not an empty text.
    do {
        *--at = char16_t(u'0' + m % 10);
        m /= 10;
    } while (m);
    if (n < 0) *--at = u'-';
    return std::u16string(at, end);
}

// Starts a new section: `section` becomes this header's own index, and the items added after it
// carry that number. A header at index 12 is named "header12" and has section 12.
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

using Named = AgendaDisplayItem::Named;

// Stores the address of `row`, not a copy, so the vector it lives in must neither move nor die
// while the item is in use. No identity text is written: a row's names come from `named`, `block`,
// `day` and `place`. A block of -1 means the view has no blocks.
void setRow(AgendaDisplayItem& item, const AgendaRow& row, std::int64_t day, Named named, int block,
            std::size_t place) {
    item.kind = Kind::row;
    item.row = &row;
    item.day = day;
    item.named = named;
    item.block = block;
    item.place = std::uint32_t(place);
}

void addRow(std::vector<AgendaDisplayItem>& out, int section, const AgendaRow& row, std::int64_t day,
            Named named, int block, std::size_t place, bool gutter) {
    AgendaDisplayItem r;
    setRow(r, row, day, named, block, place);
    r.showsGutter = gutter;
    r.section = section;
    out.push_back(std::move(r));
}

// What the day items read of the window besides the groups.
struct DayInputs {
    bool overdueShown = true;
    std::int64_t nowTime = 0; // hours * 100 + minutes, for the now line
    // Equality decides in rebuild whether items made by the worker still fit the window. A new
    // minute changes `nowTime` and so makes them stale.
    bool operator==(const DayInputs&) const = default;
};

DayInputs dayInputs(const AgendaView& view) {
    return {view.overdueShown(), AgendaTexts::hhmm(view.now(), view.clock().calendar)};
}

// Appends one day: its header, today's overdue part, a notice if the day is empty, then its rows,
// grid lines and now line. dayItem and dayItems lay out the same sequence and names for a view of
// days, so a change here belongs there too.
void addDay(std::vector<AgendaDisplayItem>& out, const DayInputs& inputs, const AgendaDayGroup& group,
            const std::u16string& prefix, int block, bool pinned, int& section) {
    AgendaDisplayItem h;
    h.kind = Kind::dayHeader;
    h.day = group.day;
    h.isToday = group.isToday;
    h.pinned = pinned;
    // A pinned header opens its own section. An unpinned one stays in the section of the block's
    // header and carries the block's prefix, since the same day can occur in several blocks.
    if (pinned) {
        h.identity = u"day" + decimal(group.day);
        section = int(out.size());
    } else {
        h.identity = prefix + u"day" + decimal(group.day);
    }
    h.section = section;
    out.push_back(std::move(h));

    const std::u16string day = prefix + decimal(group.day);
    // Overdue entries appear under today alone. The header with its count is there even when the
    // rows are folded away.
    if (group.isToday && !group.overdue.empty()) {
        AgendaDisplayItem o;
        o.kind = Kind::overdueHeader;
        o.identity = day + u":overdue";
        o.value = std::int64_t(group.overdue.size());
        o.section = section;
        out.push_back(std::move(o));
        if (inputs.overdueShown) {
            // The index within `overdue` is the row's place. Day rows count from 0 as well, and
            // the `named` value keeps the two apart.
            for (std::size_t i = 0; i < group.overdue.size(); ++i)
                addRow(out, section, group.overdue[i], group.day, Named::overdue, block, i, true);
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
    // This runs for an empty day too, so grid lines or a now line can follow the notice.
    for (const AgendaDayGroup::Line& l : group.lines(inputs.nowTime)) {
        switch (l.kind) {
        case AgendaDayGroup::Line::Kind::row: {
            // For a row line the value is an index into `group.rows`, and it serves as the row's
            // place; for a grid line it is the time itself.
            const AgendaRow& row = group.rows[std::size_t(l.value)];
            addRow(out, section, row, group.day, Named::day, block, std::size_t(l.value), true);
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

// Where one item of a view of days comes from: its day group, what it is
// and, for rows, grid lines and the now line, its place among the group's
// overdue rows or lines.
struct DaySlot {
    enum class What : std::uint8_t { header, overdueHeader, overdueRow, overdueDivider, empty, line };
    // Index into the groups, and equally into the `days` and `lines` vectors that dayItems builds
    // alongside them.
    std::uint32_t group = 0;
    What what = What::header;
    // Stays 0 and is not read for headers, the divider and the empty notice.
    std::uint32_t at = 0;
};

// The item of one slot, as addDay makes it.
AgendaDisplayItem dayItem(const AgendaDayGroup& group, const std::u16string& day,
                          const std::vector<AgendaDayGroup::Line>& lines, DaySlot slot, int section) {
    // Depends on nothing but its arguments, which lets several threads make items at once.
    AgendaDisplayItem item;
    item.section = section;
    switch (slot.what) {
    case DaySlot::What::header:
        item.kind = Kind::dayHeader;
        item.day = group.day;
        item.isToday = group.isToday;
        item.pinned = true;
        item.identity = u"day" + day;
        break;
    case DaySlot::What::overdueHeader:
        item.kind = Kind::overdueHeader;
        item.identity = day + u":overdue";
        item.value = std::int64_t(group.overdue.size());
        break;
    case DaySlot::What::overdueRow: {
        // The block is -1 here because a view of days has none; its names then carry no "b"
        // prefix.
        setRow(item, group.overdue[slot.at], group.day, Named::overdue, -1, slot.at);
        break;
    }
    case DaySlot::What::overdueDivider:
        item.kind = Kind::overdueDivider;
        item.identity = day + u":divider";
        break;
    case DaySlot::What::empty:
        item.kind = Kind::nothingScheduled;
        item.identity = day + u":empty";
        break;
    case DaySlot::What::line: {
        const AgendaDayGroup::Line& l = lines[slot.at];
        switch (l.kind) {
        case AgendaDayGroup::Line::Kind::row: {
            setRow(item, group.rows[std::size_t(l.value)], group.day, Named::day, -1, std::size_t(l.value));
            break;
        }
        case AgendaDayGroup::Line::Kind::grid:
            item.kind = Kind::grid;
            item.value = l.value;
            item.identity = u"grid" + decimal(l.value);
            break;
        case AgendaDayGroup::Line::Kind::now:
            item.kind = Kind::now;
            item.identity = u"now";
            break;
        }
        break;
    }
    }
    return item;
}

// The items of a view of days, the same addDay makes for each day with
// every day's header pinned. Where each item goes is laid out first, then
// the items are made in stretches on every core: today gathers the past's
// overdue rows, tens of thousands of rows of a week in one day, each named
// by its day and place.
std::vector<AgendaDisplayItem> dayItems(const std::vector<AgendaDayGroup>& groups, const DayInputs& inputs) {
    std::vector<std::u16string> days;
    std::vector<std::vector<AgendaDayGroup::Line>> lines;
    days.reserve(groups.size());
    lines.reserve(groups.size());
    std::size_t room = 0;
    for (const AgendaDayGroup& g : groups) {
        days.push_back(decimal(g.day));
        lines.push_back(g.lines(inputs.nowTime));
        // The 4 covers the items a day has at most once: header, overdue header, divider and empty
        // notice. The sum is an upper limit, so the vectors below do not grow while being filled.
        room += 4 + g.overdue.size() + lines.back().size();
    }
    std::vector<DaySlot> slots;
    std::vector<int> sections;
    slots.reserve(room);
    sections.reserve(room);
    // Counts the entry rows alone, to judge whether threads pay off.
    std::size_t rows = 0;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const AgendaDayGroup& g = groups[k];
        // Taken before the header is added, so it is the index the header will get, and the day's
        // items all carry it.
        const int section = int(slots.size());
        const auto add = [&](DaySlot::What what, std::size_t at) {
            slots.push_back({std::uint32_t(k), what, std::uint32_t(at)});
            sections.push_back(section);
        };
        add(DaySlot::What::header, 0);
        if (g.isToday && !g.overdue.empty()) {
            add(DaySlot::What::overdueHeader, 0);
            if (inputs.overdueShown) {
                for (std::size_t i = 0; i < g.overdue.size(); ++i)
                    add(DaySlot::What::overdueRow, i);
                add(DaySlot::What::overdueDivider, 0);
                rows += g.overdue.size();
            }
        }
        if (g.isEmpty()) add(DaySlot::What::empty, 0);
        for (std::size_t i = 0; i < lines[k].size(); ++i)
            add(DaySlot::What::line, i);
        rows += g.rows.size();
    }

    std::vector<AgendaDisplayItem> out;
    // The list has its full length before the threads start. Each writes to its own indexes, so no
    // lock is needed and nothing is moved under another thread.
    LargeBuffers::resizeReady(out, slots.size(), coreCount());
    constexpr std::size_t stretch = 1024;
    // Rounds up so the last, partly filled stretch is counted: 2500 slots give (2500 + 1023) /
    // 1024 = 3 stretches, the last covering 2048 to 2499.
    const std::size_t stretches = (slots.size() + stretch - 1) / stretch;
    // Under 2000 rows one thread is asked for, since handing out so little work gains nothing.
    forEachOnThreads(stretches, rows < 2000 ? 1 : coreCount(), [&](std::size_t n) {
        for (std::size_t i = n * stretch; i < std::min(slots.size(), (n + 1) * stretch); ++i) {
            const DaySlot slot = slots[i];
            out[i] = dayItem(groups[slot.group], days[slot.group], lines[slot.group], slot, sections[i]);
        }
    });
    return out;
}

// The items the agenda's worker made with its day groups, what they read
// and the groups their rows point into.
struct MadeDays : AgendaModel::Prepared {
    DayInputs inputs;
    // Keeps alive the groups that the `row` pointers in `items` lead into.
    AgendaModel::SharedGroups groups;
    std::vector<AgendaDisplayItem> items;
};

// Items made on the main thread and what their rows point into.
struct MadeHere {
    // Owners of differing types, kept solely for their lifetime; each still frees its data as the
    // type it was created with.
    std::vector<std::shared_ptr<const void>> holds;
    std::vector<AgendaDisplayItem> items;
};

} // namespace

namespace {

// Reads a name from its start, piece by piece, without writing the name it
// is compared with.
struct NameReader {
    std::u16string_view rest;
    bool ok = true;

    // After the first mismatch `ok` stays false and later pieces change nothing, so a chain can be
    // written without checks in between. A matching piece is taken off the front.
    NameReader& text(std::u16string_view piece) {
        ok = ok && rest.starts_with(piece);
        if (ok) rest.remove_prefix(piece.size());
        return *this;
    }
    // A shorter number matches the start of a longer one: 1 against "12" leaves "2". The piece
    // read next, or atEnd, has to turn that down.
    NameReader& number(std::int64_t n) { return text(decimal(n)); }
    // "b<block>:" in a view of blocks.
    NameReader& block(int b) { return b < 0 ? *this : text(u"b").number(b).text(u":"); }
    // Needed after the last piece, or a name with something left over would pass as equal.
    bool atEnd() const { return ok && rest.empty(); }
};

std::u16string blockPrefix(int block) {
    return block < 0 ? std::u16string() : u"b" + decimal(block) + u":";
}

} // namespace

// Names a line by its place. Block 2, day 20000, overdue place 4 gives "b2:20000:o4"; the same
// place among the day's own rows gives "b2:20000:4"; a list without blocks gives "list:4". isLine
// reads this same form and must change along with it.
std::u16string AgendaDisplayItem::lineID() const {
    if (named == Named::list) return blockPrefix(block) + u"list:" + decimal(place);
    return blockPrefix(block) + decimal(day) + (named == Named::overdue ? u":o" : u":") + decimal(place);
}

// Gives the same answer as comparing with lineID(), without putting the whole name together, which
// matters when many rows are tested.
bool AgendaDisplayItem::isLine(std::u16string_view id) const {
    NameReader r{id};
    r.block(block);
    if (named == Named::list) return r.text(u"list:").number(place).atEnd();
    return r.number(day).text(named == Named::overdue ? u":o" : u":").number(place).atEnd();
}

// Names a row by its entry's id where lineID uses the place, so the name still fits after the
// entry has moved within its day. Lists use the line name for both, and items without a row return
// the text stored when they were made.
std::u16string AgendaDisplayItem::identityText() const {
    if (!row) return identity;
    if (named == Named::list) return lineID();
    return blockPrefix(block) + decimal(day) + (named == Named::overdue ? u":o" : u":") + row->id;
}

bool AgendaDisplayItem::hasIdentity(std::u16string_view target) const {
    if (!row) return identity == target;
    if (named == Named::list) return isLine(target);
    NameReader r{target};
    r.block(block).number(day).text(named == Named::overdue ? u":o" : u":");
    // What remains after the prefix must be the id in full. `ok` is checked as well, because a
    // failed read leaves `rest` standing where it stopped.
    return r.ok && r.rest == row->id;
}

// For items with a row; the pointer is dereferenced unchecked. A list line gets no separate
// identity, as it would repeat the line name.
AgendaView::Line AgendaDisplayItem::line() const {
    return AgendaView::Line{lineID(), *row, day,
                            named == Named::list ? std::nullopt : std::optional(identityText())};
}

// The window's inputs as the worker last saw them, set on the main thread.
struct AgendaLines::Inputs {
    // Guards `value`, which the main thread writes and the worker reads.
    std::mutex lock;
    DayInputs value;
};

// Makes the whole list on the calling thread, whatever the mode, and returns it together with the
// owners of what its rows point into.
std::shared_ptr<const std::vector<AgendaDisplayItem>> AgendaLines::build(AgendaView& view) {
    auto made = std::make_shared<MadeHere>();
    std::vector<AgendaDisplayItem>& out = made->items;
    AgendaModel& agenda = view.agenda();
    int section = -1;
    // Adds the rows of one list. The vector of rows is made here, so it goes into `holds` first;
    // without that, the item pointers would dangle once this returns. The rows carry today as
    // their day and show no gutter.
    const auto list = [&](const std::vector<AgendaItem>& items, int block) {
        auto rows = std::make_shared<const std::vector<AgendaRow>>(view.rows(items));
        made->holds.push_back(rows);
        for (std::size_t i = 0; i < rows->size(); ++i)
            addRow(out, section, (*rows)[i], agenda.today(), Named::list, block, i, false);
    };
    switch (agenda.mode().kind) {
    case AgendaMode::Kind::agenda: {
        AgendaModel::SharedGroups groups = agenda.sharedGroups(view.showAllDates(), view.filter());
        out = dayItems(*groups, dayInputs(view));
        // Moving the pointer leaves the groups where they are, so the row addresses taken just
        // before stay good.
        made->holds.push_back(std::move(groups));
        break;
    }
    case AgendaMode::Kind::blocks: {
        const std::vector<AgendaBlockResult>& blocks = agenda.blocks();
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            addHeader(out, section, blocks[i].header);
            // Sets apart the names of equal days or rows in different blocks: the first block's
            // start with "b0:".
            const std::u16string prefix = u"b" + decimal(std::int64_t(i)) + u":";
            if (blocks[i].isAgenda()) {
                auto groups = std::make_shared<const std::vector<AgendaDayGroup>>(
                    agenda.groups(blocks[i], view.showAllDates(), view.filter()));
                made->holds.push_back(groups);
                for (const AgendaDayGroup& g : *groups)
                    addDay(out, dayInputs(view), g, prefix, int(i), false, section);
            } else {
                list(blocks[i].list, int(i));
            }
        }
        break;
    }
    default:
        addHeader(out, section, view.listTitle());
        list(agenda.list(), -1);
    }
    // Points at the items but shares ownership of `made`, so the row data lives as long as anyone
    // holds the list.
    return std::shared_ptr<const std::vector<AgendaDisplayItem>>(made, &made->items);
}

AgendaLines::AgendaLines(AgendaView& view, QObject* parent)
    : QAbstractListModel(parent), view_(view), inputs_(std::make_shared<Inputs>()) {
    // Filled in before the worker is given its function, so the function finds real inputs from
    // its first run.
    inputs_->value = dayInputs(view_);
    // The agenda's worker makes the items of the day groups it makes, with
    // the inputs the window had last: a publication hands them over
    // finished, and only a change of the inputs since has them made here.
    view_.agenda().setPrepareDays([inputs = inputs_](const AgendaModel::SharedGroups& groups) {
        auto made = std::make_shared<MadeDays>();
        {
            const std::lock_guard<std::mutex> hold(inputs->lock);
            // The lock covers just this copy; the items are then made from the copy, and the main
            // thread never waits for that work.
            made->inputs = inputs->value;
        }
        // Stored next to the items because their rows point into these groups.
        made->groups = groups;
        made->items = dayItems(*groups, made->inputs);
        return std::shared_ptr<const AgendaModel::Prepared>(std::move(made));
    });
    connect(&view_, &AgendaView::linesChanged, this, &AgendaLines::rebuild);
    connect(&view_, &AgendaView::nowChanged, this, &AgendaLines::rebuild);
    rebuild();
}

// Runs on the main thread at every change of lines or of the time. It replaces the list as a
// whole, so pointers got from item() are no good afterwards.
void AgendaLines::rebuild() {
    const DayInputs inputs = dayInputs(view_);
    {
        const std::lock_guard<std::mutex> hold(inputs_->lock);
        // Published before the list is made, so groups the worker prepares from now on use the
        // current inputs.
        inputs_->value = inputs;
    }
    std::shared_ptr<const std::vector<AgendaDisplayItem>> next;
    if (view_.agenda().mode().kind == AgendaMode::Kind::agenda) {
        // The groups asked for first: made here, they leave no items made with them.
        view_.groups();
        // Null when nothing was prepared or it is of another type. Items made with different
        // inputs, such as an earlier minute or the overdue rows folded, are passed over and build
        // takes their place.
        const auto made = std::dynamic_pointer_cast<const MadeDays>(view_.agenda().preparedDays());
        if (made && made->inputs == inputs)
            next = std::shared_ptr<const std::vector<AgendaDisplayItem>>(made, &made->items);
    }
    if (!next) next = build(view_);
    // The swap sits between the two reset calls, so attached views drop their indexes into the old
    // list before asking for the new one.
    beginResetModel();
    // What is replaced may be a whole week of rows: freed off the main thread.
    AgendaModel::freeElsewhere(std::exchange(items_, std::move(next)));
    endResetModel();
}

int AgendaLines::rowCount(const QModelIndex& parent) const {
    // The list is flat: items have no children, so a valid parent has 0 rows.
    return parent.isValid() ? 0 : int(items_->size());
}

// Null for a row out of range, including the -1 of an invalid index, so callers can pass
// index.row() unchecked and test the result.
const AgendaDisplayItem* AgendaLines::item(int row) const {
    if (row < 0 || row >= int(items_->size())) return nullptr;
    return &(*items_)[std::size_t(row)];
}

// Accepts either name of a row, by entry or by place, and returns the first match. It walks the
// list from the start, so its cost grows with the number of items.
std::optional<int> AgendaLines::find(const std::u16string& target) const {
    for (std::size_t i = 0; i < items_->size(); ++i) {
        const AgendaDisplayItem& it = (*items_)[i];
        if (it.row ? it.hasIdentity(target) || it.isLine(target) : it.identity == target) return int(i);
    }
    return std::nullopt;
}

// Gives plain text for display and for screen readers; the delegate draws from the items
// themselves. Day headers and the overdue divider fall to the default and have no text here.
QVariant AgendaLines::data(const QModelIndex& index, int role) const {
    const AgendaDisplayItem* it = item(index.row());
    if (!it) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (it->kind) {
        case Kind::header:
            return QString::fromStdU16String(it->text);
        case Kind::row:
            return QString::fromStdU16String(it->row->title);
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
