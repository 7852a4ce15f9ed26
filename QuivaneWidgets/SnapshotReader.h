#pragma once

#include <optional>
#include <string_view>

#include "OrgApp/Agenda/AgendaSnapshot.h"

namespace quivane {

// agenda.json decoded as `AgendaSnapshot::decode` decodes it (a missing
// key or a value of another type anywhere is no snapshot; unknown keys and
// nulls for optional ones are fine), but straight from the parser's events
// into the snapshot: the widgets read the file at every timeline, and a
// document tree of a week's rows costs several times the decoding itself.
std::optional<AgendaSnapshot> readAgendaSnapshot(std::string_view bytes);

} // namespace quivane
