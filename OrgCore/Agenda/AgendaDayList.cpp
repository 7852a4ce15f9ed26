// The list of days: the lines of every source for every day shown, built on
// every core, ordered, marked blocked and packed, with the memo of the lines
// a source gave before.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaDayParts.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/DiarySexp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Agenda {

using namespace day_parts;

namespace {

// Lines whose own texts share one buffer in a list handed to the caller:
// enough that the caller's frees are few, few enough that a line kept alone
// holds little else.
constexpr std::size_t packedLines = 64;

// The offset of `part` in `whole` when its units lie inside it.
std::optional<std::size_t> offsetIn(std::u16string_view part, std::u16string_view whole) {
    const auto from = reinterpret_cast<std::uintptr_t>(whole.data());
    const auto at = reinterpret_cast<std::uintptr_t>(part.data());
    if (part.empty() || at < from || at + part.size() * sizeof(char16_t) > from + whole.size() * sizeof(char16_t))
        return std::nullopt;
    return (at - from) / sizeof(char16_t);
}

// How many lines ahead a walk over scattered lines asks for them.
constexpr std::size_t prefetchDistance = 6;

// Starts loading a line into the cache.
void prefetch(const AgendaItem* item) {
    const auto* bytes = reinterpret_cast<const char*>(item);
    for (std::size_t at = 0; at < sizeof(AgendaItem); at += 64) __builtin_prefetch(bytes + at);
}

// Moves a built line into the list. What the caller then frees for this
// line alone is made anew here, so that it lies in the list's order: the
// containers are copied, and the texts only the line holds (line, prefix,
// text, sort key, label) are left in the row for packTexts. The originals
// stay in the row, for its builder's thread to free.
void handOver(AgendaItem& row, AgendaItem& item) {
    item = std::move(row);
    const auto copyBack = [](auto& kept, auto& given) {
        kept = std::move(given);
        given = kept;
    };
    copyBack(row.time, item.time);
    copyBack(row.tags, item.tags);
    copyBack(row.todo, item.todo);
    copyBack(row.habit, item.habit);
    copyBack(row.prefixDetail, item.prefixDetail);
    copyBack(row.effort, item.effort);
    copyBack(row.doneKeyword, item.doneKeyword);
    row.line = std::move(item.line);
    row.prefix = std::move(item.prefix);
    row.text = std::move(item.text);
    row.alpha = std::move(item.alpha);
    row.extra = std::move(item.extra);
}

// Gives `count` handed-over or copied lines the texts of their rows, all in
// one new buffer; a prefix or text that is part of its line stays a part of
// the line's copy.
void packTexts(const AgendaItem* const* rows, AgendaItem* items, std::size_t count) {
    const auto own = [](const AgendaItem& row, AgendaItem& item, auto&& visit) {
        const std::u16string_view line = row.line;
        visit(row.prefix, item.prefix, offsetIn(row.prefix, line));
        visit(row.text, item.text, offsetIn(row.text, line));
        if (row.alpha)
            visit(*row.alpha, item.alpha.emplace(), std::nullopt);
        else
            item.alpha.reset();
        visit(row.extra, item.extra, std::nullopt);
    };
    std::size_t units = 0;
    for (std::size_t k = 0; k < count; ++k) {
        units += rows[k]->line.size();
        own(*rows[k], items[k], [&](const SharedText& from, SharedText&, std::optional<std::size_t> inLine) {
            if (!inLine) units += from.size();
        });
    }
    const auto buffer = SharedText::room(units);
    std::size_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto& row = *rows[k];
        auto& item = items[k];
        const std::u16string_view line = row.line;
        const auto lineAt = at;
        std::copy(line.begin(), line.end(), buffer.get() + at);
        at += line.size();
        item.line = line.empty() ? SharedText() : SharedText::slice(buffer, lineAt, line.size());
        own(row, item, [&](const SharedText& from, SharedText& to, std::optional<std::size_t> inLine) {
            if (from.empty()) {
                to = SharedText();
            } else if (inLine) {
                to = SharedText::slice(buffer, lineAt + *inLine, from.size());
            } else {
                std::copy(from.begin(), from.end(), buffer.get() + at);
                to = SharedText::slice(buffer, at, from.size());
                at += from.size();
            }
        });
    }
}

