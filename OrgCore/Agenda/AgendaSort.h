#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgCore/Agenda/AgendaSource.h"

namespace quivane {

struct AgendaOptions;

// Sort keys, the views' default strategies and the stable sort of items.
namespace AgendaSort {

const std::set<std::u16string>& keys();
const std::map<std::u16string, std::vector<std::u16string>>& defaults();

// -1 when a goes first, 1 when b does, none when the key ties them.
std::optional<int> compare(std::u16string_view key, const AgendaItem& a, const AgendaItem& b, const AgendaOptions& options);
std::vector<AgendaItem> sort(std::vector<AgendaItem> items, std::u16string_view view, const AgendaOptions& options);
// The stable order `sort` gives, as indices into `items`.
std::vector<std::uint32_t> order(const std::vector<const AgendaItem*>& items, std::u16string_view view,
                                 const AgendaOptions& options);
// The text without leading blanks, one TODO keyword and a one-character
// cookie, lower-cased.
std::u16string alpha(std::u16string_view text, const std::vector<std::u16string>& keywords);

struct EntryTimestamp {
    std::optional<std::int64_t> day;
    std::u16string type;
};
EntryTimestamp entryTimestamp(const AgendaSource::Heading& heading, const std::vector<std::u16string>& strategy);

} // namespace AgendaSort
} // namespace quivane
