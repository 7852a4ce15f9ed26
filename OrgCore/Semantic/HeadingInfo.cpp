#include "OrgCore/Semantic/HeadingInfo.h"

#include <algorithm>
#include <array>
#include <bit>

#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ModelText;

std::optional<Property> Property::fromLine(std::u16string_view line, TextShare& keys) {
    const auto s = trimWhiteSpace(line);
    if (s.empty() || s[0] != u':') return std::nullopt;
    // The key ends at the first colon followed by a white-space character or
    // by the end; any other colon belongs to the key (":a:b: c" has key "a:b").
    std::size_t close = std::u16string_view::npos;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] != u':') continue;
        if (i + 1 == s.size() || isWhiteSpaceCharacter(s[i + 1])) {
            close = i;
            break;
        }
    }
    if (close == std::u16string_view::npos) return std::nullopt;
    auto key = s.substr(1, close - 1);
    if (key.empty()) return std::nullopt;
    bool additive = false;
    if (key.back() == u'+') {
        key.remove_suffix(1);
        additive = true;
    }
    return Property(keys(key), CompactText(trimBlanks(s.substr(close + 1))), additive);
}

std::optional<std::u16string> HeadingInfo::id() const {
    const auto& own = properties();
    for (auto it = own.rbegin(); it != own.rend(); ++it)
        if (!it->additive && toUpperFull(it->key) == u"ID") return it->value.str();
    return std::nullopt;
}

std::size_t HeadingInfo::plannedPlace(Planning which) const {
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned>(planningPresent_ & ((1u << which) - 1))));
}

std::optional<Timestamp> HeadingInfo::planned(Planning which) const {
    if (!hasPlanned(which)) return std::nullopt;
    return rare_.get<planningField>()[plannedPlace(which)];
}

void HeadingInfo::plan(Planning which, std::optional<Timestamp> stamp) {
    // The stamps are held anew with the stamp put in, replaced or taken
    // out: there are three at most.
    std::array<Timestamp, 3> held;
    std::size_t count = 0;
    std::uint8_t present = 0;
    for (const Planning w : {scheduledStamp, deadlineStamp, closedStamp}) {
        std::optional<Timestamp> s = w == which ? std::move(stamp) : planned(w);
        if (!s) continue;
        held[count++] = std::move(*s);
        present = static_cast<std::uint8_t>(present | (1u << w));
    }
    rare_.set<planningField>(PlanningStamps(std::span<const Timestamp>(held.data(), count)));
    planningPresent_ = present;
}

} // namespace quivane
