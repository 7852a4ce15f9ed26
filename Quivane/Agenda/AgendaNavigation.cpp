// The agenda window's own operations that need no document: span and date
// navigation, the entry filter and the hidden folders, the views menu and
// saved views, and marking lines.

#include <algorithm>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Agenda/AgendaTexts.h"
#include "Quivane/Agenda/AgendaView.h"

namespace quivane {

namespace {

bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Strips only spaces and tabs, so line breaks at the ends stay; text made of nothing else gives an
// empty string. Filter text and match queries go through here.
std::u16string trimSpacesAndTabs(std::u16string_view text) {
    while (!text.empty() && isSpaceOrTab(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

// White space and line breaks (the Unicode White_Space property, for the BMP).
bool isWhiteSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Also takes off line breaks and no-break spaces, which trimSpacesAndTabs leaves. It decides
// whether a search is blank and tidies the name of a saved view.
std::u16string trimWhiteSpace(std::u16string_view text) {
    while (!text.empty() && isWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

// "/home/a/notes" gives "notes"; a path without a slash comes back whole.
std::u16string lastComponent(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// These four names are compared with viewName_ as whole strings, the ellipsis included, so an
// entry and its test in applyView must stay the same text. title() drops the ellipsis for display.
const std::u16string matchEntry = u"Match\u2026";
const std::u16string todoMatchEntry = u"TODO Match\u2026";
const std::u16string searchEntry = u"Search\u2026";
const std::u16string todoSearchEntry = u"TODO Search\u2026";

} // namespace

// --- Span and dates ---

std::int64_t AgendaView::anchorDay() const {
    // The selected line's id names its day in front of the first colon: "739000:4" and "739000:o4"
    // both give 739000. Ids such as "list:4" or "b0:739000:4" fail the digit test and fall through
    // to the days on show.
    if (selection_) {
        const std::u16string head = selection_->substr(0, selection_->find(u':'));
        // At most 11 digits get through, so the sum below cannot overflow 64 bits.
        if (!head.empty() && head.size() < 12 &&
            std::all_of(head.begin(), head.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
            std::int64_t day = 0;
            for (char16_t c : head)
                day = day * 10 + (c - u'0');
            return day;
        }
    }
    // Without a day from the selection, today wins if it is among the days shown, then the first
    // day shown; with no days at all it is today again.
    const std::vector<AgendaDay>& days = agenda_->days();
    const std::int64_t today = agenda_->today();
    if (std::any_of(days.begin(), days.end(), [today](const AgendaDay& d) { return d.day == today; }))
        return today;
    if (!days.empty()) return days.front().day;
    return today;
}

void AgendaView::setSpan(AgendaSpan span, std::optional<std::int64_t> around) {
    // Read before the selection is cleared below, because anchorDay takes the selected line's day
    // first.
    const std::int64_t day = around ? *around : anchorDay();
    spanKind_ = span;
    setSelection(std::nullopt);
    switch (span) {
    case AgendaSpan::day:
        agenda_->setMode(AgendaMode::agenda(1, std::nullopt));
        agenda_->setStart(day);
        break;
    case AgendaSpan::week:
        agenda_->setMode(AgendaMode::agenda(7, std::nullopt));
        // With a start weekday the week is moved back to begin on it; without one the seven days
        // begin on the given day itself.
        agenda_->setStart(agenda_->startOnWeekday() ? Days::weekStart(day, agenda_->startOnWeekday()) : day);
        break;
    case AgendaSpan::month: {
        const Days::Date d = Days::date(day);
        const std::int64_t first = Days::absolute(d.year, d.month, 1);
        // The month's length is the distance between two firsts, which takes care of leap years:
        // for February 2024 it is 29. December needs January of the next year.
        const std::int64_t next =
            d.month == 12 ? Days::absolute(d.year + 1, 1, 1) : Days::absolute(d.year, d.month + 1, 1);
        agenda_->setMode(AgendaMode::agenda(next - first, std::nullopt));
        agenda_->setStart(first);
        break;
    }
    }
    Q_EMIT toolbarChanged();
    Q_EMIT textsChanged();
}

void AgendaView::move(bool forward) {
    setSelection(std::nullopt);
    // A month steps from the model's first day, which the last step has
    // already set, so that quick steps never land on the same month twice.
    if (spanKind_ == AgendaSpan::month && (agenda_->start() || !agenda_->days().empty())) {
        // The first day plus 31 falls in the next month, as no month is longer than 31 days or
        // shorter than 28: 1 January leads to 1 February, 1 February to 3 or 4 March. The first
        // day minus 1 is the last of the month before. setSpan then goes back to the first of
        // whichever month was hit.
        const std::int64_t first = agenda_->start() ? *agenda_->start() : agenda_->days().front().day;
        setSpan(AgendaSpan::month, forward ? first + 31 : first - 1);
        return;
    }
    // The other spans, and a view without a span, are stepped by the model itself.
    agenda_->shift(forward, clock_.now(), clock_.calendar);
}

void AgendaView::goToday() {
    if (!spanKind_) {
        agenda_->showToday();
    } else {
        // A day number of 0 from the model counts as not known yet, and the day is then worked out
        // from the clock.
        const std::int64_t today =
            agenda_->today() ? agenda_->today() : Days::absolute(clock_.now(), clock_.calendar);
        setSpan(*spanKind_, today);
    }
    // setSpan has cleared the selection already; this covers the branch without a span.
    setSelection(std::nullopt);
}

void AgendaView::goTo(std::int64_t day) {
    if (!spanKind_) {
        agenda_->setStart(day);
    } else {
        setSpan(*spanKind_, day);
    }
    setSelection(std::nullopt);
}

// Midnight at the start of the day in the given calendar. Where the calendar has no instant for
// it, the result is the current time, so callers get a usable value but not one on that day.
Instant AgendaView::date(std::int64_t day, const CalendarContext& calendar) {
    const Days::Date d = Days::date(day);
    if (const std::optional<Instant> at = calendar.instant(d.year, d.month, d.day, 0, 0)) return *at;
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

void AgendaView::setShowingDatePicker(bool showing) {
    if (showing == showingDatePicker_) return;
    showingDatePicker_ = showing;
    Q_EMIT datePickerChanged();
}

void AgendaView::openDatePicker() {
    pickedDay_ = anchorDay();
    // Reset first, since setShowingDatePicker does nothing when the value is unchanged: opening an
    // already open picker thus still emits datePickerChanged, with the new pickedDay_ in place.
    showingDatePicker_ = false;
    setShowingDatePicker(true);
}

void AgendaView::pickDay(std::int64_t day) {
    // openDatePicker puts the anchor day in pickedDay_, so a report of that same day neither
    // closes the picker nor moves the agenda. Days that arrive while it is closed are dropped too.
    if (!showingDatePicker_ || day == pickedDay_) return;
    pickedDay_ = day;
    setShowingDatePicker(false);
    goTo(day);
}

std::u16string AgendaView::title() const {
    if (agenda_->mode().kind != AgendaMode::Kind::agenda) {
        std::u16string name = viewName_;
        std::erase(name, u'\u2026');
        return name;
    }
    const std::vector<AgendaDay>& days = agenda_->days();
    if (days.empty()) return u"Agenda";
    const std::int64_t first = days.front().day;
    const std::int64_t last = days.back().day;
    const std::string locale = AgendaTexts::locale();
    const auto format = [&](std::int64_t day, std::u16string_view pattern) {
        return AgendaTexts::dayText(day, pattern, locale);
    };
    if (spanKind_ == AgendaSpan::week) return u"Week of " + format(first, u"d MMM yyyy");
    if (spanKind_ == AgendaSpan::month) return format(first, u"MMMM yyyy");
    if (spanKind_ == AgendaSpan::day || first == last) return format(first, u"EEEE d MMMM yyyy");
    // Reached by a range of several days that is neither a week nor a month span. The first year
    // is left out when both ends share it: "3 Mar – 12 Mar 2025", but "30 Dec 2024 – 8 Jan 2025".
    const bool sameYear = Days::date(first).year == Days::date(last).year;
    return format(first, sameYear ? u"d MMM" : u"d MMM yyyy") + u" \u2013 " + format(last, u"d MMM yyyy");
}

// --- Filters ---

void AgendaView::askFilter(char16_t kind) {
    // The general filter starts from the present one as text, because applyFilter replaces the
    // whole filter with what is entered there. The other kinds replace only their own part and
    // start empty.
    filterText = kind == u'/' ? filter_.description() : std::u16string();
    std::u16string title;
    switch (kind) {
    case u'/':
        title = u"Filter [+cat-tag<0:10-/regexp/]:";
        break;
    case u'\\':
        title = u"Tag filter (+tag-tag):";
        break;
    case u'=':
        title = u"Regexp filter (-re to drop):";
        break;
    default:
        title = u"Effort filter (<0:30, >1:00, =1:00):";
    }
    setFilterPrompt(std::pair{title, kind});
}

void AgendaView::applyFilter() {
    if (!filterPrompt_) return;
    // Copied out before the prompt is cleared, which ends the life of the pair. With the prompt
    // gone, a second call returns at once.
    const char16_t kind = filterPrompt_->second;
    setFilterPrompt(std::nullopt);
    const std::u16string text = trimSpacesAndTabs(filterText);
    AgendaFilter next = filter_;
    if (kind == u'/') {
        // Parsing starts from an empty filter, so terms no longer in the text are gone from the
        // result. Names are checked against the tags and categories of the lines on show, and
        // terms the parser ignores are listed in the message while the rest still apply.
        const Shown known = shown();
        AgendaFilter::Parsed parsed = AgendaFilter().parse(text, known.tags, known.categories);
        next = std::move(parsed.filter);
        if (!parsed.ignored.empty()) {
            std::u16string ignored;
            for (const std::u16string& term : parsed.ignored) {
                if (!ignored.empty()) ignored += u' ';
                ignored += term;
            }
            setMessage(ignored + u" ignored: no line has that tag or category");
        }
    } else if (kind == u'\\') {
        // The typed names themselves are handed to the parser as the known tags, so a tag is not
        // refused because no line on show carries it. "+work-boss home" gives the pieces work,
        // boss and home. Only the tags of the parsed filter are taken over.
        std::set<std::u16string> pieces;
        std::u16string piece;
        for (char16_t c : text) {
            if (c == u'+' || c == u'-' || c == u' ') {
                if (!piece.empty()) pieces.insert(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
        if (!piece.empty()) pieces.insert(piece);
        next.tags = AgendaFilter().parse(text, pieces, {}).filter.tags;
    } else if (kind == u'=') {
        if (text.empty()) {
            next.regexps.clear();
        } else {
            // One expression replaces all earlier ones, and empty text removes them. A sign is put
            // in front when none was typed: "foo" becomes "+foo", "-foo" stays.
            next.regexps = {text.front() == u'-' || text.front() == u'+' ? text : u"+" + text};
        }
    } else {
        if (text.empty()) {
            next.efforts.clear();
        } else {
            // The typed comparison always gets a plus: "<0:30" is kept as "+<0:30".
            next.efforts = {u"+" + text};
        }
    }
    setFilter(std::move(next));
    setSelection(std::nullopt);
    Q_EMIT toolbarChanged();
}

// Any category filter, however it was set, is removed by the first call; only with none set does
// the selected line's category become the filter. A selected line whose row has no item is treated
// like no selection.
void AgendaView::toggleCategoryFilter() {
    if (!filter_.categories.empty()) {
        AgendaFilter next = filter_;
        next.categories.clear();
        setFilter(std::move(next));
        Q_EMIT toolbarChanged();
        return;
    }
    if (selection_) {
        if (const std::optional<Line> l = line(*selection_); l && l->row.item) {
            AgendaFilter next = filter_;
            next.categories = {u"+" + std::u16string(l->row.item->category)};
            setFilter(std::move(next));
            Q_EMIT toolbarChanged();
            return;
        }
    }
    setMessage(u"No entry selected");
}

void AgendaView::removeFilters() {
    setFilter(AgendaFilter());
    Q_EMIT toolbarChanged();
}

// Collects the tags and categories that applyFilter accepts as known. Which results are read
// depends on the mode, and a block can contribute both days and a list. Items without a path add
// nothing.
AgendaView::Shown AgendaView::shown() const {
    Shown out;
    const auto take = [&out](const AgendaItem& item) {
        if (!item.path) return;
        out.tags.insert(item.tags.begin(), item.tags.end());
        out.categories.insert(std::u16string(item.category));
    };
    const auto takeDays = [&](const std::vector<AgendaDay>& days) {
        for (const AgendaDay& d : days)
            for (const AgendaItem& item : d.items)
                take(item);
    };
    switch (agenda_->mode().kind) {
    case AgendaMode::Kind::blocks:
        for (const AgendaBlockResult& block : agenda_->blocks()) {
            takeDays(block.days);
            for (const AgendaItem& item : block.list)
                take(item);
        }
        break;
    case AgendaMode::Kind::agenda:
        takeDays(agenda_->days());
        break;
    default:
        for (const AgendaItem& item : agenda_->list())
            take(item);
    }
    return out;
}

// Only hidden folders that are roots of this workspace count. Roots are UTF-8 and the hidden set
// is UTF-16, hence the conversion before each lookup.
bool AgendaView::anyFolderHidden() const {
    const std::set<std::u16string> hidden = hiddenFolders();
    for (const std::string& root : workspace_.rootPaths())
        if (hidden.contains(utf8ToUtf16(root))) return true;
    return false;
}

bool AgendaView::anyFocusHidden() const {
    if (!folders) return false;
    for (const std::string& root : workspace_.rootPaths())
        if (folders->focus().contains(utf8ToUtf16(root))) return true;
    return false;
}

// A single root needs no menu unless it is hidden, as the menu then has to offer the way back.
bool AgendaView::foldersMenuShown() const {
    return folders && (workspace_.rootPaths().size() >= 2 || anyFolderHidden());
}

std::vector<AgendaView::FolderToggle> AgendaView::folderToggles() const {
    std::vector<FolderToggle> out;
    if (!folders) return out;
    const HiddenFolders::Folders all = folders->all();
    for (const std::string& root : workspace_.rootPaths()) {
        const std::u16string path = utf8ToUtf16(root);
        // The third value is false for a folder hidden for any reason, the fourth only for one
        // hidden by the focus, which setFolderShown refuses to change.
        out.push_back(
            FolderToggle{path, lastComponent(path), !all.contains(path), !folders->focus().contains(path)});
    }
    return out;
}

void AgendaView::setFolderShown(const std::u16string& path, bool on) {
    if (!folders || folders->focus().contains(path)) return;
    try {
        if (on) {
            folders->removeManual(path);
        } else {
            folders->insertManual(path);
        }
    } catch (const std::exception& failure) {
        setMessage(utf8ToUtf16(failure.what()));
    }
    // Sent after a failure as well, so that the toggles are read again from the folders' real
    // state.
    Q_EMIT toolbarChanged();
}

void AgendaView::showAllFolders() {
    if (!folders) return;
    try {
        // Empties the manual set only; folders hidden by the focus stay hidden.
        folders->setManual({});
    } catch (const std::exception& failure) {
        setMessage(utf8ToUtf16(failure.what()));
    }
    Q_EMIT toolbarChanged();
}

// --- Views ---

const std::vector<std::u16string>& AgendaView::queryEntries() {
    static const std::vector<std::u16string> entries{matchEntry, todoMatchEntry, searchEntry,
                                                     todoSearchEntry};
    return entries;
}

// Choosing the current view again does nothing, so a changed query under the same entry has to go
// through applyView directly. The name is set first because applyView reads it.
void AgendaView::chooseView(std::u16string name) {
    if (name == viewName_) return;
    viewName_ = std::move(name);
    applyView();
    Q_EMIT textsChanged();
    Q_EMIT toolbarChanged();
}

void AgendaView::applyView() {
    // A one-time pass: days asked for beforehand survive the next call, with their selection, span
    // and start untouched, and the call after that applies the view as usual.
    if (keepRequestedDays_) {
        keepRequestedDays_ = false;
        return;
    }
    setSelection(std::nullopt);
    spanKind_.reset();
    agenda_->setStart(std::nullopt);
    if (viewName_ == matchEntry || viewName_ == todoMatchEntry) {
        // A blank query leaves the former mode in place. A match is passed on trimmed, while a
        // search is only tested for being blank and passed on as typed.
        const std::u16string text = trimSpacesAndTabs(matchText);
        if (!text.empty()) agenda_->setMode(AgendaMode::match(text, viewName_ == todoMatchEntry));
    } else if (viewName_ == searchEntry || viewName_ == todoSearchEntry) {
        if (!trimWhiteSpace(matchText).empty())
            agenda_->setMode(AgendaMode::search(matchText, viewName_ == todoSearchEntry));
    } else {
        const auto it = std::find_if(views_.begin(), views_.end(),
                                     [this](const AgendaViewDefinition& v) { return v.name == viewName_; });
        // A name that is not among the loaded views also leaves the mode as it was.
        if (it != views_.end()) agenda_->setMode(it->mode);
    }
    Q_EMIT toolbarChanged();
    Q_EMIT textsChanged();
}

void AgendaView::loadViews() {
    AgendaViewLoader::Loaded loaded = AgendaViewLoader::load(AgendaViewLoader::userFile(), store_);
    views_ = std::move(loaded.views);
    agenda_->setViewSettings(AgendaViewLoader::settings(views_));
    // Only the first problem is shown, and a load without problems clears an earlier message.
    setMessage(loaded.problems.empty() ? std::nullopt : std::optional(loaded.problems.front()));
    Q_EMIT toolbarChanged();
}

void AgendaView::saveView() {
    // Copied when the prompt opens, so what is saved is the query of that moment, even if the mode
    // changes while the name is typed.
    const AgendaMode mode = agenda_->mode();
    std::weak_ptr<bool> alive = alive_;
    setTextPrompt(TextPrompt{u"Name for this view:", [this, alive, mode](std::u16string name) {
                                 // The prompt's callback can outlive the view; nothing of this may
                                 // be touched before the flag has been checked.
                                 if (const auto a = alive.lock(); !a || !*a) return;
                                 try {
                                     AgendaViewLoader::save(name, mode, AgendaViewLoader::userFile(), store_);
                                 } catch (const std::exception& failure) {
                                     setMessage(utf8ToUtf16(failure.what()));
                                     return;
                                 }
                                 // The views must be loaded again before the new one is chosen,
                                 // since applyView looks its name up in views_. A failed save
                                 // returns above and keeps its message.
                                 loadViews();
                                 chooseView(trimWhiteSpace(name));
                             }});
}

bool AgendaView::canSaveView() const {
    const AgendaMode::Kind kind = agenda_->mode().kind;
    // The chosen entry alone is not enough: with a blank query applyView keeps the former mode,
    // which may be an agenda, and that must not be saved as a query.
    return (isMatch() || isSearch()) && (kind == AgendaMode::Kind::match || kind == AgendaMode::Kind::search);
}

std::u16string AgendaView::queryPlaceholder() const {
    return isMatch() ? u"+work-boss|LEVEL>2/!TODO" : u"Phrase or +word -word {regexp}";
}

// --- Marks ---

std::optional<AgendaView::EntryRef> AgendaView::selectedEntry() {
    if (!selection_) return std::nullopt;
    const std::optional<Line> l = line(*selection_);
    // A selection whose line is no longer found counts as no entry.
    if (!l) return std::nullopt;
    return EntryRef::of(l->row);
}

void AgendaView::markSelected(bool on) {
    const std::optional<EntryRef> ref = selectedEntry();
    if (!ref) {
        setMessage(u"No entry selected");
        return;
    }
    std::vector<EntryRef> next = marked_;
    if (on) {
        // Marking an entry twice keeps one mark, and unmarking one that has none changes nothing,
        // so the count in the message is of distinct entries.
        if (std::find(next.begin(), next.end(), *ref) == next.end()) next.push_back(*ref);
    } else {
        std::erase(next, *ref);
    }
    setMarked(std::move(next));
    setMessage(utf8ToUtf16(std::to_string(marked_.size())) + u" marked");
}

} // namespace quivane
