/*
 * Keeps the state behind an agenda window: selection, filter, marks, open questions and the list
 * of lines, fed by an AgendaModel that does the computing. Changes in settings, workspace files,
 * panes, mode or range reach inputsChanged, which compares a key of the inputs and after a pause
 * calls refresh; refresh hands the inputs to the model. When the model's run ends, its changed
 * callback drops the cached lines and emits the signals the window redraws from. Delayed callbacks
 * hold a weak reference to alive_ and a generation number, so those that come too late do nothing.
 * Refreshes and minute ticks run between appear and disappear.
 */
#include "Quivane/Agenda/AgendaView.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/PrefixFormat.h"
#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Commands/Time/TimestampCommands.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

std::u16string decimal(std::int64_t n) {
    return utf8ToUtf16(std::to_string(n));
}

} // namespace

// The text form of a span, which agendaSpanFromRawValue also compares against. The return after
// the switch covers a value outside the three enumerators.
std::u16string rawValue(AgendaSpan span) {
    switch (span) {
    case AgendaSpan::day:
        return u"day";
    case AgendaSpan::week:
        return u"week";
    case AgendaSpan::month:
        return u"month";
    }
    return u"day";
}

// Tries each span's own text, so the two directions cannot drift apart. The match is exact: "week"
// gives a span, "Week" or "weeks" gives none.
std::optional<AgendaSpan> agendaSpanFromRawValue(std::u16string_view text) {
    for (AgendaSpan s : {AgendaSpan::day, AgendaSpan::week, AgendaSpan::month})
        if (rawValue(s) == text) return s;
    return std::nullopt;
}

namespace CalendarAccess {

// Built at the first call and shared from then on; the language makes the first call of a function
// static happen once even when threads race for it.
std::shared_ptr<const CalendarEvents> events() {
    static const std::shared_ptr<const CalendarEvents> store =
        std::make_shared<const CalendarEvents>(CalendarEvents::defaultRoot(), CalendarContext::systemZone());
    return store;
}

std::shared_ptr<ReminderLists> reminders() {
    // The reminders live in the same store as the calendar events.
    static const std::shared_ptr<ReminderLists> lists = std::make_shared<ReminderLists>(CalendarEvents::defaultRoot());
    return lists;
}

} // namespace CalendarAccess

// Fills in the time source and leaves the other members at their defaults. Times are cut to whole
// milliseconds, the unit scheduleTick counts in.
AgendaView::Clock AgendaView::Clock::system() {
    Clock c;
    c.now = [] {
        return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    };
    return c;
}

// A row can be marked only when its path, heading line and heading offset are all known; calendar
// rows and incomplete items give none. The strings are copied, so the reference outlives the row
// it was made from.
std::optional<AgendaView::EntryRef> AgendaView::EntryRef::of(const AgendaRow& row) {
    if (!row.item || !row.item->path || !row.item->headingLine || !row.item->headingOffset)
        return std::nullopt;
    return EntryRef{std::u16string(*row.item->path), std::u16string(*row.item->headingLine),
                    *row.item->headingOffset};
}

AgendaView::AgendaView(WorkspaceModel& workspace, ShellSession& session, AppCommands& commands,
                       SettingsStore& store, std::shared_ptr<BackgroundExecutor> executor, Clock clock,
                       QObject* parent, std::shared_ptr<AgendaSourceCache> sources)
    : QObject(parent), workspace_(workspace), session_(session), commands_(commands), store_(store),
      clock_(std::move(clock)),
      agenda_(std::make_unique<AgendaModel>(workspace,
                                            sources ? std::move(sources) : std::make_shared<AgendaSourceCache>(),
                                            std::move(executor), &store)) {
    // The display reads only the results: sources kept here would stay
    // beside the cache's, so that an edited document's source could not be
    // brought up from the older one and a newer one would be read whole
    // while the older one is still held.
    agenda_->setKeepsSources(false);
    // A clock handed in without a time source gets the system's. Its calendar and timers are used
    // as they come, and inputsChanged and scheduleTick need the timers.
    if (!clock_.now) clock_.now = Clock::system().now;
    now_ = clock_.now();
    views_ = AgendaViewLoader::builtIn();
    // The first built-in view is the one the window starts with. subtitle leaves its name out and
    // showRequestedDays goes back to it, so its place in the list matters.
    viewName_ = views_.front().name;
    // The callbacks set here are defaults: no folder is hidden and marking goes to markSelected.
    // Others, such as jump and run, may stay empty and are tested before use.
    hiddenFolders = [] { return std::set<std::u16string>(); };
    mark = [this](bool on) { markSelected(on); };
    requestAccess = [](bool reminders) {
        return reminders ? CalendarAccess::reminders() != nullptr : CalendarAccess::events()->requestAccess();
    };
    // Whatever the list shows may have changed: the lines are built again when next read.
    connect(this, &AgendaView::linesChanged, this, [this] { lines_.reset(); });
    agenda_->changed = [this](AgendaModel::Field field) {
        using F = AgendaModel::Field;
        // Dropped for every field, even those that emit nothing yet, so that a read in the middle
        // of a publication does not leave lines of the older results in the cache.
        lines_.reset();
        if (field == F::mode || field == F::start) inputsChanged();
        // A publication tells its fields one by one before the day groups
        // are up to date; the lines are read once it has ended.
        if (field == F::days || field == F::list || field == F::blocks || field == F::events ||
            field == F::today) {
            // Remembers that results came in and leaves the signals to the isComputing branch
            // below, so several changed fields end in one redraw.
            resultsChanged_ = true;
            return;
        }
        if (field == F::mode) {
            Q_EMIT linesChanged();
            Q_EMIT textsChanged();
        }
        if (field == F::mode || field == F::isComputing) Q_EMIT toolbarChanged();
        // The end of a run: isComputing has just turned false. A run that touched none of the
        // result fields leaves the flag unset and redraws nothing.
        if (field == F::isComputing && !agenda_->isComputing() && resultsChanged_) {
            resultsChanged_ = false;
            Q_EMIT linesChanged();
            Q_EMIT textsChanged();
            // Moving the range so that today shows again puts today's header at the top.
            const std::optional<std::int64_t> first =
                agenda_->days().empty() ? std::nullopt : std::optional(agenda_->days().front().day);
            // Scrolls only when the first day differs from the last one seen, so a plain refresh
            // leaves the reader's place alone. With today 103, going from a week starting at 100
            // to one at 107 scrolls nothing, and going back to 100 asks for "day103".
            if (first != firstDay_) {
                firstDay_ = first;
                const std::int64_t today = agenda_->today();
                const bool showsToday = std::any_of(agenda_->days().begin(), agenda_->days().end(),
                                                    [today](const AgendaDay& d) { return d.day == today; });
                if (showsToday)
                    Q_EMIT scrollRequested(QString::fromStdU16String(u"day" + decimal(today)), true);
            }
        }
    };
    // The two keys tested here are not part of the refresh key: they change which rows are listed,
    // not what is computed, so the lines are announced directly. For any other key, inputsChanged
    // decides whether the model has to run.
    storeToken_ = store_.observe([this](const std::string& key) {
        lines_.reset();
        if (key == "agendaOverdueExpanded" || key == "agendaShowAllDates") Q_EMIT linesChanged();
        Q_EMIT textsChanged();
        inputsChanged();
    });
    connect(&workspace_, &WorkspaceModel::filesChanged, this, &AgendaView::inputsChanged);
    connect(&workspace_, &WorkspaceModel::changedFileChanged, this, &AgendaView::inputsChanged);
    connect(&workspace_, &WorkspaceModel::rootsChanged, this, &AgendaView::textsChanged);
    // The refresh key holds the focused pane's edit version, so a change of focus counts as a
    // change of input. Panes may also be new, hence followPanes first.
    connect(&session_, &ShellSession::focusedChanged, this, [this] {
        followPanes();
        inputsChanged();
    });
    connect(&session_, &ShellSession::panesChanged, this, [this] {
        followPanes();
        inputsChanged();
    });
    // Panes open before this view was made send no panesChanged for it, so they are connected here
    // once.
    followPanes();
    connect(&commands_, &AppCommands::agendaRequestChanged, this, &AgendaView::showRequestedDays);
}