// The day's lines in their sorted order, made of the built lines and the
// grid's: the rows point into `built` or `grid`, and `order` lists the rows
// in sorted order. The lines are moved, never copied; those no row shows
// (hidden blocked entries) are dropped.
void inOrderInPlace(std::vector<AgendaItem>& built, std::vector<AgendaItem>& grid, const std::vector<Row>& rows,
                    const std::vector<std::uint32_t>& order, std::vector<AgendaItem>& out) {
    const std::size_t builtCount = built.size();
    // Where each line in sorted order lies now: the grid's follow the built.
    std::vector<std::uint32_t> from(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        const Row& row = rows[order[p]];
        AgendaItem* item = row.built;
        if (row.blocked) item->isBlocked = true;
        const bool isBuilt = item >= built.data() && item < built.data() + builtCount;
        from[p] = std::uint32_t(isBuilt ? std::size_t(item - built.data()) : builtCount + std::size_t(item - grid.data()));
    }
    if (!grid.empty()) {
        built.reserve(builtCount + grid.size());
        for (AgendaItem& item : grid) built.push_back(std::move(item));
        grid.clear();
    }
    permute(built, from);
    out = std::move(built);
}

// A workspace of many files is worked on every core.
constexpr std::size_t parallelSources = 32;
// Among them, a file of this many headings (some ten megabytes) has its days built apart.
constexpr std::size_t headingsBuiltByDay = 20'000;

// Runs work(0) ... work(count - 1) on up to `threads` threads; the first
// failure by index is thrown once all have ended. Work taking two arguments
// is also told which of the threads (0 to threads - 1) runs it.
template <typename Work>
void forEachIndex(std::size_t count, std::size_t threads, Work&& work) {
    const auto run = [&](std::size_t i, std::size_t t) {
        if constexpr (std::is_invocable_v<Work&, std::size_t, std::size_t>)
            work(i, t);
        else
            work(i);
    };
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) run(i, 0);
        return;
    }
    std::vector<std::exception_ptr> failures(count);
    forEachOnThreads(count, threads, [&](std::size_t i, std::size_t t) {
        try {
            run(i, t);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    });
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

} // namespace

