#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Export/PDFExportOptions.h"
#include "OrgApp/Session/ImageYank.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/RefileSettings.h"
#include "OrgCore/Agenda/AgendaOptions.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Export/ICalendarOptions.h"
#include "OrgCore/Parser/Settings.h"

namespace quivane {

// Turns the settings store into the values the rest of the program takes.
// Every reader reads the store anew and never fails: a key holding a value
// of another kind, or a number outside the setting's range, reads as the
// settings table's fallback (the latter reported once on the store), and a
// key the table lacks as false, 0 or the empty text.
namespace OrgPreferences {

inline constexpr const char16_t* defaultTodoKeywords = u"TODO | DONE";

// The text split at every white-space character, empty pieces dropped.
std::vector<std::u16string> words(std::u16string_view text);

// The typed value of one key under the shared reading rules.
bool boolean(std::string_view key, const SettingsStore& store);
std::int64_t integer(std::string_view key, const SettingsStore& store);
std::u16string text(std::string_view key, const SettingsStore& store);

// Editing and documents.
EditingOptions options(const SettingsStore& store);
OrgSettings orgSettings(const SettingsStore& store);
std::u16string exportLanguage(const SettingsStore& store);
std::u16string attachIDDir(const SettingsStore& store);
std::optional<bool> attachUseInheritance(const SettingsStore& store);
std::u16string yankImageSaveMethod(const SettingsStore& store);
ImageYank::DropMethod yankDndMethod(const SettingsStore& store);
// Nothing: never clock out; the empty set: on any done state.
std::optional<TextSet> clockOutWhenDone(const SettingsStore& store);
std::int64_t clockHistoryLength(const SettingsStore& store);
std::u16string cryptTag(const SettingsStore& store);
// The PDF export's margin, body font and page numbers.
PDFExportOptions pdfOptions(const SettingsStore& store);

// The agenda settings of the store laid over `base` (its skip conditions,
// grid strings and log mode kept); the sort keys of a strategy text, unknown
// words dropped; the stuck-project definition.
AgendaOptions agendaOptions(AgendaOptions base, const SettingsStore& store);
std::vector<std::u16string> sortingStrategy(std::u16string_view text);
StuckProjects stuckProjects(const SettingsStore& store);

// The agenda's files and folders, the calendars and reminder lists.
std::vector<std::u16string> agendaFiles(const SettingsStore& store);
// The refile rules (a specification that does not read gives the default
// rules), the label style and whether new parent headings may be made.
RefileSettings refileSettings(const SettingsStore& store);
bool agendaSubfolders(const SettingsStore& store);
bool agendaExcludeArchives(const SettingsStore& store);
std::u16string icalendarCombinedFile(const SettingsStore& store);
// The iCalendar export's defaults with the user's planning words, to-do
// choice ("nil", "t", "all", "unblocked", else a list of keywords) and full
// name laid over them.
ICalendarOptions icalendarOptions(const SettingsStore& store);
bool calendarEvents(const SettingsStore& store);
std::vector<std::u16string> calendarEventCalendars(const SettingsStore& store);
bool agendaReminders(const SettingsStore& store);
std::vector<std::u16string> agendaReminderLists(const SettingsStore& store);

// Notes.
bool usesDenote(const SettingsStore& store);
std::u16string roamDirectory(const SettingsStore& store);
std::u16string dailiesDirectory(const SettingsStore& store);
std::u16string dailiesFile(const SettingsStore& store);
std::u16string dailiesHead(const SettingsStore& store);
std::u16string dailiesEntry(const SettingsStore& store);
std::u16string denoteDirectory(const SettingsStore& store);
std::u16string denoteSiloDirectories(const SettingsStore& store);
std::u16string denoteJournalDirectory(const SettingsStore& store);
std::u16string denoteJournalKeyword(const SettingsStore& store);
std::u16string denoteJournalTitle(const SettingsStore& store);
std::u16string denoteJournalInterval(const SettingsStore& store);
std::vector<std::u16string> denotePrompts(const SettingsStore& store);
DenoteSequence::Scheme denoteSequenceScheme(const SettingsStore& store);

} // namespace OrgPreferences
} // namespace quivane