AgendaView::~AgendaView() {
    *alive_ = false;
    // The observer captured this and would otherwise be called on a destroyed view. The model's
    // callback is cleared for the same reason, before the members are torn down. Timers still
    // pending find alive_ false or gone.
    store_.unobserve(storeToken_);
    agenda_->changed = nullptr;
}

void AgendaView::followPanes() {
    // Runs on every change of panes or focus and goes over all panes again; the unique connection
    // keeps a pane already followed from being connected twice. Qt can tell duplicates apart for
    // member functions but not for lambdas, so the slot must stay a member function.
    for (const ShellSession::Pane& pane : session_.panes()) {
        connect(pane.get(), &EditorPane::editVersionChanged, this, &AgendaView::inputsChanged,
                Qt::UniqueConnection);
        connect(pane.get(), &EditorPane::pathChanged, this, &AgendaView::inputsChanged, Qt::UniqueConnection);
    }
}

// --- Settings ---

bool AgendaView::flag(const char* key, bool fallback) const {
    // A key that UserConfig knows as a setting is resolved by OrgPreferences, and the fallback
    // given here is not used for it. For other keys the stored value counts, then the fallback.
    if (UserConfig::settingWithDefaultsKey(key)) return OrgPreferences::boolean(key, store_);
    return store_.boolean(key).value_or(fallback);
}

std::u16string AgendaView::text(const char* key) const {
    return OrgPreferences::text(key, store_);
}

std::int64_t AgendaView::span() const {
    return OrgPreferences::integer("agendaSpan", store_);
}
std::int64_t AgendaView::startOffset() const {
    return OrgPreferences::integer("agendaStartOffset", store_);
}
// Kept as text because the setting may hold no weekday at all; weekday turns it into a number or
// none. An unset key reads as "1".
std::u16string AgendaView::startOnWeekdayText() const {
    return store_.string("agendaStartOnWeekday").value_or(u"1");
}

