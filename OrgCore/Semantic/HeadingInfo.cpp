#include "OrgCore/Semantic/HeadingInfo.h"

#include <algorithm>
#include <bit>

#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ModelText;

std::optional<Property> Property::fromLine(std::u16string_view line) {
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
    return Property(std::u16string(key), std::u16string(trimBlanks(s.substr(close + 1))), additive);
}

std::optional<std::u16string> HeadingInfo::id() const {
    for (auto it = properties.rbegin(); it != properties.rend(); ++it)
        if (!it->additive && toUpperFull(it->key) == u"ID") return it->value;
    return std::nullopt;
}

HeadingInfo::PlanningBox::PlanningBox(const PlanningBox& other) : present_(other.present_) {
    const std::size_t n = count();
    if (n == 0) return;
    held_ = std::make_unique<std::optional<Timestamp>[]>(n);
    std::copy(other.held_.get(), other.held_.get() + n, held_.get());
}

HeadingInfo::PlanningBox& HeadingInfo::PlanningBox::operator=(const PlanningBox& other) {
    if (this != &other) *this = PlanningBox(other);
    return *this;
}

std::size_t HeadingInfo::PlanningBox::count() const {
    return static_cast<std::size_t>(std::popcount(present_));
}

std::size_t HeadingInfo::PlanningBox::place(Which which) const {
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned>(present_ & ((1u << which) - 1))));
}

const std::optional<Timestamp>& HeadingInfo::PlanningBox::get(Which which) const {
    static const std::optional<Timestamp> none;
    return has(which) ? held_[place(which)] : none;
}

void HeadingInfo::PlanningBox::set(Which which, std::optional<Timestamp> stamp) {
    if (has(which) && stamp) {
        held_[place(which)] = std::move(stamp);
        return;
    }
    if (!has(which) && !stamp) return;
    // A stamp comes or goes: the others move to an array of the new size.
    const std::size_t n = count(), at = place(which);
    const auto present = static_cast<std::uint8_t>(present_ ^ (1u << which));
    std::unique_ptr<std::optional<Timestamp>[]> held;
    if (present != 0) {
        held = std::make_unique<std::optional<Timestamp>[]>(static_cast<std::size_t>(std::popcount(present)));
        std::size_t to = 0;
        for (std::size_t from = 0; from < n; ++from) {
            if (!stamp && from == at) continue;
            if (stamp && to == at) ++to;
            held[to++] = std::move(held_[from]);
        }
        if (stamp) held[at] = std::move(stamp);
    }
    held_ = std::move(held);
    present_ = present;
}

bool HeadingInfo::PlanningBox::operator==(const PlanningBox& other) const {
    if (present_ != other.present_) return false;
    return std::equal(held_.get(), held_.get() + count(), other.held_.get());
}

} // namespace quivane
