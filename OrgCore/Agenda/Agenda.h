#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgCore/Agenda/AgendaOptions.h"
#include "OrgCore/Agenda/AgendaSearch.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Regex.h"

// The agenda engine over scanned sources (AgendaSource): the entry helpers and
// formatting, the day generators and `list`, the TODO list, tags matches, text
// searches and stuck projects. Every function reads only its arguments, never
// the clock. A list of 32 files or more is built source by source on every
// core, and a text search over more than 4 MB file by file, with the lines
// kept in file order.
namespace quivane::Agenda {

// The shared patterns, compiled once.
const Regex& stampTime();
const Regex& plainTime();
const Regex& timeOfDay();
const Regex& stampAny();
const Regex& stampActive();
const Regex& stampBoth();
const Regex& repeating();
const Regex& diaryStamp();
const Regex& tagGroup();
// Where tagGroup() first matches the text, read without the pattern.
std::optional<std::size_t> tagGroupStart(std::u16string_view text);

// Where timeFields looks for an entry's time.
struct Dotime {
    enum class Kind { withText, only, fromText };
    Kind kind = Kind::fromText;
    std::u16string text; // payload of withText and only
    static Dotime withText(std::u16string t) { return {Kind::withText, std::move(t)}; }
    static Dotime only(std::u16string t) { return {Kind::only, std::move(t)}; }
    static Dotime fromText() { return {Kind::fromText, {}}; }
};

struct TimeFields {
    std::optional<std::int64_t> timeOfDay;
    std::u16string time;
};

// The first time of day in a text as hours * 100 + minutes (12am is 0).
std::optional<std::int64_t> time(std::u16string_view text);
// "9:30", "24:00", "+0:30" for times past midnight.
std::optional<std::u16string> formattedTime(std::u16string_view text);
// The text from its first clock time to its end, and one space.
std::optional<std::u16string> timeIn(std::u16string_view text);
// Deletes the time (and the spaces after it) from the text, unless "]" follows.
void removeTime(std::u16string_view time, std::u16string& text);
TimeFields timeFields(std::u16string& text, std::u16string_view tagString, const std::optional<Dotime>& dotime,
                      std::u16string_view trailing, bool removeTimes);
// 1000 * (lowest priority - the entry's priority).
std::int64_t priority(std::u16string_view text, const Priorities& priorities);
// "Projects->Garden->" for a heading under Garden under Projects.
std::u16string breadcrumbs(const AgendaSource& source, const AgendaSource::Heading& heading);
// One space after a leading TODO keyword (after leading dots).
std::u16string highlightTodo(std::u16string_view line, const std::vector<std::u16string>& keywords);

// The minutes of an effort or duration text ("1:30", "2h", "1d 3h",
// "0:45:30"); none when the text is no duration.
std::optional<double> effortMinutes(std::u16string_view text);
// The effort (and its minutes) and the warning time of a heading's lines.
AgendaSource::DayIndex::EntryProperties entryProperties(const AgendaSource::Heading& heading);

// The shared entry formatting of the heading-based views: one heading (and
// its source) made into an item with the given kind, extra label and time
// designation.
struct EntryStyle {
    std::u16string view = u"agenda";
    std::optional<std::u16string> text; // in place of the heading's text
    bool removeStamps = false;          // active timestamps leave the text
    std::optional<std::u16string> trailing; // default: the grid trailer
    // The view's prefix format, when the caller looked it up once for the
    // many lines it makes (a big file's overdue past is a line a heading).
    const PrefixFormat* format = nullptr;
};
AgendaItem entryItem(const AgendaSource& source, const AgendaSource::Heading& heading, AgendaItem::Kind kind,
                     std::u16string_view extra, const std::optional<Dotime>& dotime, const AgendaOptions& options,
                     const EntryStyle& style = {});

// The six generators of the day agenda, for one source and day.
std::vector<AgendaItem> progress(const AgendaSource& source, std::int64_t day, const AgendaOptions& options);
std::vector<AgendaItem> deadlines(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                  const AgendaOptions& options);
std::vector<AgendaItem> scheduled(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                  const AgendaOptions& options);
std::vector<AgendaItem> blocks(const AgendaSource& source, std::int64_t day, const AgendaOptions& options);
std::vector<AgendaItem> timestamps(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                   const AgendaOptions& options);
std::vector<AgendaItem> sexps(const AgendaSource& source, std::int64_t day, const AgendaOptions& options);

// Remembers each source's lines per day for one options value, so a view
// built again over unchanged sources repeats no generator work. The lines of
// a source for a day depend only on the scanned source (its serial), the day,
// today and the options; a memo given other options forgets what it holds.
// Safe to share between threads.
class Memo {
public:
    using Lines = std::shared_ptr<const std::vector<AgendaItem>>;
    // Takes the options of the lines to come, once per view rather than once
    // per source and day: comparing options costs more than finding lines.
    // The number returned stands for them in find and store; once other
    // options are adopted (or the memo cleared) it is stale, and a stale
    // number finds and stores nothing.
    std::uint64_t adopt(const AgendaOptions& options);
    // The lines of `days` days from `start`, one per day (empty where none
    // are remembered), found under one lock: a week over thousands of files
    // would otherwise take the lock for every file and day.
    std::vector<Lines> find(std::uint64_t adopted, const AgendaSource& source, std::int64_t start, std::size_t days,
                            std::int64_t today);
    // Keeps a source's lines of some days (day, lines) under one lock, for
    // the same reason; the map's entries are made before it is taken.
    void store(std::uint64_t adopted, const AgendaSource& source, std::int64_t today,
               const std::vector<std::pair<std::int64_t, Lines>>& days);
    // Drops the lines of every source but these. A view calls it with the
    // sources it shows: an edited document is scanned again under a new
    // serial, and the lines of its earlier scans would otherwise be kept
    // until the memo is full, a whole day agenda of a big file per edit.
    // The memo makes room for `days` days of each of them under two todays
    // (a view kept across midnight), at least minEntries and at most
    // maxEntries in all: twenty thousand files of ten days filled a memo of a
    // fixed two hundred thousand, and its parts emptied themselves while the
    // view was first built, so that showing it again made many files' lines
    // anew.
    void keepOnly(const std::vector<const AgendaSource*>& sources, std::size_t days);
    // Forgets everything (for a caller that drops sources).
    void clear();

private:
    struct Key {
        std::uint64_t serial;
        std::int64_t day;
        std::int64_t today;
        auto operator<=>(const Key&) const = default;
    };
    // The lines are kept in parts by the source's serial, each under a lock
    // of its own: a first view over twenty thousand small files takes a lock
    // twice per file on every core, and under one lock the threads spent
    // nine tenths of the view waiting on each other.
    // Each part also knows the serials the last keepOnly kept, and whether
    // it has taken lines of any other since: while it has not, and the
    // sources of the next keepOnly include those, it holds nothing to drop.
    // Walking every entry to find that out took a view over twenty thousand
    // files, two hundred thousand entries, more than a tenth of its time, on
    // one thread before the others began.
    using Serials = std::shared_ptr<const std::vector<std::uint64_t>>;
    struct Part {
        std::mutex mutex;
        std::map<Key, Lines> lines;
        // The last keepOnly's serials, the same for every part (kept_ is
        // read under keepOnly's lock, these under the part's, by store).
        Serials kept;
        bool others = true;
    };
    static constexpr std::size_t partCount = 64;
    static constexpr std::size_t minEntries = 200'000;
    static constexpr std::size_t maxEntries = 2'000'000;
    Part& partOf(std::uint64_t serial) { return parts_[serial % partCount]; }
    // Guards the options; `adopted_` changes under it before the parts are
    // cleared, so that lines stored for older options while they are being
    // cleared are refused or cleared with them.
    std::mutex mutex_;
    std::optional<AgendaOptions> options_;
    std::atomic<std::uint64_t> adopted_ = 0;
    // The entries a part may hold before it is emptied (see keepOnly).
    std::atomic<std::size_t> partRoom_ = minEntries / partCount;
    std::array<Part, partCount> parts_;
    // Taken by keepOnly for its whole run, so that the parts are given one
    // kept list at a time; `kept_` is the last.
    std::mutex keepMutex_;
    Serials kept_;
};

// One source's lines for one day: the generators in their order, with
// every timestamp line's tsDate set to the day. With more than one of
// `threads`, today's deadlines and scheduled lines (a big file's overdue
// past) are made on that many threads; the lines are the same.
std::vector<AgendaItem> sourceLines(const AgendaSource& source, std::int64_t day, std::int64_t today,
                                    const AgendaOptions& options, std::size_t threads = 1);

// The days a view reads of a document, with the view's today and options.
struct DaysWanted {
    std::int64_t start = 0;
    std::int64_t days = 0;
    std::int64_t today = 0;
    AgendaOptions options;
    // Only the lines a reminder may be made of (Reminders::mayRemind) are
    // kept, each part's others dropped as it is read: the reminders read
    // a few timed lines of a week whose today, in a big file, holds
    // hundreds of thousands of overdue ones.
    bool remindable = false;
};
// One document's lines for the days of each of `wanted`, read with
// AgendaSource::inParts, so that its whole source is never held: each day's
// lines are the ones sourceLines gives of the whole source, in its order.
// Once `stop` is set (by another thread), the reading ends at the next part
// and no lines are given: for a caller whose view is no longer wanted. With
// more than one of `threads`, a big document's top-level sections are read
// in runs side by side on the process's workers (AgendaSource::inRuns); the
// lines are the same.
struct PartLines {
    AgendaSource source; // stands for the document in a view, without records
    std::vector<std::vector<std::vector<AgendaItem>>> lines; // per wanted, per day
    bool stopped = false;
};
PartLines linesInParts(std::u16string path, const OrgTree& tree, const DocumentModel& model,
                       const std::vector<DaysWanted>& wanted, std::size_t stretch = std::size_t{1} << 20,
                       const std::atomic<bool>* stop = nullptr, std::size_t threads = 1);

// Lines made ahead of a view for one of its sources, one list per day of
// the view, which the view takes in place of reading the source: a source
// read in parts has no records to read.
struct GivenLines {
    const AgendaSource* source = nullptr;
    std::vector<std::vector<AgendaItem>> days;
};

struct Clock {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
};
// The day agenda: one day record per day from `start`, `days` of them.
std::vector<AgendaDay> list(const std::vector<AgendaSource>& sources, std::int64_t start, std::int64_t days,
                            std::int64_t today, Clock now, const AgendaOptions& options, Memo* memo = nullptr);
// The same over shared sources, which need not be copied for it. Given
// lines stand for the sources they name (those not listed are dropped).
std::vector<AgendaDay> list(const std::vector<std::shared_ptr<const AgendaSource>>& sources,
                            std::int64_t start, std::int64_t days, std::int64_t today, Clock now,
                            const AgendaOptions& options, Memo* memo = nullptr,
                            std::vector<GivenLines> given = {});
// Made without a clock, the current-time line is left out of the lines and
// today's record only says that it shows one (`showsNow`): the lines are
// then the same at every minute, and whoever draws them puts the line in
// at the time it draws.
struct NoClock {};
inline constexpr NoClock noClock{};
std::vector<AgendaDay> list(const std::vector<AgendaSource>& sources, std::int64_t start, std::int64_t days,
                            std::int64_t today, NoClock, const AgendaOptions& options, Memo* memo = nullptr);
std::vector<AgendaDay> list(const std::vector<std::shared_ptr<const AgendaSource>>& sources,
                            std::int64_t start, std::int64_t days, std::int64_t today, NoClock,
                            const AgendaOptions& options, Memo* memo = nullptr,
                            std::vector<GivenLines> given = {});
// The open TODO heading is left out of the TODO list by the ignore settings.
bool ignoresTodo(const AgendaSource& source, std::int64_t heading, const AgendaOptions& options, std::int64_t today);
// The TODO list: open TODO headings, or those whose keyword is one of the
// "|"-separated `keywords`.
std::vector<AgendaItem> todoList(const AgendaSourceList& sources, const std::optional<std::u16string>& keywords,
                                 const AgendaOptions& options, std::int64_t today);

// The headings matching a tags, property and TODO match, one item each.
// With `exclude`, the options' skip conditions are not applied.
std::vector<AgendaItem> tagsMatch(const AgendaSourceList& sources, std::u16string_view match, bool todoOnly,
                                  Instant now, const CalendarContext& calendar, const AgendaOptions& options,
                                  const std::function<bool(const AgendaSource&, std::int64_t)>& exclude = {});
// The facts a match expression reads of a scanned heading.
TagsMatcher::Heading matchFacts(const AgendaSource::Heading& heading);

// A text-search query: flags ("*" heading lines only, "!" open TODO
// entries only, ":" whole words), then words, "quoted phrases" and {regexps}
// in Emacs syntax; "+word" and "-word" make the query boolean. Reading never
// fails; a pattern that does not compile has no `regex`.
struct SearchQuery {
    struct Pattern {
        std::u16string emacs;
        std::optional<Regex> regex;
    };
    bool headlinesOnly = false;
    bool todoOnly = false;
    bool boolean = false;
    std::vector<Pattern> positive; // longest first
    std::vector<Pattern> negative;

    SearchQuery(std::u16string_view text, bool todoOnly, const AgendaOptions& options);
    // The text with "[*.\?+^$" escaped for an Emacs pattern.
    static std::u16string quote(std::u16string_view text);
    // An Emacs pattern compiled as the search compiles every pattern.
    static std::optional<Regex> compile(std::u16string_view emacs);
};
// The entries whose text matches the query, one item each; empty when a
// pattern of the query does not compile.
std::vector<AgendaItem> textSearch(const AgendaSourceList& sources, std::u16string_view query, bool todoOnly,
                                   const AgendaOptions& options);
// The projects (headings matching the definition's match) in whose subtree
// no heading line or text says what comes next.
std::vector<AgendaItem> stuckProjects(const AgendaSourceList& sources, const StuckProjects& definition,
                                      Instant now, const CalendarContext& calendar, const AgendaOptions& options);

// "Monday     15 January 2024 W03".
std::u16string header(std::int64_t day);
std::vector<AgendaItem> markBlocked(std::vector<AgendaItem> items, const AgendaOptions& options);

} // namespace quivane::Agenda