// Accepts digits with an optional leading plus: "1" and "+1" both give 1, while "", "-1" and "nil"
// give none. The limit of nine digits keeps the sum within an int, as 999999999 still fits. The
// result is not checked against the number of days in a week.
std::optional<int> AgendaView::weekday(std::u16string_view text) {
    if (text.starts_with(u'+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool AgendaView::includeSubfolders() const {
    return flag("agendaSubfolders", false);
}
bool AgendaView::showAllDates() const {
    return flag("agendaShowAllDates", false);
}
bool AgendaView::calendarEventsOn() const {
    return flag("calendarEvents", false);
}
bool AgendaView::remindersOn() const {
    return flag("agendaReminders", false);
}
// The stored prefix, or the engine's default for this kind of view. refresh passes it to the model
// and refreshKey compares it, so both see the same text.
std::u16string AgendaView::prefixAgenda() const {
    return store_.string("agendaPrefixAgenda").value_or(PrefixFormat::defaults().at(u"agenda"));
}
std::u16string AgendaView::prefixTodo() const {
    return store_.string("agendaPrefixTodo").value_or(PrefixFormat::defaults().at(u"todo"));
}
std::u16string AgendaView::prefixTags() const {
    return store_.string("agendaPrefixTags").value_or(PrefixFormat::defaults().at(u"tags"));
}
bool AgendaView::useTimeGrid() const {
    return flag("agendaUseTimeGrid", true);
}
bool AgendaView::showCurrentTime() const {
    return flag("agendaShowCurrentTime", true);
}
bool AgendaView::overdueShown() const {
    return store_.boolean("agendaOverdueExpanded").value_or(true);
}
void AgendaView::setOverdueShown(bool shown) {
    // A failed write is shown as the window's message instead of reaching the caller. The lines
    // are not touched here: the store observer set up in the constructor announces them when this
    // key is reported.
    try {
        store_.set("agendaOverdueExpanded", shown);
    } catch (const std::exception& failure) {
        setMessage(utf8ToUtf16(failure.what()));
    }
}
bool AgendaView::remindersEnabled() const {
    return flag("reminders", true);
}

// --- View state ---

void AgendaView::setViewName(std::u16string name) {
    // The name alone changes only the texts. The model's mode is set separately, so the two can
    // differ for a moment.
    if (name == viewName_) return;
    viewName_ = std::move(name);
    Q_EMIT textsChanged();
}

void AgendaView::setSelection(std::optional<std::u16string> id) {
    // Selecting the same line again neither emits nor scrolls.
    if (id == selection_) return;
    selection_ = std::move(id);
    Q_EMIT selectionChanged();
    if (!selection_) return;
    // The scroll target is the line's identity when the id names a line now shown, otherwise the
    // id itself. The lookup goes through line, which in a view of days does not build the whole
    // list.
    std::u16string target = *selection_;
    if (const std::optional<Line> shown = line(*selection_)) target = shown->identity();
    Q_EMIT scrollRequested(QString::fromStdU16String(target), false);
}

void AgendaView::setHovered(std::optional<std::u16string> id) {
    if (id == hovered_) return;
    hovered_ = std::move(id);
    Q_EMIT hoveredChanged();
}

// Clears the hover only while it still belongs to this row. When the pointer moves on, the next
// row may report its hover first, and a late leave of the old row must not erase it.
void AgendaView::leave(const std::u16string& id) {
    if (hovered_ == id) setHovered(std::nullopt);
}

// The counter is part of the refresh key, so raising it makes inputsChanged see a difference
// although no setting or file changed. Used where the cause lies outside the key, such as a new
// day or a saved event.
void AgendaView::raiseTick() {
    ++tick_;
    Q_EMIT linesChanged();
    inputsChanged();
}

void AgendaView::setMessage(std::optional<std::u16string> message) {
    if (message == message_) return;
    message_ = std::move(message);
    Q_EMIT textsChanged();
}

// Takes the whole list and announces the lines each time, without comparing.
void AgendaView::setMarked(std::vector<EntryRef> marked) {
    marked_ = std::move(marked);
    Q_EMIT linesChanged();
}

void AgendaView::setLogMode(bool on) {
    if (on == logMode_) return;
    logMode_ = on;
    // Log entries come out of the model, so this asks for a new run and leaves the redraw to its
    // end.
    inputsChanged();
}

// The filter is applied to results already computed, in rows and in the model's day groups, so no
// refresh is requested. The footer names the filter, hence textsChanged.
void AgendaView::setFilter(AgendaFilter filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    Q_EMIT linesChanged();
    Q_EMIT textsChanged();
}

// Keyboard focus is requested when the state turns on; turning it off only records it.
void AgendaView::setFocused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    if (focused_) Q_EMIT focusRequested();
}

// --- Questions ---

void AgendaView::setPrompt(std::optional<PendingPrompt> prompt) {
    prompt_ = std::move(prompt);
    Q_EMIT questionsChanged();
}

void AgendaView::setFilterPrompt(std::optional<std::pair<std::u16string, char16_t>> prompt) {
    filterPrompt_ = std::move(prompt);
    Q_EMIT questionsChanged();
}

void AgendaView::setTextPrompt(std::optional<TextPrompt> prompt) {
    textPrompt_ = std::move(prompt);
    Q_EMIT questionsChanged();
}

void AgendaView::setEventRequest(std::optional<EventRequest> request) {
    eventRequest_ = std::move(request);
    Q_EMIT questionsChanged();
}

std::optional<std::u16string> AgendaView::promptMessage() const {
    if (!prompt_ || prompt_->prompt.choices.empty()) return std::nullopt;
    std::u16string out;
    // At most twelve choices, joined by two spaces, so that the hint stays short.
    const std::size_t n = std::min<std::size_t>(12, prompt_->prompt.choices.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += u"  ";
        out += prompt_->prompt.choices[i];
    }
    return out;
}

std::optional<std::u16string> AgendaView::filterMessage() const {
    // Tags are offered only when the pending filter key is a slash or a backslash.
    if (!filterPrompt_ || (filterPrompt_->second != u'/' && filterPrompt_->second != u'\\'))
        return std::nullopt;
    std::set<std::u16string> tags;
    // The set sorts the tags and drops repeats, so a tag on ten rows is listed once. The
    // const_cast is there because lines fills its cache when read. The tags come from lines
    // already filtered, so a narrowed list offers fewer.
    for (const Line& l : const_cast<AgendaView*>(this)->lines())
        tags.insert(l.row.tags.begin(), l.row.tags.end());
    std::u16string out;
    // Counts the tags written, up to twenty; the count also tells whether a separator is due,
    // which the first tag does not get.
    int n = 0;
    for (const std::u16string& tag : tags) {
        if (n == 20) break;
        if (n++) out += u"  ";
        out += tag;
    }
    return out;
}

// Closes the question first, and no answer ends it there. With an answer, the question is put back
// with promptText filled in, so that answerPrompt finds both in place, as it would for typed text.
void AgendaView::answerFastSelection(std::optional<std::u16string> answer) {
    std::optional<PendingPrompt> pending = std::move(prompt_);
    setPrompt(std::nullopt);
    if (!answer || !pending) return;
    promptText = *answer;
    setPrompt(std::move(pending));
    if (answerPrompt) answerPrompt();
}

// Takes the question and the answer out and clears both before anything runs, so that the closing
// of this question cannot wipe out one that apply opens. apply itself runs later from the event
// loop, after the caller has returned, and is dropped if the view has gone by then.
void AgendaView::answerText() {
    std::optional<TextPrompt> taken = std::move(textPrompt_);
    std::u16string answer = std::move(textAnswer);
    textAnswer.clear();
    setTextPrompt(std::nullopt);
    if (!taken || !taken->apply) return;
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        this,
        [alive, apply = std::move(taken->apply), answer = std::move(answer)] {
            if (const auto a = alive.lock(); a && *a) apply(answer);
        },
        Qt::QueuedConnection);
}

