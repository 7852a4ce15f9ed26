#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quivane {

class AgendaView;
class AgendaWindow;
class AppServices;
struct AgendaEvent;
class CalendarEvents;

// The "agenda" scene: the agenda window built on the program's long-lived
// models, its actions handed to the main window and the desktop.
namespace AgendaScene {

AgendaWindow* make(AppServices& app);
// What double-clicking an Org entry does: the main window opens the file at
// the entry's marker (else its heading).
// `focus` brings the main window forward.
void jumpToLine(AppServices& app, AgendaView& view, const std::u16string& lineID, bool focus = true);
// The .ics file that holds a calendar event, found through the store; none
// for a reminder or an event the store does not hold.
std::optional<std::filesystem::path> eventFile(const CalendarEvents& store, const AgendaEvent& event,
                                               const std::u16string& identifier);

} // namespace AgendaScene
} // namespace quivane
