#pragma once

// The fixed texts that name things of the desktop: keys, the file manager,
// the tray, the calendar folder. Everything else the settings window and
// its sheets show is worded the same on every system.
namespace quivane::PlatformTexts {

inline constexpr const char* showInFileManager = "Show in File Manager";
// The key that saves follows it in brackets, where the preset has one.
inline constexpr const char* saveExplicitly = "Only with File ▸ Save";
inline constexpr const char* globalCapture = "Ctrl+Alt+Space opens Capture from any app";
inline constexpr const char* menuBarItem = "Keep quivane in the system tray";
inline constexpr const char* menuBarItemHelp =
    "Capture, the agenda, today's entries and the clock, from any app. When off, the tray shows quivane only "
    "while a clock runs.";
inline constexpr const char* optionAsMeta = "Alt as Meta";
inline constexpr const char* leftOption = "Left Alt";
inline constexpr const char* rightOption = "Right Alt";
inline constexpr const char* macPreset = "Standard editing keys, with Org commands on Ctrl+Super: "
                                         "Ctrl+Super+T cycles TODO, Ctrl+Super+S schedules.";
// The calendars are the folders of a calendar store that the desktop's
// calendar programs sync (a vdir folder); an event opens in the program
// the desktop keeps for .ics files.
inline constexpr const char* calendarEvents = "Show events from your calendar folders";
inline constexpr const char* calendarEventsHelp =
    "Events show in the agenda; double-click one to open its file in your calendar program, or choose "
    "Edit Event… in its context menu. New calendars show while every calendar is checked.";
inline constexpr const char* reminders = "Show tasks from your calendar folders";
inline constexpr const char* remindersHelp =
    "Unfinished tasks with a due date show in the agenda read-only, overdue ones under today; double-click "
    "one to open its file in your calendar program.";
// FOLDER stands for the folder read.
inline constexpr const char* calendarsUnreadable =
    "quivane reads calendars from FOLDER, which is missing or unreadable.";
inline constexpr const char* remindersUnreadable =
    "quivane reads reminder lists from FOLDER, which is missing or unreadable.";
inline constexpr const char* newFolder = "New Folder in Home";
inline constexpr const char* newFolderHelp = "Makes org/notes.org in your home folder and adds the folder";
inline constexpr const char* iconFooter =
    "The icon shows in quivane's windows while it runs. The launcher keeps the icon of its .desktop file.";

} // namespace quivane::PlatformTexts
