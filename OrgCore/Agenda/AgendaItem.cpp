/*
 * Converts between agenda line kinds and their text names through one constant table, scanned from
 * the front in both directions. rawValue copies what sharedRawValue finds, so the two agree on
 * every name.
 */
#include "OrgCore/Agenda/AgendaItem.h"

#include <array>
#include <utility>

namespace quivane {

namespace {

// Names are compared exactly: "timeGrid" is found, "timegrid" is not. A new kind needs a row here
// and a larger array size; without a row, sharedRawValue falls through to a default SharedText.
constexpr std::array<std::pair<AgendaItem::Kind, std::u16string_view>, 15> kindNames{{
    {AgendaItem::Kind::deadline, u"deadline"},
    {AgendaItem::Kind::upcomingDeadline, u"upcoming-deadline"},
    {AgendaItem::Kind::scheduled, u"scheduled"},
    {AgendaItem::Kind::pastScheduled, u"past-scheduled"},
    {AgendaItem::Kind::timestamp, u"timestamp"},
    {AgendaItem::Kind::block, u"block"},
    {AgendaItem::Kind::sexp, u"sexp"},
    {AgendaItem::Kind::timeGrid, u"timeGrid"},
    {AgendaItem::Kind::currentTime, u"currentTime"},
    {AgendaItem::Kind::todo, u"todo"},
    {AgendaItem::Kind::tagsMatch, u"tagsmatch"},
    {AgendaItem::Kind::search, u"search"},
    {AgendaItem::Kind::closed, u"closed"},
    {AgendaItem::Kind::clock, u"clock"},
    {AgendaItem::Kind::state, u"state"},
}};

} // namespace

std::optional<AgendaItem::Kind> AgendaItem::kindFromRawValue(std::u16string_view raw) {
    for (const auto& [kind, name] : kindNames)
        if (name == raw) return kind;
    return std::nullopt;
}

std::u16string AgendaItem::rawValue(Kind kind) { return sharedRawValue(kind).str(); }

SharedText AgendaItem::sharedRawValue(Kind kind) {
    for (const auto& [k, name] : kindNames)
        if (k == kind) return SharedText::literal(name);
    return {};
}

} // namespace quivane
