#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Shell/ShellClock.h"
#include "OrgCore/Agenda/AgendaFilter.h"
#include "OrgCore/Commands/Engine/Command.h"

namespace quivane {

class AppCommands;
class EditorPane;
class HiddenFolders;
class SettingsStore;
class ShellSession;
class WorkspaceModel;

// The span control's choices.
enum class AgendaSpan { day, week, month };
std::u16string rawValue(AgendaSpan span);
std::optional<AgendaSpan> agendaSpanFromRawValue(std::u16string_view text);

// One key press as the agenda's key handler reads it. `key` is a Qt::Key;
// `characters` the text it typed (Control may turn "c" into U+0003).
struct AgendaKey {
    int key = 0;
    std::u16string characters;
    Qt::KeyboardModifiers modifiers;
};

// The process's calendar and reminder stores, made once on first use and
// shared by every agenda display.
namespace CalendarAccess {
std::shared_ptr<const CalendarEvents> events();
// The reminders of the calendar store, one instance for the process.
std::shared_ptr<ReminderLists> reminders();
} // namespace CalendarAccess

// The agenda window's state: its inputs, what the user did in it, its
// settings, the debounced refresh and the minute tick, the lines it shows
// and the questions it asks. Widgets draw it and hand input back to it.
// Main thread only.
// The operations that need no document (spans and dates, filters, hidden
// folders, views, marks) are in AgendaNavigation.cpp; what needs the document
// session is AgendaActions.
class AgendaView : public QObject {
    Q_OBJECT
  public:
    // The time and the timers the window runs on; tests give virtual ones.
    struct Clock {
        std::shared_ptr<ShellClock> timers = ShellClock::eventLoop();
        std::function<Instant()> now;
        CalendarContext calendar = CalendarContext::systemZone();
        static Clock system();
    };

    // One selectable line.
    struct Line {
        std::u16string id;
        AgendaRow row;
        std::int64_t day = 0;
        std::optional<std::u16string> key;
        bool operator==(const Line&) const = default;
        // What the list scrolls to and keeps hover and selection by.
        const std::u16string& identity() const { return key ? *key : id; }
    };

    // An Org entry behind a line.
    struct EntryRef {
        std::u16string path;
        std::u16string line;
        std::int64_t offset = 0;
        bool operator==(const EntryRef&) const = default;
        auto operator<=>(const EntryRef&) const = default;
        static std::optional<EntryRef> of(const AgendaRow& row);
    };

    // An agenda command waiting for an answer.
    struct PendingPrompt {
        QUuid id;
        Prompt prompt;
        std::shared_ptr<const OrgCommand> command;
        bool atMarker = false;
        std::map<std::u16string, std::u16string> answers;
        std::u16string itemID;
    };

    // A free-text question; `apply` takes what was typed.
    struct TextPrompt {
        std::u16string title;
        std::function<void(std::u16string)> apply;
    };

    // A calendar event being made or changed.
    struct EventRequest {
        QUuid id;
        EventDraft draft;
        std::optional<AgendaEvent> event;
    };

    // The fields the refresh depends on; a change of any starts one
    // refresh 150 ms after the last change.
    struct RefreshKey {
        AgendaMode mode;
        std::optional<std::int64_t> start;
        std::int64_t span = 10;
        std::int64_t startOffset = 0;
        std::u16string startOnWeekday;
        bool includeSubfolders = false;
        std::set<std::u16string> hidden;
        std::array<std::u16string, 3> prefix;
        std::array<std::u16string, 12> settings;
        bool logMode = false;
        std::vector<std::u16string> calendars;
        std::int64_t files = 0;
        std::optional<std::int64_t> changed;
        std::int64_t edits = 0;
        std::optional<std::u16string> path;
        std::int64_t tick = 0;
        bool operator==(const RefreshKey&) const = default;
    };

    // One root folder's toggle in the "Folders" menu: on while shown; a
    // folder a focus mode hides is shown dimmed and can't be switched.
    struct FolderToggle {
        std::u16string path;
        std::u16string name;
        bool on = true;
        bool enabled = true;
        bool operator==(const FolderToggle&) const = default;
    };