namespace {

// A day without lines, which most files of a big folder have on most days:
// the memo keeps one empty list of the thread's for all of them instead of
// one made and freed for each file and day, twenty thousand files' week
// two hundred thousand of them. One of the thread's own: a list shared by
// every core would have its count bounced between them.
const Memo::Lines& noLines() {
    thread_local const Memo::Lines none = std::make_shared<const std::vector<AgendaItem>>();
    return none;
}

// Every source's lines for every day: slot `i * sources + k` holds source
// k's lines of day i, built here (`owned`) or found in the memo
// (`remembered`); `builtBy` names the thread that built each source's.
struct BuiltLines {
    std::vector<std::vector<AgendaItem>> owned;
    std::vector<Memo::Lines> remembered;
    std::vector<std::size_t> builtBy;
};

BuiltLines buildLines(const std::vector<const AgendaSource*>& sources, std::int64_t start, std::size_t dayCount,
                      std::int64_t today, const AgendaOptions& options, Memo* memo, std::vector<GivenLines>& given,
                      std::size_t threads) {
    BuiltLines built;
    auto& owned = built.owned;
    auto& remembered = built.remembered;
    auto& builtBy = built.builtBy;
    owned.resize(sources.size() * dayCount);
    remembered.resize(sources.size() * dayCount);
    // A failure is thrown for the first day and source that fails, as
    // building day by day would.
    std::vector<std::exception_ptr> failures(sources.size() * dayCount);
    builtBy.resize(sources.size());
    const std::uint64_t adopted = memo ? memo->adopt(options) : 0;
    if (memo) memo->keepOnly(sources, dayCount);
    // The lines given for a source, by its place in the list.
    std::vector<GivenLines*> givenFor(sources.size(), nullptr);
    for (GivenLines& g : given) {
        const auto at = std::find(sources.begin(), sources.end(), g.source);
        if (at == sources.end()) continue;
        if (g.days.size() != dayCount) throw std::logic_error("lines given for other days than the view's");
        givenFor[std::size_t(at - sources.begin())] = &g;
    }
    for (std::size_t k = 0; k < sources.size(); ++k)
        if (sources[k]->readInParts() && !givenFor[k])
            throw std::logic_error("a source read in parts without its lines");
    // A source is built by one thread, all its days, except a big file's
    // days, which are built apart: one file of ninety megabytes among small
    // ones would otherwise keep one core at its ten days while the others wait.
    struct Unit {
        std::size_t source;
        std::size_t firstDay;
        std::size_t days;
    };
    std::vector<Unit> units;
    units.reserve(sources.size());
    for (std::size_t k = 0; k < sources.size(); ++k) {
        if (threads > 1 && dayCount > 1 && !givenFor[k] && sources[k]->headings.size() >= headingsBuiltByDay)
            for (std::size_t i = 0; i < dayCount; ++i) units.push_back({k, i, 1});
        else
            units.push_back({k, 0, dayCount});
    }
    forEachIndex(units.size(), threads, [&](std::size_t u, std::size_t thread) {
        const auto [k, firstDay, days] = units[u];
        // The thread of a source's first day frees its lines afterwards.
        if (firstDay == 0) builtBy[k] = thread;
        const auto& source = *sources[k];
        if (GivenLines* lines = givenFor[k]) {
            for (std::size_t i = 0; i < dayCount; ++i)
                owned[i * sources.size() + k] = std::move(lines->days[i]);
            return;
        }
        // A source read from a document's tree stands for one version of a
        // document being edited: the next refresh reads a newer one, so its
        // lines, a whole day agenda of a big file, would be kept for nothing.
        const bool remembers = memo && source.serial != 0 && !source.green();
        // A big file's today, which gathers its overdue past, is itself
        // made on every core: alone it outlasted the other days and files.
        const std::size_t sourceThreads = source.headings.size() >= headingsBuiltByDay ? threads : 1;
        const std::int64_t first = start + std::int64_t(firstDay);
        auto found = remembers ? memo->find(adopted, source, first, days, today) : std::vector<Memo::Lines>();
        // Kept in the memo together once the source's days are made: a
        // week over thousands of files took the memo's lock for every file
        // and day, the threads waiting on each other for a quarter of the time.
        std::vector<std::pair<std::int64_t, Memo::Lines>> made;
        for (std::size_t j = 0; j < days; ++j) {
            const auto i = firstDay + j;
            const auto d = start + std::int64_t(i);
            const auto slot = i * sources.size() + k;
            try {
                if (remembers) {
                    auto& lines = found[j];
                    if (!lines) {
                        std::vector<AgendaItem> items = sourceLines(source, d, today, options, sourceThreads);
                        lines = items.empty() ? noLines()
                                              : std::make_shared<const std::vector<AgendaItem>>(std::move(items));
                        made.emplace_back(d, lines);
                    }
                    // Copied only into the days, once they are sorted.
                    remembered[slot] = std::move(lines);
                } else {
                    owned[slot] = sourceLines(source, d, today, options, sourceThreads);
                }
            } catch (...) {
                failures[slot] = std::current_exception();
                break;
            }
        }
        if (remembers) memo->store(adopted, source, today, made);
    });
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return built;
}

// The time grid's lines of day `d`, when the grid shows that day, made into
// `gridItems` and put before (time-up) or after the day's rows. Whether the
// day shows the current-time line; without a clock the line is not made.
bool addGrid(std::vector<Row>& rows, std::vector<AgendaItem>& gridItems, std::int64_t d, std::int64_t today,
             std::int64_t days, std::optional<Clock> now, const AgendaOptions& options, bool timeUp) {
    const auto& when = options.gridWhen;
    const bool grid = options.useTimeGrid && ((d == today && when.count(u"today")) ||
                                              (days == 1 && when.count(u"daily")) || when.count(u"weekly"));
    if (!grid) return false;
    std::set<std::int64_t> timed;
    for (const auto& row : rows)
        if (row.item().timeOfDay) timed.insert(*row.item().timeOfDay);
    if (when.count(u"require-timed") && timed.empty()) return false;
    const bool showsNow = d == today && options.showCurrentTimeInGrid;
    if (showsNow && now)
        gridItems.push_back(gridItem(AgendaItem::Kind::currentTime, options.currentTimeLine,
                                     clockText(now->hour, now->minute) + u" ", options));
    for (auto t = options.gridTimes.rbegin(); t != options.gridTimes.rend(); ++t) {
        if (when.count(u"remove-match") && timed.count(*t)) continue;
        gridItems.push_back(
            gridItem(AgendaItem::Kind::timeGrid, options.gridLine, clockText(*t / 100, *t % 100), options));
    }
    std::vector<Row> gridRows;
    for (auto& item : gridItems) gridRows.push_back({&item, nullptr});
    rows.insert(timeUp ? rows.begin() : rows.end(), gridRows.begin(), gridRows.end());
    return showsNow;
}

// One day's rows in the making: its lines (and the grid's), their order,
// and the one list of built lines (besides the grid's) they all come from,
// when there is one.
struct Sorted {
    std::vector<Row> rows;
    std::vector<AgendaItem> gridItems;
    std::vector<std::uint32_t> order;
    std::optional<std::size_t> builtSlot;
};

// Each day's lines put in their order into `out`, and the built lines freed.
void copyIntoDays(std::vector<Sorted>& sorted, BuiltLines& built, std::size_t sourceCount, std::size_t threads,
                  std::vector<AgendaDay>& out) {
    auto& owned = built.owned;
    const auto& builtBy = built.builtBy;
    const std::size_t dayCount = sorted.size();
    // The lines are copied into place in slices on every core: the day of
    // "today" gathers the past's overdue lines and holds most of them.
    // Not simply moved: a moved line keeps its strings where its source's
    // thread made them, scattered in sorted order, and the caller frees the
    // whole list on one thread, a cache miss per string. What the caller
    // frees of a line is made anew in the list's order, its own texts packed
    // into one buffer per group of lines, and the built lines are freed on
    // every core instead, each thread freeing the sources one builder made,
    // so that no two threads contend for the same heap. Moving the rest
    // keeps the texts shared with the sources from being counted up and
    // down by every core at once. Remembered lines are copied here, once,
    // straight from the memo.
    // A day whose lines were all built from one source, the week of one big
    // file, is put in order where its lines lie instead: a copy would hold
    // the day twice, and today's lines of a file of hundreds of thousands of
    // headings are hundreds of megabytes.
    forEachIndex(dayCount, threads, [&](std::size_t i) {
        if (!sorted[i].builtSlot) return;
        inOrderInPlace(owned[*sorted[i].builtSlot], sorted[i].gridItems, sorted[i].rows, sorted[i].order,
                       out[i].items);
    });
    constexpr std::size_t slice = 1024;
    std::vector<std::pair<std::size_t, std::size_t>> slices; // day, first position
    for (std::size_t i = 0; i < dayCount; ++i)
        if (!sorted[i].builtSlot)
            for (std::size_t at = 0; at < sorted[i].order.size(); at += slice) slices.emplace_back(i, at);
    forEachIndex(slices.size(), threads, [&](std::size_t n) {
        const auto [i, first] = slices[n];
        const auto& day = sorted[i];
        auto& items = out[i].items;
        const auto last = std::min(first + slice, day.order.size());
        std::array<const AgendaItem*, packedLines> group;
        for (auto k = first; k < last; k += packedLines) {
            const auto count = std::min(packedLines, last - k);
            for (std::size_t j = 0; j < count; ++j) {
                // The rows lie scattered in sorted order: asking for the
                // next ones early hides most of the wait for memory.
                if (k + j + prefetchDistance < last) prefetch(&day.rows[day.order[k + j + prefetchDistance]].item());
                const auto& row = day.rows[day.order[k + j]];
                auto& item = items[k + j];
                if (row.built)
                    handOver(*row.built, item);
                else
                    item = *row.remembered;
                if (row.blocked) item.isBlocked = true;
                group[j] = &row.item();
            }
            packTexts(group.data(), items.data() + k, count);
        }
    });
    forEachIndex(threads, threads, [&](std::size_t t) {
        for (std::size_t k = 0; k < sourceCount; ++k)
            if (builtBy[k] == t)
                for (std::size_t i = 0; i < dayCount; ++i) std::vector<AgendaItem>().swap(owned[i * sourceCount + k]);
    });
}

std::vector<AgendaDay> listOf(const std::vector<const AgendaSource*>& sources, std::int64_t start,
                              std::int64_t days, std::int64_t today, std::optional<Clock> now,
                              const AgendaOptions& options, Memo* memo, std::vector<GivenLines> given = {}) {
    std::vector<AgendaDay> out;
    if (days <= 0) return out;
    const auto strategy = options.strategy(u"agenda");
    const bool timeUp = std::find(strategy.begin(), strategy.end(), u"time-up") != strategy.end();
    const std::size_t threads = sources.size() < parallelSources ? 1 : std::max(1u, std::thread::hardware_concurrency());

    // Every source's lines for every day, source by source on every core:
    // the lines of a source for a day depend on nothing else.
    const auto dayCount = std::size_t(days);
    BuiltLines built = buildLines(sources, start, dayCount, today, options, memo, given, threads);
    auto& owned = built.owned;
    auto& remembered = built.remembered;

    // Then each day: its lines in the order of the sources and the grid,
    // marked and sorted through pointers.
    std::vector<Sorted> sorted(dayCount);
    out.resize(dayCount);
    forEachIndex(dayCount, threads, [&](std::size_t i) {
        const auto d = start + std::int64_t(i);
        std::size_t count = 0;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const auto slot = i * sources.size() + k;
            count += remembered[slot] ? remembered[slot]->size() : owned[slot].size();
        }
        auto& rows = sorted[i].rows;
        rows.reserve(count + options.gridTimes.size() + 1);
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const auto slot = i * sources.size() + k;
            if (remembered[slot])
                for (const auto& item : *remembered[slot]) rows.push_back({nullptr, &item});
            else
                for (auto& item : owned[slot]) rows.push_back({&item, nullptr});
        }
        const bool showsNow = addGrid(rows, sorted[i].gridItems, d, today, days, now, options, timeUp);
        markBlockedRows(rows, options);
        bool oneList = true;
        for (std::size_t k = 0; k < sources.size() && oneList; ++k) {
            const auto slot = i * sources.size() + k;
            if (remembered[slot]) {
                oneList = false;
            } else if (!owned[slot].empty()) {
                if (sorted[i].builtSlot) oneList = false;
                sorted[i].builtSlot = slot;
            }
        }
        if (!oneList) sorted[i].builtSlot.reset();
        AgendaDay& record = out[i];
        record.day = d;
        record.isToday = d == today;
        record.header = header(d);
        record.showsNow = showsNow;
    });
    // Each day's list of empty lines, then the days' sorts side by side.
    // Today's list is tens of megabytes: in pages faulted one at a time as it
    // is first written, that costs more than sorting it. Its pages are
    // faulted on every core before the sorts begin; beside them, the
    // faulting found no core free and took one thread the whole list.
    for (std::size_t i = 0; i < dayCount; ++i)
        if (!sorted[i].builtSlot) LargeBuffers::resizeReady(out[i].items, sorted[i].rows.size(), threads);
    forEachIndex(dayCount, threads, [&](std::size_t i) {
        std::vector<const AgendaItem*> items;
        items.reserve(sorted[i].rows.size());
        for (const auto& row : sorted[i].rows) items.push_back(&row.item());
        sorted[i].order = AgendaSort::order(items, u"agenda", options);
    });

    copyIntoDays(sorted, built, sources.size(), threads, out);
    return out;
}

} // namespace