void AgendaView::cancelText() {
    textAnswer.clear();
    setTextPrompt(std::nullopt);
}

// Without a message only the request is closed. With one, the tick is raised as well, since a
// change in the calendar store does not show in the refresh key.
void AgendaView::eventDone(std::optional<std::u16string> message) {
    setEventRequest(std::nullopt);
    if (!message) return;
    setMessage(std::move(message));
    raiseTick();
}

// --- Lines and selection ---

const std::vector<AgendaDayGroup>& AgendaView::groups() {
    // Returned by reference in modes without day groups, so it must outlive the call.
    static const std::vector<AgendaDayGroup> none;
    if (agenda_->mode().kind != AgendaMode::Kind::agenda) return none;
    return agenda_->groups(showAllDates(), filter_);
}

// Used for the flat lists. Items the filter rejects and items that give no row are left out, so a
// place in the result is not a place in the model's list. Today serves for both day arguments, as
// these lists belong to no day.
std::vector<AgendaRow> AgendaView::rows(const std::vector<AgendaItem>& items) const {
    std::vector<AgendaRow> out;
    const std::int64_t today = agenda_->today();
    for (const AgendaItem& item : items) {
        if (!filter_.keeps(item)) continue;
        if (std::optional<AgendaRow> row = AgendaRow::fromItem(item, today, today))
            out.push_back(std::move(*row));
    }
    return out;
}

// Lists each day's overdue rows, when shown, before its own rows. The id holds the place within
// the day: with prefix "b0:" and day 100 the first overdue row is "b0:100:o0" and the first
// ordinary row "b0:100:0". The last string carries the row's own id instead of its place, so it
// does not shift when rows are added above it. DayLines must write the same forms.
std::vector<AgendaView::Line> AgendaView::dayLines(const std::vector<AgendaDayGroup>& groups,
                                                   const std::u16string& prefix) const {
    std::vector<Line> out;
    const bool overdue = overdueShown();
    for (const AgendaDayGroup& g : groups) {
        const std::u16string day = prefix + decimal(g.day);
        if (overdue) {
            for (std::size_t i = 0; i < g.overdue.size(); ++i)
                out.push_back(Line{day + u":o" + decimal(std::int64_t(i)), g.overdue[i], g.day,
                                   day + u":o" + g.overdue[i].id});
        }
        for (std::size_t i = 0; i < g.rows.size(); ++i)
            out.push_back(
                Line{day + u":" + decimal(std::int64_t(i)), g.rows[i], g.day, day + u":" + g.rows[i].id});
    }
    return out;
}

// Built on first read after a reset and kept until the next one. The reference points into the
// cache, so it must not be held across anything that may emit linesChanged.
const std::vector<AgendaView::Line>& AgendaView::lines() {
    if (lines_) return *lines_;
    std::vector<Line> out;
    const std::int64_t today = agenda_->today();
    // Flat lists have no day of their own, so their lines carry today and get ids such as
    // "list:0", or "b1:list:0" inside the second block.
    const auto list = [&](const std::vector<AgendaItem>& items, const std::u16string& prefix) {
        const std::vector<AgendaRow> shown = rows(items);
        for (std::size_t i = 0; i < shown.size(); ++i)
            out.push_back(Line{prefix + u"list:" + decimal(std::int64_t(i)), shown[i], today, std::nullopt});
    };
    switch (agenda_->mode().kind) {
    case AgendaMode::Kind::blocks: {
        const std::vector<AgendaBlockResult>& blocks = agenda_->blocks();
        for (std::size_t o = 0; o < blocks.size(); ++o) {
            // The block's place goes in front of its ids. Two blocks can cover the same days, and
            // without the prefix their lines would share ids and the selection could not tell them
            // apart.
            const std::u16string prefix = u"b" + decimal(std::int64_t(o)) + u":";
            if (blocks[o].isAgenda()) {
                std::vector<Line> day = dayLines(agenda_->groups(blocks[o], showAllDates(), filter_), prefix);
                out.insert(out.end(), std::make_move_iterator(day.begin()),
                           std::make_move_iterator(day.end()));
            } else {
                list(blocks[o].list, prefix);
            }
        }
        break;
    }
    case AgendaMode::Kind::agenda:
        out = dayLines(groups(), u"");
        break;
    default:
        list(agenda_->list(), u"");
    }
    // Rebuilt together with the lines, since the places it holds are good for this list alone.
    // Should an id occur twice, emplace keeps the first place.
    lineIndex_.clear();
    for (std::size_t i = 0; i < out.size(); ++i)
        lineIndex_.emplace(out[i].id, i);
    lines_ = std::move(out);
    return *lines_;
}

namespace {

// The lines of a view of days as dayLines lists them (each day's overdue
// rows when shown, then its rows), found by place or id in the day groups
// themselves: a refresh with a line selected looks that line up again, and
// the lines of a week of fifty thousand rows were otherwise copied for it
// on the main thread.
struct DayLines {
    // Borrowed, not copied: a DayLines is meant for use within one call, while the model's groups
    // stay as they are.
    const std::vector<AgendaDayGroup>& groups;
    bool overdue = true;