    // One entry of a context menu: a divider has an empty title; an entry
    // without an action is shown disabled.
    struct MenuItem {
        std::u16string title;
        std::function<void()> action;
        bool isDivider() const { return title.empty(); }
    };

    // The placeholder shown while there are no agenda files.
    struct Placeholder {
        std::u16string title;
        std::u16string symbol;
        std::u16string description;
        bool operator==(const Placeholder&) const = default;
    };

    // `sources` is the cache the window's gatherings read through: the
    // program's own, which its other agendas have filled, lets a first
    // opening reuse what they read instead of reading every file again.
    // None: a cache of the window's own.
    AgendaView(WorkspaceModel& workspace, ShellSession& session, AppCommands& commands, SettingsStore& store,
               std::shared_ptr<BackgroundExecutor> executor, Clock clock, QObject* parent = nullptr,
               std::shared_ptr<AgendaSourceCache> sources = nullptr);
    ~AgendaView() override;

    AgendaModel& agenda() { return *agenda_; }
    const AgendaModel& agenda() const { return *agenda_; }
    WorkspaceModel& workspace() const { return workspace_; }
    AppCommands& commands() const { return commands_; }
    SettingsStore& store() const { return store_; }
    const Clock& clock() const { return clock_; }

    // --- Settings, read live from the store ---
    std::int64_t span() const;
    std::int64_t startOffset() const;
    std::u16string startOnWeekdayText() const;
    // One leading "+" dropped, the rest all digits: "+3" is 3; "Mon", "" and "3x" give none.
    static std::optional<int> weekday(std::u16string_view text);
    bool includeSubfolders() const;
    bool showAllDates() const;
    bool calendarEventsOn() const;
    bool remindersOn() const;
    std::u16string prefixAgenda() const;
    std::u16string prefixTodo() const;
    std::u16string prefixTags() const;
    bool useTimeGrid() const;
    bool showCurrentTime() const;
    bool overdueShown() const;
    void setOverdueShown(bool shown);
    bool remindersEnabled() const;

    // --- View state ---
    const std::vector<AgendaViewDefinition>& views() const { return views_; }
    const std::u16string& viewName() const { return viewName_; }
    void setViewName(std::u16string name);
    const std::optional<std::u16string>& selection() const { return selection_; }
    void setSelection(std::optional<std::u16string> id);
    const std::optional<std::u16string>& hovered() const { return hovered_; }
    void setHovered(std::optional<std::u16string> id);
    // The pointer left a line: the hover goes only if it is still that line's.
    void leave(const std::u16string& id);
    std::int64_t tick() const { return tick_; }
    void raiseTick();
    Instant now() const { return now_; }
    const std::optional<std::u16string>& message() const { return message_; }
    void setMessage(std::optional<std::u16string> message);
    const std::vector<EntryRef>& marked() const { return marked_; }
    void setMarked(std::vector<EntryRef> marked);
    bool logMode() const { return logMode_; }
    void setLogMode(bool on);
    const AgendaFilter& filter() const { return filter_; }
    void setFilter(AgendaFilter filter);
    bool focused() const { return focused_; }
    void setFocused(bool focused);
    const std::optional<AgendaSpan>& spanKind() const { return spanKind_; }
    // The pending key prefix: "C-c", "C-c C-x" or "v".
    const std::optional<std::u16string>& prefix() const { return prefix_; }
    void setPrefix(std::optional<std::u16string> prefix) { prefix_ = std::move(prefix); }
    // The date picker: open or not, and the day it shows.
    bool showingDatePicker() const { return showingDatePicker_; }
    void setShowingDatePicker(bool showing);
    std::int64_t pickedDay() const { return pickedDay_; }
    // Opens the date picker on the shown day.
    void openDatePicker();
    // The picker's day changed while it was open: it closes and the agenda goes there.
    void pickDay(std::int64_t day);
    // The text of the query field.
    std::u16string matchText;
    // The program's hidden folders, for the "Folders" menu; none: no menu.
    HiddenFolders* folders = nullptr;

