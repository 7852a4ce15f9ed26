#include "OrgApp/Settings/SettingsTable.h"

#include <initializer_list>

#include "OrgCore/Support/Utf.h"
#include "OrgIndex/Discovery.h"

namespace quivane::UserConfig {

std::u16string Setting::path() const {
    return section.empty() ? key : section + u"." + key;
}

namespace {

using Kind = Setting::Kind;

struct Rows {
    std::vector<Setting> rows;
    std::u16string section;

    Setting& add(std::u16string key, std::string defaultsKey, Kind kind, TOML::Value fallback,
                 std::u16string comment, std::u16string legacy) {
        Setting s;
        s.section = section;
        s.key = std::move(key);
        s.defaultsKey = std::move(defaultsKey);
        s.kind = kind;
        s.fallback = std::move(fallback);
        s.comment = std::move(comment);
        s.legacy = std::move(legacy);
        rows.push_back(std::move(s));
        return rows.back();
    }
    void boolean(std::u16string key, std::string dk, bool fallback, std::u16string comment,
                 std::u16string legacy = {}) {
        add(std::move(key), std::move(dk), Kind::boolean, fallback, std::move(comment), std::move(legacy));
    }
    void integer(std::u16string key, std::string dk, std::int64_t fallback, std::int64_t min,
                 std::int64_t max, std::u16string comment, std::u16string legacy = {}) {
        add(std::move(key), std::move(dk), Kind::integer, fallback, std::move(comment), std::move(legacy))
            .range = Setting::Range{min, max};
    }
    void text(std::u16string key, std::string dk, std::u16string fallback, std::u16string comment,
              std::u16string legacy = {}) {
        add(std::move(key), std::move(dk), Kind::string, std::move(fallback), std::move(comment),
            std::move(legacy));
    }
    void choice(std::u16string key, std::string dk, std::initializer_list<const char16_t*> names,
                std::u16string fallback, std::u16string comment, std::u16string legacy = {}) {
        Setting& s = add(std::move(key), std::move(dk), Kind::choice, std::move(fallback), std::move(comment),
                         std::move(legacy));
        for (const char16_t* name : names) {
            s.choices.push_back({name, std::u16string(name)});
        }
    }
};

// The scanner's own default, so that the two can never disagree: its names
// in ascending code-point order (byte order of UTF-8), joined by spaces.
std::u16string scannerIgnoredFolders() {
    std::u16string out;
    for (const std::string& name : ScanRules::defaultIgnoredFolders()) {
        if (!out.empty()) out += u' ';
        out += utf8ToUtf16(name);
    }
    return out;
}

std::vector<Setting> build() {
    Rows t;
    // Top-level keys: Emacs variables by their Emacs names.
    t.integer(u"fill-column", "fillColumn", 80, 1, 1000, u"M-q fills to this column", u"editor.fill-column");
    t.integer(u"org-tags-column", "tagsColumn", -77, -1000, 1000,
              u"negative: tags end at that column; 0: one space before them", u"editor.tags-column");
    t.boolean(u"org-insert-heading-respect-content", "headingAfterSubtree", false,
              u"new headings go after the current subtree instead of at point",
              u"editor.insert-heading-respect-content");
    t.boolean(u"org-M-RET-may-split-line", "splitLine", false, u"M-RET may split the line at point",
              u"editor.meta-return-may-split-line");
    t.text(u"org-use-property-inheritance", "propertyInheritance", u"nil",
           u"t, nil, or the properties that inherit separated by spaces");
    t.boolean(u"org-list-allow-alphabetical", "alphabeticalLists", true, u"allow a. b. c. list bullets",
              u"editor.list-allow-alphabetical");
    t.boolean(u"org-hide-emphasis-markers", "hiddenMarkers", true, u"hide the markers around emphasised text",
              u"editor.hide-emphasis-markers");
    t.boolean(u"org-pretty-entities", "prettyEntities", true,
              u"show entities such as \\alpha as their characters", u"editor.pretty-entities");
    t.text(u"org-todo-keywords", "todoKeywords", u"TODO | DONE",
           u"for files without #+TODO, in #+TODO syntax, one sequence per line (\\n); keys in parentheses "
           u"turn on "
           u"fast selection; read at launch",
           u"editor.todo-keywords");
    t.choice(u"org-log-done", "logDone", {u"nil", u"time", u"note"}, u"nil",
             u"record when a task is done: nil, time or note");
    t.choice(u"org-log-reschedule", "logReschedule", {u"nil", u"time", u"note"}, u"nil",
             u"record rescheduling: nil, time or note");
    t.choice(u"org-log-redeadline", "logRedeadline", {u"nil", u"time", u"note"}, u"nil",
             u"record deadline changes: nil, time or note");
    t.text(u"org-log-into-drawer", "logIntoDrawer", u"",
           u"the drawer state notes go in (\"LOGBOOK\" is Emacs's t); \"\" for none");
    t.boolean(u"org-enforce-todo-dependencies", "enforceTodoDependencies", false,
              u"a task can't be done while its children are open");
    t.boolean(u"org-enforce-todo-checkbox-dependencies", "enforceTodoCheckboxDependencies", false,
              u"a task can't be done while its checkboxes are open");
    t.text(u"org-archive-location", "archiveLocation", u"%s_archive::", u"where archived subtrees go");
    t.text(u"org-export-default-language", "exportLanguage", u"en", u"the language exports are written in");
    t.text(u"org-use-tag-inheritance", "tagInheritance", u"t",
           u"t, nil, tags that inherit separated by spaces, or a regexp in braces such as \"{^@}\"");
    t.text(u"org-tags-exclude-from-inheritance", "tagsExcludedFromInheritance", u"",
           u"tags that never inherit, separated by spaces");
    t.text(u"org-tag-alist", "tagAlist", u"", u"tags offered everywhere, in #+TAGS syntax");
    t.text(u"org-track-ordered-property-with-tag", "trackOrderedTag", u"nil",
           u"nil, t (the tag ORDERED) or a tag that marks ORDERED entries");
    t.boolean(u"org-startup-indented", "startupIndented", true, u"indent text under its heading");
    t.boolean(u"org-hide-leading-stars", "hideLeadingStars", false,
              u"hide all but the last star of a heading");
    t.boolean(u"org-startup-align-all-tables", "startupAlignAllTables", false,
              u"align every table when a file opens");
    t.boolean(u"org-startup-truncated", "startupTruncated", false,
              u"truncate long lines instead of wrapping them (Emacs's default is t; Doom wraps)");
    t.boolean(u"spell-check", "spellCheck", false, u"check spelling while typing");
    t.boolean(u"electric-pair-mode", "electricPair", true,
              u"typing an opening bracket or quote adds its closer");
    t.boolean(u"org-startup-with-inline-images", "startupWithInlineImages", false,
              u"show linked images when a file opens");
    t.boolean(u"org-startup-with-latex-preview", "startupWithLatexPreview", false,
              u"show LaTeX fragments rendered when a file opens");
    t.text(u"org-roam-directory", "roamDirectory", u"", u"the org-roam notes folder; \"\" for the workspace");
    t.text(u"org-roam-dailies-directory", "dailiesDirectory", u"daily/",
           u"the daily notes folder, inside the notes folder");
    t.text(u"org-roam-dailies-file", "dailiesFile", u"%<%Y-%m-%d>.org", u"the name of a day's file");
    t.text(u"org-roam-dailies-head", "dailiesHead", u"#+title: %<%Y-%m-%d>\n",
           u"the text a new day's file starts with");
    t.text(u"org-roam-dailies-entry", "dailiesEntry", u"* %?", u"the entry a daily capture adds");
    t.choice(u"notes-package", "notesPackage", {u"org-roam", u"denote"}, u"org-roam",
             u"how notes are named and linked: org-roam or denote");
    t.text(u"denote-directory", "denoteDirectory", u"", u"the Denote notes folder; \"\" for the workspace");
    t.text(u"denote-silo-directories", "denoteSiloDirectories", u"",
           u"further Denote folders, separated by spaces");
    t.text(u"denote-journal-directory", "denoteJournalDirectory", u"journal",
           u"the journal folder, inside the notes folder");
    t.text(u"denote-journal-keyword", "denoteJournalKeyword", u"journal", u"the keyword of journal entries");
    t.text(u"denote-prompts", "denotePrompts", u"title keywords",
           u"what a new note asks for, separated by spaces");
    t.choice(u"denote-sequence-scheme", "denoteSequenceScheme",
             {u"numeric", u"alphanumeric", u"alphanumeric-delimited"}, u"numeric",
             u"how denote-sequence numbers notes: numeric (1=1=2), alphanumeric (1a2) or "
             u"alphanumeric-delimited (1=a2)");
    t.choice(u"denote-journal-interval", "denoteJournalInterval",
             {u"daily", u"weekly", u"monthly", u"yearly"}, u"daily",
             u"one journal entry per day, week, month or year");
    t.text(u"denote-journal-title-format", "denoteJournalTitle", u"%A %-e %B %Y %H:%M",
           u"the title of a journal entry");
    t.boolean(u"auto-fill-mode", "autoFill", false, u"break lines at the fill column while typing");
    t.text(u"org-timer-format", "timerFormat", u"%s ", u"how the relative timer is inserted; %s is the time");
    t.text(u"org-timer-default-timer", "timerDefault", u"0", u"the countdown offered by default, in minutes");
    t.text(u"org-attach-id-dir", "attachIDDir", u"data/", u"the folder of attachments stored by ID");
    t.choice(u"org-attach-use-inheritance", "attachUseInheritance", {u"selective", u"t", u"nil"},
             u"selective", u"whether entries use their parent's attachment folder: selective, t or nil");
    t.text(u"org-yank-image-save-method", "yankImageSaveMethod", u"attach",
           u"pasted images: attach, or a folder to save them in");
    t.choice(u"org-yank-dnd-method", "yankDndMethod", {u"ask", u"attach", u"open", u"file-link"}, u"ask",
             u"dropped files: ask, attach, open or file-link");
    t.text(u"org-crypt-tag-matcher", "cryptTagMatcher", u"crypt", u"the tag of entries to encrypt");
    t.choice(u"org-display-remote-inline-images", "remoteInlineImages", {u"skip", u"download", u"cache"},
             u"skip", u"images at http(s) links: skip, download (each run) or cache (kept on disk)");
    t.boolean(u"org-use-speed-commands", "useSpeedCommands", false,
              u"single keys act at the start of a heading");
    t.boolean(u"org-cycle-hide-drawer-startup", "hideDrawerStartup", true, u"drawers start folded");
    t.boolean(u"org-cycle-hide-block-startup", "hideBlockStartup", false, u"blocks start folded");
    t.add(u"display-line-numbers-type", "showLineNumbers", Kind::lineNumbers, false,
          u"line numbers: true, false, \"relative\" or \"visual\" (View \u25B8 Line Numbers)",
          u"editor.line-numbers");
    t.integer(u"org-agenda-span", "agendaSpan", 10, 1, 3660, u"the number of days the agenda shows",
              u"agenda.span");
    t.add(u"org-agenda-start-day", "agendaStartOffset", Kind::dayOffset, u"+0d",
          u"the agenda's first day: \"-3d\", \"+0d\"", u"agenda.start-offset")
        .range = Setting::Range{-3660, 3660};
    t.integer(u"org-deadline-warning-days", "deadlineWarningDays", 14, 0, 3660,
              u"days before a deadline that it shows in the agenda");
    t.choice(u"org-agenda-start-on-weekday", "agendaStartOnWeekday",
             {u"nil", u"0", u"1", u"2", u"3", u"4", u"5", u"6"}, u"1",
             u"weeks start on this day, 0 Sunday to 6 Saturday, or nil for the agenda's first day");
    t.boolean(u"org-agenda-show-all-dates", "agendaShowAllDates", false,
              u"show days with no entries (Emacs's default is t; quivane hides them); today always shows");
    t.boolean(u"org-agenda-skip-scheduled-if-done", "agendaSkipScheduledIfDone", false,
              u"leave done scheduled entries out of the agenda");
    t.boolean(u"org-agenda-skip-deadline-if-done", "agendaSkipDeadlineIfDone", false,
              u"leave done deadlines out of the agenda");
    t.boolean(u"org-habit-show-habits-only-for-today", "habitsOnlyForToday", true,
              u"show habits only on today");
    t.text(u"org-agenda-log-mode-items", "agendaLogModeItems", u"closed clock",
           u"what log mode shows: closed, clock and state, separated by spaces");
    t.boolean(u"org-agenda-todo-ignore-with-date", "agendaTodoIgnoreWithDate", false,
              u"the TODO list leaves out entries with any date");
    t.text(u"org-agenda-todo-ignore-scheduled", "agendaTodoIgnoreScheduled", u"nil",
           u"the TODO list leaves out scheduled entries: nil, all, future, past or a number of days");
    t.text(u"org-agenda-todo-ignore-deadlines", "agendaTodoIgnoreDeadlines", u"nil",
           u"the TODO list leaves out entries with deadlines: nil, all, near, far, future, past or a number "
           u"of days");
    t.text(u"org-agenda-todo-ignore-timestamp", "agendaTodoIgnoreTimestamp", u"nil",
           u"the TODO list leaves out entries with timestamps: nil, all, future, past or a number of days");
    t.boolean(u"org-agenda-tags-todo-honor-ignore-options", "agendaTagsTodoHonorIgnore", false,
              u"tag matches of TODO entries follow the three settings above");
    t.boolean(u"org-agenda-search-view-always-boolean", "agendaSearchAlwaysBoolean", false,
              u"text search always reads its words as a boolean query");
    t.boolean(u"org-agenda-search-view-force-full-words", "agendaSearchForceFullWords", false,
              u"text search matches whole words only");
    t.choice(u"org-agenda-dim-blocked-tasks", "agendaDimBlockedTasks", {u"t", u"nil", u"invisible"}, u"t",
             u"t dims entries the enforce settings block, invisible hides them (unless only checkboxes block "
             u"them), "
             u"nil shows them as usual");
    t.integer(u"appt-message-warning-time", "reminderLead", 12, 0, 10080,
              u"minutes before an appointment to remind", u"agenda.reminder-lead");
    t.integer(u"org-clock-idle-time", "clockIdleTime", 0, 0, 1440,
              u"minutes idle with a clock running before asking what to do with the time; 0 never (nil)");
    t.text(
        u"org-clock-into-drawer", "clockIntoDrawer", u"t",
        u"t: clock lines go in the log drawer (LOGBOOK); nil: none; a number: once there are that many; or a "
        u"drawer name");
    t.integer(u"org-clock-rounding-minutes", "clockRoundingMinutes", 0, 0, 1440,
              u"round clock times to this many minutes; 0 for none");
    t.boolean(u"org-clock-out-remove-zero-time-clocks", "clockRemoveZeroTime", false,
              u"drop clock lines of no time when clocking out");
    t.text(u"org-clock-in-switch-to-state", "clockInSwitchToState", u"",
           u"the TODO state a task takes when clocked in; \"\" keeps it");
    t.text(u"org-clock-out-when-done", "clockOutWhenDone", u"t",
           u"t clocks out when a task is done, nil never, or the done states that do, separated by spaces");
    t.integer(u"org-clock-history-length", "clockHistoryLength", 5, 0, 100,
              u"how many recent tasks to offer for clocking in");
    t.text(u"org-refile-targets", "refileTargets", u"",
           u"as Lisp: ((nil :maxlevel . 3) (org-agenda-files :tag . \"project\")); \"\" offers headings to "
           u"level 3 in "
           u"every file");
    t.text(u"org-refile-use-outline-path", "refileUseOutlinePath", u"file",
           u"how targets are named: nil, t, file, full-file-path, buffer-name or title");
    t.text(u"org-refile-allow-creating-parent-nodes", "refileAllowCreatingParentNodes", u"nil",
           u"refiling may create a new parent heading: nil, t or confirm");
    t.text(u"org-agenda-files", "agendaFiles", u"",
           u"files and folders the agenda reads, separated by \\n; a file that isn't .org lists more, one "
           u"per line; "
           u"\"\" reads the folders' files");
    t.text(u"org-icalendar-use-deadline", "icalendarUseDeadline", u"event-if-not-todo todo-due",
           u"what iCalendar export makes of deadlines, separated by spaces");
    t.text(u"org-icalendar-use-scheduled", "icalendarUseScheduled", u"todo-start",
           u"what iCalendar export makes of scheduled dates, separated by spaces");
    t.text(u"org-icalendar-include-todo", "icalendarIncludeTodo", u"nil",
           u"which TODO entries iCalendar export includes: nil, t, all, unblocked or keywords");
    t.text(u"org-icalendar-combined-agenda-file", "icalendarCombinedAgendaFile", u"~/org.ics",
           u"the file the combined agenda is exported to");
    t.boolean(u"org-agenda-use-time-grid", "agendaUseTimeGrid", true, u"show a time grid in the day agenda");
    t.boolean(u"org-agenda-show-current-time-in-grid", "agendaShowCurrentTime", true,
              u"mark the current time in the time grid");
    t.boolean(u"org-agenda-sort-notime-is-late", "agendaSortNotimeIsLate", true,
              u"entries without a time sort after timed ones");
    t.boolean(u"org-agenda-sort-noeffort-is-high", "agendaSortNoeffortIsHigh", true,
              u"entries without an effort sort as the largest effort");

    t.section = u"org-agenda-prefix-format";
    t.text(u"agenda", "agendaPrefixAgenda", u" %i %-12:c%?-12t% s",
           u"what comes before an entry in the day agenda");
    t.text(u"todo", "agendaPrefixTodo", u" %i %-12:c", u"the TODO list");
    t.text(u"tags", "agendaPrefixTags", u" %i %-12:c", u"tag and property matches");

    t.section = u"org-agenda-sorting-strategy";
    t.text(u"agenda", "agendaSortAgenda", u"time-up habit-down urgency-down category-keep",
           u"how the day agenda sorts its entries");
    t.text(u"todo", "agendaSortTodo", u"urgency-down category-keep", u"the TODO list");
    t.text(u"tags", "agendaSortTags", u"urgency-down category-keep", u"tag and property matches");
    t.text(u"search", "agendaSortSearch", u"category-keep", u"text search");

    t.section = u"org-stuck-projects";
    t.text(u"match", "stuckProjectsMatch", u"+LEVEL=2/-DONE", u"the headings that are projects");
    t.text(u"todo", "stuckProjectsTodo", u"TODO NEXT NEXTACTION", u"states that keep a project moving");
    t.text(u"tags", "stuckProjectsTags", u"", u"tags that keep a project moving");
    t.text(u"regexp", "stuckProjectsRegexp", u"", u"a regexp whose match keeps a project moving");

    t.section = u"org-agenda-time-grid";
    t.text(u"when", "agendaTimeGridWhen", u"daily today require-timed",
           u"daily (one-day views), today, weekly (every day), require-timed (only with timed entries), "
           u"remove-match "
           u"(no line at an entry's time)");
    t.text(u"times", "agendaTimeGridTimes", u"800 1000 1200 1400 1600 1800 2000",
           u"the times of the grid lines");

    t.section = u"theme";
    t.text(u"font", "themeFont", u"", u"the editor's font family; \"\" for the system's fixed-width font");
    t.text(u"body-font", "themeBodyFont", u"",
           u"a font family for prose, or \"system\"; tables, code, dates and tags keep the font above; \"\" "
           u"for the "
           u"font above throughout");
    t.integer(u"font-size", "themeFontSize", 13, 6, 96, u"the font size in pixels");
    t.integer(u"line-spacing", "themeLineSpacing", 2, 0, 48, u"extra pixels between lines");
    t.integer(u"text-width", "themeTextWidth", 0, 0, 1000,
              u"the widest the text runs, in columns, centred in a wider editor; 0 for the whole width");
    t.integer(u"heading-size-step", "themeHeadingStep", 1, 0, 24,
              u"pixels a heading is larger than the level below; level 4 and deeper are body size");
    t.text(u"theme-file", "themeFile", u"",
           u"a theme file in this folder whose colours apply over the built-in theme");
    t.text(u"light-theme", "themeLight", u"default-light",
           u"the built-in theme for the light appearance: default-light, solarized-light, gruvbox-light, "
           u"modus-operandi, catppuccin-latte, tomorrow or paper");
    t.text(u"dark-theme", "themeDark", u"default-dark",
           u"the built-in theme for the dark appearance: default-dark, solarized-dark, gruvbox-dark, "
           u"modus-vivendi, "
           u"catppuccin-mocha, nord, dracula, tokyo-night or doom-one");

    t.section = u"quivane";
    t.choice(
        u"save", "saveMode", {u"automatic", u"explicit"}, u"automatic",
        u"automatic (1 s after typing stops) or explicit (only when you save: Ctrl+S, or C-x C-s with the "
        u"Emacs keys)",
        u"general.save");
    t.choice(u"keymap", "keymap", {u"emacs", u"mac", u"doom"}, u"emacs",
             u"emacs, mac or doom; your own bindings go in keymap.toml", u"general.keymap");
    {
        Setting& s =
            t.add(u"option-as-meta", "optionAsMeta", Kind::integerChoice, u"left",
                  u"which Alt keys act as Meta: left, right, both or none", u"general.option-as-meta");
        s.choices = {{u"left", std::int64_t{1}},
                     {u"right", std::int64_t{2}},
                     {u"both", std::int64_t{3}},
                     {u"none", std::int64_t{0}}};
    }
    t.integer(u"pdf-margin", "pdfMargin", 50, 0, 500, u"the page margin of PDF export, in points");
    t.text(u"pdf-font", "pdfFont", u"", u"the font family of PDF export; \"\" for the editor's");
    t.boolean(u"pdf-page-numbers", "pdfPageNumbers", true, u"number the pages of PDF export");
    t.boolean(u"tab-bar", "showTabBar", false, u"show a tab for every open buffer");
    t.boolean(u"show-markup", "showMarkup", false, u"show markup characters instead of hiding them",
              u"editor.show-markup");
    t.boolean(u"show-hidden-files", "showHiddenFiles", true,
              u"list files and folders whose names begin with a dot");
    t.text(u"ignored-folders", "ignoredFolders", scannerIgnoredFolders(),
           u"folders the workspace never looks into, separated by spaces");
    t.boolean(u"agenda-include-subfolders", "agendaSubfolders", false,
              u"agenda folders include their subfolders", u"agenda.include-subfolders");
    t.boolean(u"agenda-exclude-archives", "agendaExcludeArchives", false,
              u"the agenda leaves out archive files");
    t.boolean(u"reminders", "reminders", true, u"notify before timed entries", u"agenda.reminders");
    t.boolean(u"calendar-events", "calendarEvents", false, u"show calendar events in the agenda");
    t.text(u"calendar-event-calendars", "calendarEventCalendars", u"",
           u"the calendars whose events show, separated by commas; \"\" for all");
    t.boolean(u"agenda-reminders", "agendaReminders", false, u"show reminders in the agenda");
    t.text(u"agenda-reminder-lists", "agendaReminderLists", u"",
           u"the reminder lists that show, separated by commas; \"\" for all");
    t.boolean(u"global-capture-hotkey", "globalCapture", true,
              u"Ctrl+Alt+Space opens Capture from any app; templates go in capture.toml",
              u"capture.global-hotkey");
    t.boolean(u"menu-bar-item", "menuBarItem", false,
              u"keep quivane in the system tray, with capture and today's agenda; off shows it only while a "
              u"clock runs");
    return std::move(t.rows);
}

} // namespace

const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = build();
    return table;
}

const Setting* settingWithPath(std::u16string_view path) {
    for (const Setting& s : settings()) {
        if (s.path() == path) {
            return &s;
        }
    }
    return nullptr;
}

const Setting* settingWithLegacyPath(std::u16string_view path) {
    if (path.empty()) {
        return nullptr;
    }
    for (const Setting& s : settings()) {
        if (s.legacy == path) {
            return &s;
        }
    }
    return nullptr;
}

const Setting* settingWithDefaultsKey(std::string_view defaultsKey) {
    for (const Setting& s : settings()) {
        if (s.defaultsKey == defaultsKey) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace quivane::UserConfig