    std::size_t shownOverdue(const AgendaDayGroup& g) const { return overdue ? g.overdue.size() : 0; }
    std::size_t count() const {
        std::size_t n = 0;
        for (const AgendaDayGroup& g : groups)
            n += shownOverdue(g) + g.rows.size();
        return n;
    }
    // Writes the same id and identity as dayLines does with an empty prefix; a change to one form
    // has to be made in both, or a selected line is no longer found.
    static AgendaView::Line line(const AgendaDayGroup& g, bool isOverdue, std::size_t i) {
        const std::u16string day = decimal(g.day) + (isOverdue ? u":o" : u":");
        const AgendaRow& row = isOverdue ? g.overdue[i] : g.rows[i];
        return AgendaView::Line{day + decimal(std::int64_t(i)), row, g.day, day + row.id};
    }
    // The group, whether among its overdue rows, and the place there of the n-th line.
    std::optional<std::tuple<const AgendaDayGroup*, bool, std::size_t>> place(std::size_t n) const {
        // Walks the groups, taking off what each one holds until n falls inside. With two overdue
        // rows and three ordinary ones in the first group, n = 3 passes the overdue part as 1 and
        // gives the ordinary row at place 1. An n past the end gives none.
        for (const AgendaDayGroup& g : groups) {
            if (n < shownOverdue(g)) return std::tuple(&g, true, n);
            n -= shownOverdue(g);
            if (n < g.rows.size()) return std::tuple(&g, false, n);
            n -= g.rows.size();
        }
        return std::nullopt;
    }
    std::optional<AgendaView::Line> at(std::size_t n) const {
        const auto p = place(n);
        if (!p) return std::nullopt;
        return line(*std::get<0>(*p), std::get<1>(*p), std::get<2>(*p));
    }
    // The id alone, without a copy of the row.
    std::u16string idAt(std::size_t n) const {
        const auto p = place(n);
        if (!p) return {};
        return decimal(std::get<0>(*p)->day) + (std::get<1>(*p) ? u":o" : u":") +
               decimal(std::int64_t(std::get<2>(*p)));
    }
    // The place of the line whose id is "<day>:<i>", or "<day>:o<i>" for an overdue row.
    std::optional<std::size_t> find(std::u16string_view id) const {
        // Splits at the first colon. An id from another mode gives none: "list:3" matches no day,
        // and in "b0:100:1" the part after the colon is not all digits.
        const std::size_t colon = id.find(u':');
        if (colon == std::u16string_view::npos) return std::nullopt;
        const std::u16string_view day = id.substr(0, colon);
        std::u16string_view place = id.substr(colon + 1);
        const bool isOverdue = !place.empty() && place.front() == u'o';
        if (isOverdue) place.remove_prefix(1);
        // At most eighteen digits, so the number built below stays within 64 bits.
        if (place.empty() || place.size() > 18 ||
            !std::all_of(place.begin(), place.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        std::size_t i = 0;
        for (const char16_t c : place)
            i = i * 10 + std::size_t(c - u'0');
        // Written as the lines write it: "0" is the first line, "00" none.
        if (decimal(std::int64_t(i)) != place) return std::nullopt;
        // Counts the lines of the groups passed over. With overdue rows shown, a first group of
        // day 100 with two of them and three ordinary rows puts "100:1" at 0 + 2 + 1 = 3. With
        // them hidden it is at 1, and "100:o1" is not found.
        std::size_t before = 0;
        for (const AgendaDayGroup& g : groups) {
            if (decimal(g.day) == day) {
                if (isOverdue) return i < shownOverdue(g) ? std::optional(before + i) : std::nullopt;
                return i < g.rows.size() ? std::optional(before + shownOverdue(g) + i) : std::nullopt;
            }
            before += shownOverdue(g) + g.rows.size();
        }
        return std::nullopt;
    }
};

} // namespace

// Moves the selection by delta lines and stops at either end. With no selection, or one no longer
// in the list, a step down starts at the first line and any other at the last.
void AgendaView::step(std::int64_t delta) {
    if (agenda_->mode().kind == AgendaMode::Kind::agenda) {
        // Counts and looks up in the day groups directly, so that moving through a long agenda
        // does not copy its rows.
        const DayLines days{groups(), overdueShown()};
        const std::size_t count = days.count();
        if (count == 0) return;
        std::int64_t target = delta > 0 ? 0 : std::int64_t(count) - 1;
        if (selection_) {
            // With five lines and the selection at place 3, a delta of 5 gives 8, which is held at
            // 4.
            if (const std::optional<std::size_t> at = days.find(*selection_))
                target = std::clamp<std::int64_t>(std::int64_t(*at) + delta, 0, std::int64_t(count) - 1);
        }
        setSelection(days.idAt(std::size_t(target)));
        return;
    }
    const std::vector<Line>& all = lines();
    if (all.empty()) return;
    std::int64_t target = delta > 0 ? 0 : std::int64_t(all.size()) - 1;
    if (selection_) {
        if (const auto it = lineIndex_.find(*selection_); it != lineIndex_.end())
            target =
                std::clamp<std::int64_t>(std::int64_t(it->second) + delta, 0, std::int64_t(all.size()) - 1);
    }
    // The id is copied into the argument before setSelection runs, so a reset of the cached lines
    // caused by its signals does not affect it.
    setSelection(all[std::size_t(target)].id);
}

// Returns a copy of the line with this id, or none when the id is stale or from another mode.
// Views of days use DayLines; the others use the cached list and its index.
std::optional<AgendaView::Line> AgendaView::line(const std::u16string& id) {
    if (agenda_->mode().kind == AgendaMode::Kind::agenda) {
        const DayLines days{groups(), overdueShown()};
        if (const std::optional<std::size_t> at = days.find(id)) return days.at(*at);
        return std::nullopt;
    }
    const std::vector<Line>& all = lines();
    if (const auto it = lineIndex_.find(id); it != lineIndex_.end()) return all[it->second];
    return std::nullopt;
}

// Compares whole names, including the single ellipsis character; three dots would not match.
bool AgendaView::isMatch() const {
    return viewName_ == u"Match\u2026" || viewName_ == u"TODO Match\u2026";
}
bool AgendaView::isSearch() const {
    return viewName_ == u"Search\u2026" || viewName_ == u"TODO Search\u2026";
}

void AgendaView::toggleOverdue() {
    setOverdueShown(!overdueShown());
    // The setting is read again because the write may have failed. Overdue ids are the ones
    // containing ":o", and a selection on such a row is dropped once the rows are hidden.
    if (!overdueShown() && selection_ && selection_->find(u":o") != std::u16string::npos)
        setSelection(std::nullopt);
}

// --- Rows ---

std::vector<AgendaView::MenuItem> AgendaView::menu(const Line& l) {
    std::vector<MenuItem> items;
    // The entries run after this method has returned, when the line may be gone from the cache, so
    // they capture copies of the id, event and row and never the line itself.
    const std::u16string id = l.id;
    const auto select = [this, id] { setSelection(id); };
    if (l.row.event) {
        const AgendaEvent event = *l.row.event;
        if (event.isNotice) return items; // a sentence, no event
        if (event.isReminder) {
            items.push_back({u"Show in Reminders", [this, select, event] {
                                 select();
                                 openEvent(event);
                             }});
        } else {
            items.push_back({u"Show in Calendar", [this, select, event] {
                                 select();
                                 openEvent(event);
                             }});
            items.push_back(
                {u"Edit Event\u2026", [this, select, event] {
                     select();
                     setEventRequest(EventRequest{QUuid::createUuid(), EventDraft::from(event), event});
                 }});
        }
        return items;
    }
    if (!l.row.item) return items;
    // Without a run callback the entry gets an empty function, so it is listed but has nothing to
    // call. Otherwise it selects the line before running, so that the command meets this line as
    // the selection.
    const auto command = [this, select](std::shared_ptr<const OrgCommand> c) -> std::function<void()> {
        if (!run) return {};
        return [this, select, c] {
            select();
            run(c, false, {}, std::nullopt);
        };
    };
    // Wraps a callback the same way. It is copied when the menu is made, so a callback replaced
    // later does not change an open menu.
    const auto action = [select](const std::function<void()>& f) -> std::function<void()> {
        if (!f) return {};
        return [select, f] {
            select();
            f();
        };
    };
    const auto opening = [this, select, id]() -> std::function<void()> {
        if (!jump) return {};
        return [this, select, id] {
            select();
            jump(id, true);
        };
    };
    items.push_back({u"Open", opening()});
    items.push_back({});
    items.push_back({u"Cycle TODO State", command(std::make_shared<TodoCycle>())});
    items.push_back({u"Set Priority\u2026", command(std::make_shared<SetPriority>())});
    items.push_back({u"Set Tags\u2026", command(std::make_shared<SetTags>())});
    // The flag tells the two planning commands apart: false schedules, true sets a deadline.
    items.push_back({u"Schedule\u2026", command(std::make_shared<SetPlanning>(false))});
    items.push_back({u"Set Deadline\u2026", command(std::make_shared<SetPlanning>(true))});
    items.push_back({});
    const AgendaRow row = l.row;
    const std::int64_t day = l.day;
    items.push_back({u"Add to Calendar\u2026", [this, select, row, day] {
                         select();
                         // A fresh id marks each request as a new one. No event is attached,
                         // unlike for Edit Event, because this draft is made from the entry's
                         // title, day and times.
                         setEventRequest(EventRequest{
                             QUuid::createUuid(),
                             EventDraft::entry(row.title, day, row.start, row.end, clock_.calendar),
                             std::nullopt});
                     }});
    items.push_back({});
    items.push_back({u"Clock In", action(clockIn)});
    const std::optional<EntryRef> ref = EntryRef::of(row);
    // Worked out when the menu is made, so the label and what the entry does agree even if the
    // marks change while it is open. A row without a full reference counts as unmarked.
    const bool isMarked = ref && std::find(marked_.begin(), marked_.end(), *ref) != marked_.end();
    std::function<void()> marking;
    if (mark) {
        marking = [select, markIt = mark, isMarked] {
            select();
            markIt(!isMarked);
        };
    }
    items.push_back({isMarked ? u"Unmark" : u"Mark", marking});
    items.push_back({u"Archive", action(archive)});
    return items;
}

// Cuts the id at its last "@", so "a@b@12" gives "a@b". An id with no "@", or with its only one at
// the start, gives none.
std::optional<std::u16string> AgendaView::eventIdentifier(const std::u16string& id) {
    const std::size_t at = id.rfind(u'@');
    if (at == std::u16string::npos || at == 0) return std::nullopt;
    return id.substr(0, at);
}

void AgendaView::openEvent(const AgendaEvent& event) {
    // A notice is a sentence in the form of an event and has nothing to open. A reminder's id is
    // passed whole, while an event's is cut by eventIdentifier; an event without an identifier
    // opens nothing.
    if (!showEvent || event.isNotice) return;
    if (event.isReminder) {
        showEvent(event, event.id);
        return;
    }
    if (const std::optional<std::u16string> identifier = eventIdentifier(event.id))
        showEvent(event, *identifier);
}

void AgendaView::click(const Line& l) {
    setSelection(l.id);
    setFocused(true);
    // setFocused signals only when the state changes, so the request is also made here for a view
    // that already counts as focused but may have lost the keyboard.
    Q_EMIT focusRequested();
}

void AgendaView::doubleClick(const Line& l) {
    setSelection(l.id);
    // Calendar rows have no heading to jump to, so they open their event instead.
    if (l.row.event) {
        openEvent(*l.row.event);
    } else if (jump) {
        jump(l.id, true);
    }
}

// --- Window texts ---

std::optional<std::u16string> AgendaView::footer() const {
    // One line for three sources in order of weight: a message hides the filter, and the filter
    // hides the reminder status.
    if (message_) return message_;
    if (!filter_.isEmpty()) return u"Filter: " + filter_.description();
    if (reminderStatus) return reminderStatus();
    return std::nullopt;
}

std::optional<AgendaView::Placeholder> AgendaView::placeholder() const {
    if (!agenda_->fileList()->empty()) return std::nullopt;
    const std::set<std::u16string> hidden = hiddenFolders();
    // Only hidden folders that are still roots count, so a leftover name of a removed folder does
    // not lead to the text about hidden folders.
    bool anyHidden = false;
    for (const std::string& root : workspace_.rootPaths())
        if (hidden.contains(utf8ToUtf16(root))) anyHidden = true;
    if (!anyHidden)
        return Placeholder{u"No agenda files", u"calendar",
                           u"The agenda reads the org files at the top of each folder you add."};
    return Placeholder{u"All folders hidden", u"folder", u"Show a folder from the Folders menu."};
}

std::optional<std::u16string> AgendaView::shownFolders() const {
    const std::set<std::u16string> hidden = hiddenFolders();
    // None means that no root is hidden and there is nothing to tell. With roots /a/org and
    // /a/work and the second hidden the result is "org"; with both hidden it is "No folders".
    if (hidden.empty()) return std::nullopt;
    std::u16string out;
    bool anyHidden = false;
    for (const std::string& root : workspace_.rootPaths()) {
        const std::u16string path = utf8ToUtf16(root);
        if (hidden.contains(path)) {
            anyHidden = true;
            continue;
        }
        const std::size_t slash = path.find_last_of(u'/');
        if (!out.empty()) out += u", ";
        out += slash == std::u16string::npos ? path : path.substr(slash + 1);
    }
    if (!anyHidden) return std::nullopt;
    return out.empty() ? u"No folders" : out;
}

std::u16string AgendaView::subtitle() const {
    std::u16string view;
    // The view's name appears only for a view of days other than the starting one; the other modes
    // have listTitle.
    if (agenda_->mode().kind == AgendaMode::Kind::agenda &&
        viewName_ != AgendaViewLoader::builtIn().front().name)
        view = viewName_;
    const std::u16string folders = shownFolders().value_or(u"");
    if (view.empty()) return folders;
    if (folders.empty()) return view;
    return view + u" \u00B7 " + folders;
}

std::u16string AgendaView::listTitle() const {
    if (agenda_->mode().kind == AgendaMode::Kind::agenda) return u"";
    // A header set for this mode wins over the mode's own title, even when the header is empty
    // text.
    if (const AgendaViewSettings* settings = find(agenda_->viewSettings(), agenda_->mode());
        settings && settings->header)
        return *settings->header;
    return agenda_->mode().title();
}

// --- Refresh ---

AgendaView::RefreshKey AgendaView::refreshKey() const {
    // Gathers the settings and view state that a run depends on. A new setting that refresh passes
    // to the model belongs here as well, otherwise changing it starts no run.
    RefreshKey k;
    k.mode = agenda_->mode();
    k.start = agenda_->start();
    k.span = span();
    k.startOffset = startOffset();
    k.startOnWeekday = startOnWeekdayText();
    k.includeSubfolders = includeSubfolders();
    k.hidden = hiddenFolders();
    k.prefix = {prefixAgenda(), prefixTodo(), prefixTags()};
    k.settings = {text("agendaSortAgenda"),
                  text("agendaSortTodo"),
                  text("agendaSortTags"),
                  text("agendaSortSearch"),
                  text("agendaTimeGridWhen"),
                  text("agendaTimeGridTimes"),
                  std::u16string(useTimeGrid() ? u"true" : u"false") + u" " +
                      (showCurrentTime() ? u"true" : u"false"),
                  text("stuckProjectsMatch"),
                  text("stuckProjectsTodo"),
                  text("stuckProjectsTags"),
                  text("stuckProjectsRegexp"),
                  text("agendaFiles")};
    k.logMode = logMode_;
    // The lists of calendars and reminders enter the key only while their source is on, so editing
    // them when it is off starts no run. The "reminders" entry marks that part as switched on.
    if (calendarEventsOn()) k.calendars.push_back(text("calendarEventCalendars"));
    if (remindersOn()) {
        k.calendars.push_back(u"reminders");
        k.calendars.push_back(text("agendaReminderLists"));
    }
    k.tick = tick_;
    return k;
}

AgendaView::RefreshKey AgendaView::liveKey() const {
    // Adds what changes from outside the view: the number of files, the version of the last
    // changed file, and the focused pane's edits and path. Without a changed file or a focused
    // pane those fields keep their defaults.
    RefreshKey k = refreshKey();
    k.files = std::int64_t(workspace_.files().size());
    if (workspace_.changedFile()) k.changed = workspace_.changedFile()->version;
    if (const ShellSession::Pane pane = session_.focused()) k.edits = pane->editVersion();
    k.path = session_.path();
    return k;
}

// Can be called freely: a hidden view or an unchanged key returns at once. The key is recorded
// when the run is scheduled, so repeated signals for the same state do not push it back.
void AgendaView::inputsChanged() {
    if (!shown_) return;
    RefreshKey key = liveKey();
    if (runningKey_ && *runningKey_ == key) return;
    runningKey_ = std::move(key);
    // Each new change makes the earlier timers stale. With changes at 0 and 100 ms, the timer at
    // 150 finds an older number and does nothing, and the one at 250 refreshes once for both.
    const std::int64_t generation = ++debounce_;
    std::weak_ptr<bool> alive = alive_;
    clock_.timers->after(150, [this, alive, generation] {
        const auto a = alive.lock();
        if (!a || !*a || generation != debounce_ || !shown_) return;
        refresh();
    });
}

void AgendaView::appear() {
    if (shown_) return;
    // Set before the calls below, because showRequestedDays and inputsChanged return at once while
    // the window is not shown.
    shown_ = true;
    // The saved views, read once while the window is shown.
    loadViews();
    scheduleTick();
    showRequestedDays();
    setFocused(true);
    // Whoever opens the window waits for its rows: it refreshes at once,
    // with the days asked for, and only the changes that come while it is
    // shown wait for a pause.
    runningKey_ = liveKey();
    // Cancels a delayed run that the calls above may have scheduled, since the refresh below
    // already covers it.
    ++debounce_;
    refresh();
}

// Raising both counters turns pending refreshes and ticks into no-ops, even if the window is shown
// again before their timers fire.
void AgendaView::disappear() {
    shown_ = false;
    ++debounce_;
    ++tickGeneration_;
}

// Hands the current inputs to the model and starts the run last, so the model does not compute
// with half of them. It does not compare keys; its callers decide whether a run is due.
void AgendaView::refresh() {
    ++refreshes_;
    AgendaModel& a = *agenda_;
    a.setKeepsSources(false);
    a.setSpan(span());
    a.setStartOffset(startOffset());
    // Text that is not a number gives none here, which leaves the start unbound to a weekday.
    a.setStartOnWeekday(weekday(startOnWeekdayText()));
    a.setIncludeSubfolders(includeSubfolders());
    a.setExcludeArchives(OrgPreferences::agendaExcludeArchives(store_));
    a.setHiddenFolders(hiddenFolders());
    a.setAgendaFiles(OrgPreferences::agendaFiles(store_));
    // Starts from the model's present options, so that fields not set here keep their values.
    AgendaOptions options = a.options();
    options.prefixFormat[u"agenda"] = prefixAgenda();
    options.prefixFormat[u"todo"] = prefixTodo();
    options.prefixFormat[u"tags"] = prefixTags();
    options.logMode = logMode_;
    options = OrgPreferences::agendaOptions(std::move(options), store_);
    // The agenda engine reads the prefixes of this window, not of the store's fallbacks.
    options.prefixFormat[u"agenda"] = prefixAgenda();
    options.prefixFormat[u"todo"] = prefixTodo();
    options.prefixFormat[u"tags"] = prefixTags();
    a.setOptions(std::move(options));
    a.setCalendarNames(OrgPreferences::calendarEventCalendars(store_));
    // Calendar events and reminders belong to days, so the flat lists are given neither.
    const bool dated = a.mode().kind == AgendaMode::Kind::agenda || a.mode().kind == AgendaMode::Kind::blocks;
    // The order of the tests matters: access is requested last, so nobody is asked for it while
    // the setting is off or the mode has no days. If access is refused, the source is cleared as
    // if it were off.
    if (calendarEventsOn() && dated && requestAccess(false)) {
        a.setCalendarEvents(CalendarAccess::events());
    } else {
        a.setCalendarEvents(nullptr);
    }
    a.setReminderListNames(OrgPreferences::agendaReminderLists(store_));
    if (remindersOn() && dated && requestAccess(true)) {
        a.setReminderLists(CalendarAccess::reminders());
    } else {
        a.setReminderLists(nullptr);
    }
    // The day groups the list reads are made with the results, off the main thread.
    a.setPreparedGroups(a.mode().kind == AgendaMode::Kind::agenda
                            ? std::optional(std::pair(showAllDates(), filter_))
                            : std::nullopt);
    a.refresh(AgendaModel::openDocuments(session_), clock_.now(), clock_.calendar);
}

// Sets one timer for the next full minute: at 90000 ms the next is 120000, so it waits 30000.
// Division rounds toward zero, so times before the epoch need the second formula: -90000 gives
// -60000, again 30000 away. The wait is at least 1 ms.
void AgendaView::scheduleTick() {
    // A newer schedule or disappear raises the number, so only one chain of ticks goes on.
    const std::int64_t generation = ++tickGeneration_;
    const std::int64_t ms = clock_.now().time_since_epoch().count();
    std::int64_t next = (ms / 60000 + 1) * 60000;
    if (ms < 0 && ms % 60000 != 0) next = (ms / 60000) * 60000;
    std::weak_ptr<bool> alive = alive_;
    clock_.timers->after(std::max<std::int64_t>(next - ms, 1), [this, alive, generation] {
        const auto a = alive.lock();
        if (!a || !*a || generation != tickGeneration_) return;
        minute();
    });
}

void AgendaView::minute() {
    // Taken before the signal, so that whoever hears nowChanged reads the new time.
    now_ = clock_.now();
    Q_EMIT nowChanged();
    // Past midnight the clock's day differs from the one the results were made for, and the tick
    // forces a new run. A model day of 0 is left out of the comparison.
    if (Days::absolute(now_, clock_.calendar) != agenda_->today() && agenda_->today() != 0) raiseTick();
    if (shown_) scheduleTick();
}

void AgendaView::showRequestedDays() {
    const std::optional<AppCommands::AgendaRequest> request = commands_.agendaRequest();
    // While the window is hidden the request is left where it is, and appear picks it up.
    if (!request || !shown_) return;
    // Taken off before anything else, so that a call coming back in through agendaRequestChanged
    // finds no request and the days are not applied twice.
    commands_.setAgendaRequest(std::nullopt);
    setSelection(std::nullopt);
    spanKind_.reset();
    if (viewName_ != AgendaViewLoader::builtIn().front().name) {
        keepRequestedDays_ = true;
        chooseView(AgendaViewLoader::builtIn().front().name);
    }
    // Comes after chooseView, so that the requested days and start have the last word over what
    // the view brings.
    agenda_->setMode(AgendaMode::agenda(request->days, std::nullopt));
    agenda_->setStart(request->start);
    Q_EMIT toolbarChanged();
}

} // namespace quivane