    // --- Questions ---
    const std::optional<PendingPrompt>& prompt() const { return prompt_; }
    void setPrompt(std::optional<PendingPrompt> prompt);
    std::u16string promptText;
    const std::optional<std::pair<std::u16string, char16_t>>& filterPrompt() const { return filterPrompt_; }
    void setFilterPrompt(std::optional<std::pair<std::u16string, char16_t>> prompt);
    std::u16string filterText;
    const std::optional<TextPrompt>& textPrompt() const { return textPrompt_; }
    void setTextPrompt(std::optional<TextPrompt> prompt);
    std::u16string textAnswer;
    const std::optional<EventRequest>& eventRequest() const { return eventRequest_; }
    void setEventRequest(std::optional<EventRequest> request);

    // The command prompt's alert message: the first 12 choices joined by two spaces.
    std::optional<std::u16string> promptMessage() const;
    // The filter question's message: for "/" and "\" the first 20 shown tags, sorted.
    std::optional<std::u16string> filterMessage() const;
    // A fast-selection answer (none: cancelled).
    void answerFastSelection(std::optional<std::u16string> answer);
    // OK of the free-text question: the question closes, then `apply` runs on the next turn.
    void answerText();
    void cancelText();
    // The event sheet closed; a message means it saved.
    void eventDone(std::optional<std::u16string> message);

    // --- Actions the agenda commands provide; empty ones leave their entries disabled ---
    std::function<void(const std::u16string& lineID, bool focus)> jump;
    std::function<void(std::shared_ptr<const OrgCommand> command, bool atMarker,
                       std::map<std::u16string, std::u16string> answers,
                       std::optional<std::u16string> itemID)>
        run;
    std::function<void()> answerPrompt;
    // The window's key handler: true when it used the key.
    std::function<bool(const AgendaKey&)> keys;
    std::function<void(bool mark)> mark;
    std::function<void()> clockIn;
    std::function<void()> archive;
    // Shows an event (by the calendar's own identifier) or a reminder in
    // the program that keeps it.
    std::function<void(const AgendaEvent&, const std::u16string& identifier)> showEvent;
    // The hidden root folders, and the reminder status text (none when it has nothing to say).
    std::function<std::set<std::u16string>()> hiddenFolders;
    std::function<std::optional<std::u16string>()> reminderStatus;
    // Asks for access to the calendars (false) or the reminder lists (true).
    std::function<bool(bool reminders)> requestAccess;

    // --- Lines and selection ---
    const std::vector<AgendaDayGroup>& groups();
    std::vector<AgendaRow> rows(const std::vector<AgendaItem>& items) const;
    // The lines of the current results, computed once per change of what they show.
    const std::vector<Line>& lines();
    std::vector<Line> dayLines(const std::vector<AgendaDayGroup>& groups, const std::u16string& prefix) const;
    void step(std::int64_t delta);
    std::optional<Line> line(const std::u16string& id);
    bool isMatch() const;
    bool isSearch() const;
    // Folds or unfolds today's overdue section; folding drops an overdue selection.
    void toggleOverdue();

    // --- Span and dates ---
    void setSpan(AgendaSpan span, std::optional<std::int64_t> around);
    void move(bool forward);
    void goToday();
    void goTo(std::int64_t day);
    // The day span operations centre on: the selected line's day, else
    // today while shown, else the first shown day, else today.
    std::int64_t anchorDay() const;
    // The start of a day in the calendar.
    static Instant date(std::int64_t day, const CalendarContext& calendar);
    std::u16string title() const;

    // --- Filters ---
    void askFilter(char16_t kind);
    // Applies `filterText` to the filter of the open filter question.
    void applyFilter();
    void toggleCategoryFilter();
    void removeFilters();
    struct Shown {
        std::set<std::u16string> tags;
        std::set<std::u16string> categories;
    };
    // The tags and categories of the computed entries that come from files.
    Shown shown() const;
    bool foldersMenuShown() const;
    std::vector<FolderToggle> folderToggles() const;
    void setFolderShown(const std::u16string& path, bool shown);
    void showAllFolders();
    bool anyFolderHidden() const;
    bool anyFocusHidden() const;