std::vector<AgendaDay> list(const std::vector<AgendaSource>& sources, std::int64_t start, std::int64_t days,
                            std::int64_t today, Clock now, const AgendaOptions& options, Memo* memo) {
    std::vector<const AgendaSource*> pointers;
    pointers.reserve(sources.size());
    for (const auto& s : sources) pointers.push_back(&s);
    return listOf(pointers, start, days, today, now, options, memo);
}

std::vector<AgendaDay> list(const std::vector<AgendaSource>& sources, std::int64_t start, std::int64_t days,
                            std::int64_t today, NoClock, const AgendaOptions& options, Memo* memo) {
    std::vector<const AgendaSource*> pointers;
    pointers.reserve(sources.size());
    for (const auto& s : sources) pointers.push_back(&s);
    return listOf(pointers, start, days, today, std::nullopt, options, memo);
}

namespace {

std::vector<AgendaDay> sharedList(const std::vector<std::shared_ptr<const AgendaSource>>& sources,
                                  std::int64_t start, std::int64_t days, std::int64_t today,
                                  std::optional<Clock> now, const AgendaOptions& options, Memo* memo,
                                  std::vector<GivenLines> given) {
    std::vector<const AgendaSource*> pointers;
    pointers.reserve(sources.size());
    for (const auto& s : sources) pointers.push_back(s.get());
    return listOf(pointers, start, days, today, now, options, memo, std::move(given));
}

} // namespace

std::vector<AgendaDay> list(const std::vector<std::shared_ptr<const AgendaSource>>& sources,
                            std::int64_t start, std::int64_t days, std::int64_t today, Clock now,
                            const AgendaOptions& options, Memo* memo, std::vector<GivenLines> given) {
    return sharedList(sources, start, days, today, now, options, memo, std::move(given));
}

std::vector<AgendaDay> list(const std::vector<std::shared_ptr<const AgendaSource>>& sources,
                            std::int64_t start, std::int64_t days, std::int64_t today, NoClock,
                            const AgendaOptions& options, Memo* memo, std::vector<GivenLines> given) {
    return sharedList(sources, start, days, today, std::nullopt, options, memo, std::move(given));
}

} // namespace quivane::Agenda
