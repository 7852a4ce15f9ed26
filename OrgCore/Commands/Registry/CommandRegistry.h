#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"

namespace quivane {

using CommandPtr = std::shared_ptr<const OrgCommand>;

// The one list of the core's document commands: menus, the command palette,
// key bindings and the editor's command table find every command here by its
// id. The order is fixed (the table commands first, then the core commands in
// menu order). A command whose family is not built yet keeps its place in
// `ids()` and shows up in `missing()` instead of in `all()`.
namespace Commands {

// The core commands (not the table commands), built once on first use.
const std::vector<CommandPtr>& all();
// The table commands followed by `all()`; a new list on every call.
std::vector<CommandPtr> everything();
// The first entry of `everything()` whose id equals `id` (canonically
// equivalent text counts as equal), or null.
CommandPtr command(std::u16string_view id);

// Every document command id in the fixed order, built or not.
const std::vector<std::u16string>& ids();
// The ids of `ids()` whose commands are not built yet, in order.
std::vector<std::u16string> missing();

// The ids of the commands that the editor and the application carry out
// themselves (folding and other view commands, window and application
// commands, text-view motions, find and the mark). The editor's command table
// adds one entry for each after the document commands; key bindings may name
// them. None of them is a document command.
const std::vector<std::u16string>& frontEndIds();

} // namespace Commands

// The text shown for a command title: the title through the installed
// translation, or unchanged when there is none.
namespace CommandTitle {

using Translator = std::u16string (*)(std::u16string_view title);
std::u16string localized(std::u16string_view title);
// Installs the translation (null removes it); the programs do this once at start.
void setTranslator(Translator translator);

} // namespace CommandTitle
} // namespace quivane