    // --- Views ---
    // The four query entries: "Match…", "TODO Match…", "Search…", "TODO Search…".
    static const std::vector<std::u16string>& queryEntries();
    // Chooses a view or query entry; the view applies when the name changes.
    void chooseView(std::u16string name);
    void applyView();
    void loadViews();
    void saveView();
    bool canSaveView() const;
    std::u16string queryPlaceholder() const;

    // --- Marks ---
    // The reference of the selected line's entry.
    std::optional<EntryRef> selectedEntry();
    void markSelected(bool on);

    // --- Rows ---
    std::vector<MenuItem> menu(const Line& line);
    void openEvent(const AgendaEvent& event);
    // The calendar's own identifier of an event id: cut at its last "@"; none
    // when nothing comes before it.
    static std::optional<std::u16string> eventIdentifier(const std::u16string& id);
    // Input from the list.
    void click(const Line& line);
    void doubleClick(const Line& line);

    // --- Window texts ---
    std::optional<std::u16string> footer() const;
    std::optional<Placeholder> placeholder() const;
    std::u16string subtitle() const;
    // The folder names shown when some roots are hidden; none when all show.
    std::optional<std::u16string> shownFolders() const;
    std::u16string listTitle() const;

    // --- Refresh ---
    RefreshKey refreshKey() const;
    // The refresh key with the live workspace and session values.
    RefreshKey liveKey() const;
    // The window came on screen: the first refresh follows 150 ms later,
    // the minute tick starts and a pending agenda request is carried out.
    void appear();
    void disappear();
    // Configures the agenda model and starts one computation.
    void refresh();
    std::int64_t refreshes() const { return refreshes_; }
    // The refresh key may have changed; call after any input changed.
    void inputsChanged();
    // The agenda request of the hub: the range it asks for.
    void showRequestedDays();

  Q_SIGNALS:
    // What the list shows changed: results, overdue folding, filter.
    void linesChanged();
    void selectionChanged();
    void hoveredChanged();
    void questionsChanged();
    void textsChanged();
    void nowChanged();
    void focusRequested();
    // The toolbar's inputs changed: view, span, mode, filter, folders, computing.
    void toolbarChanged();
    void datePickerChanged();
    // The list should bring this identity into view; `top` puts it at the top.
    void scrollRequested(const QString& identity, bool top);

  private:
    bool flag(const char* key, bool fallback) const;
    std::u16string text(const char* key) const;
    void scheduleTick();
    void minute();
    void followPanes();

    WorkspaceModel& workspace_;
    ShellSession& session_;
    AppCommands& commands_;
    SettingsStore& store_;
    Clock clock_;
    std::unique_ptr<AgendaModel> agenda_;
    std::int64_t storeToken_ = 0;

    std::vector<AgendaViewDefinition> views_;
    std::u16string viewName_;
    std::optional<std::u16string> selection_;
    std::optional<std::u16string> hovered_;
    std::int64_t tick_ = 0;
    Instant now_{};
    std::optional<std::u16string> message_;
    std::vector<EntryRef> marked_;
    bool logMode_ = false;
    AgendaFilter filter_;
    bool focused_ = false;
    std::optional<AgendaSpan> spanKind_;
    std::optional<std::u16string> prefix_;
    bool showingDatePicker_ = false;
    std::int64_t pickedDay_ = 0;
    bool keepRequestedDays_ = false;
    std::optional<PendingPrompt> prompt_;
    std::optional<std::pair<std::u16string, char16_t>> filterPrompt_;
    std::optional<TextPrompt> textPrompt_;
    std::optional<EventRequest> eventRequest_;

    bool shown_ = false;
    std::optional<RefreshKey> runningKey_;
    std::int64_t debounce_ = 0;
    std::int64_t tickGeneration_ = 0;
    std::int64_t refreshes_ = 0;
    std::optional<std::int64_t> firstDay_;
    bool resultsChanged_ = false;
    std::optional<std::vector<Line>> lines_;
    // Line id to index into `lines_`.
    std::map<std::u16string, std::size_t> lineIndex_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
