// A source brought up to a later version of its file's tree: the sections
// an edit changed are read again and their records spliced into the older
// source's in place, the rest moved by the edit's length.
#include "OrgCore/Agenda/AgendaSource.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "OrgCore/Agenda/AgendaScan.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SectionChange.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

using agenda_scan::walk;
using Walked = AgendaWalked;

namespace {

// The index of the first record at or after `offset`, the records ordered by `offsetOf`.
template <typename Items, typename OffsetOf>
std::size_t firstAt(const Items& items, std::int64_t offset, OffsetOf offsetOf) {
    return std::size_t(std::lower_bound(items.begin(), items.end(), offset,
                                        [&](const auto& item, std::int64_t o) { return offsetOf(item) < o; }) -
                       items.begin());
}

// The start of the last top-level section of the tree starting at or before `target`.
std::int64_t sectionStartAtOrBefore(const GreenNode& root, std::int64_t target) {
    std::int64_t from = 0;
    std::int64_t at = 0;
    for (const auto c : root.children()) {
        if (at > target) break;
        from = at;
        at += c.length;
    }
    return from;
}

// Empties the records in [from, to), each keeping only the place it is found by (`keep`).
template <typename Items, typename OffsetOf, typename Keep>
void emptyRecords(Items& items, std::int64_t from, std::int64_t to, OffsetOf offsetOf, Keep keep) {
    using Item = typename Items::value_type;
    const std::size_t a = firstAt(items, from, offsetOf);
    const std::size_t b = firstAt(items, to, offsetOf);
    for (std::size_t k = a; k < b; ++k) {
        Item emptied;
        keep(items[k], emptied);
        items[k] = std::move(emptied);
    }
}

// Puts `fresh` in the place of the records in [from, oldEnd), moving those
// after them by `shift`.
template <typename Items, typename OffsetOf, typename Shift>
void spliceRecords(Items& items, Items& fresh, std::int64_t from, std::int64_t oldEnd, OffsetOf offsetOf,
                   Shift shift) {
    const std::size_t a = firstAt(items, from, offsetOf);
    const std::size_t b = firstAt(items, oldEnd, offsetOf);
    for (std::size_t k = b; k < items.size(); ++k) shift(items[k]);
    const std::size_t replaced = std::min(fresh.size(), b - a);
    std::move(fresh.begin(), fresh.begin() + std::ptrdiff_t(replaced), items.begin() + std::ptrdiff_t(a));
    if (fresh.size() > replaced) {
        // Grown by what it takes and a little room, not doubled: the
        // records of a big file are hundreds of megabytes.
        const std::size_t more = fresh.size() - replaced;
        if (items.size() + more > items.capacity()) items.reserve(items.size() + more + items.size() / 64 + 16);
        items.insert(items.begin() + std::ptrdiff_t(a + replaced),
                     std::make_move_iterator(fresh.begin() + std::ptrdiff_t(replaced)),
                     std::make_move_iterator(fresh.end()));
    } else
        items.erase(items.begin() + std::ptrdiff_t(a + replaced), items.begin() + std::ptrdiff_t(b));
}

} // namespace

AgendaSource AgendaSource::following(AgendaSource previous, const OrgTree& tree, const DocumentModel& model,
                                     std::size_t stretch) {
    const GreenNodePtr& green = tree.green();
    auto whole = [&] {
        std::u16string path = std::move(previous.path);
        // The older source goes first, so the two are never held together.
        previous = AgendaSource();
        return AgendaSource(std::move(path), tree, model, stretch);
    };
    if (!green || !previous.green_ || previous.ownText_ || !previous.fileFacts_ ||
        !previous.fileFacts_->reads(tree, model))
        return whole();
    const std::optional<SectionChange> change = changedSections(*previous.green_, *green);
    if (!change) return previous;
    // A section's reading reaches past its end into the next ones: a diary
    // expression reads the window after it, a state change its next line.
    // The sections starting within that reach before the change are read again.
    constexpr std::int64_t reach = 4096 + 1;
    const std::int64_t target = std::max<std::int64_t>(0, change->start - reach);
    const std::int64_t from = sectionStartAtOrBefore(*green, target);
    // A category or archive keyword counts for the whole file.
    const Walked before = walk(*previous.green_, change->start, change->oldEnd);
    const Walked after = walk(*green, change->start, change->newEnd);
    if (before.category || before.archive || after.category || after.archive) return whole();

    // The changed sections read again, their records numbering the
    // headings as the whole new version does.
    AgendaSource part;
    part.path = previous.path;
    const auto headingStart = [](const Heading& h) { return h.start; };
    const std::size_t kept = firstAt(previous.headings, from, headingStart);
    const std::size_t laterOld = firstAt(previous.headings, change->oldEnd, headingStart);
    const AgendaScanPart spec{kept, from, change->newEnd, previous.fileFacts_->category, previous.archiveKeyword};
    // The older records the part replaces, and the day index made of them,
    // go before the part is read: an edit reaching across much of a big
    // file would otherwise hold the old and the new records of all it
    // reaches at once, two sources' worth. Each emptied record keeps the
    // place it is found by.
    previous.dayIndex.reset();
    const auto empty = [&](auto& items, auto offsetOf, auto keep) {
        emptyRecords(items, from, change->oldEnd, offsetOf, keep);
    };
    empty(previous.headings, headingStart, [](const Heading& h, Heading& e) { e.start = h.start; });
    const auto atOffset = [](const auto& r) { return r.offset; };
    const auto keepOffset = [](const auto& r, auto& e) { e.offset = r.offset; };
    empty(previous.stamps, atOffset, keepOffset);
    empty(previous.sexps, atOffset, keepOffset);
    empty(previous.progress, atOffset, keepOffset);
    empty(
        previous.blocks, [](const Block& r) { return r.marker; },
        [](const Block& r, Block& e) { e.marker = r.marker; });
    AgendaScanText text(*green, model, stretch, from, change->newEnd);
    part.scan(text, tree, model, {}, &spec);

    // The older source's records are brought up where they are: those of
    // the changed sections give way to the part's, those after them move.
    AgendaSource out = std::move(previous);
    const std::int64_t delta = change->delta();
    const auto renumbered = std::int64_t(part.headings.size()) - std::int64_t(laterOld - kept);
    auto splice = [&](auto& items, auto& fresh, auto offsetOf, auto shift) {
        spliceRecords(items, fresh, from, change->oldEnd, offsetOf, shift);
    };
    splice(out.headings, part.headings, headingStart, [&](Heading& h) {
        h.start += delta;
        if (h.scheduled) h.scheduled->offset += delta;
        if (h.deadline) h.deadline->offset += delta;
    });
    // Stamps, diary lines and log lines sit at `offset`, a block at its
    // marker; each names its heading by number.
    const auto offsetOf = [](const auto& r) { return r.offset; };
    const auto moved = [&](auto& r) {
        r.offset += delta;
        r.heading += renumbered;
    };
    splice(out.stamps, part.stamps, offsetOf, moved);
    splice(out.sexps, part.sexps, offsetOf, moved);
    splice(out.progress, part.progress, offsetOf, moved);
    splice(out.blocks, part.blocks, [](const Block& r) { return r.marker; }, [&](Block& r) {
        r.marker += delta;
        r.heading += renumbered;
    });
    out.readsSetupFiles = out.readsSetupFiles || part.readsSetupFiles;
    out.serial = part.serial;
    out.textSize_ = part.textSize_;
    out.green_ = green;
    out.written_ = std::make_shared<Written>();
    // The older day index goes before the new one is made.
    out.dayIndex.reset();
    out.finish(model);
    return out;
}

} // namespace quivane
