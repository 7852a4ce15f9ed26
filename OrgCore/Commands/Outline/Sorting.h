#pragma once

// Sorting outline entries: the children of the entry at the caret, the
// top-level entries or the entries of a region, by one of ten kinds of key.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The sort command: a table, the plain list at the caret, or outline entries.
class SortEntries final : public OrgCommand {
public:

// A number or a text; every number sorts before every text. Texts compare by
// Unicode scalar after canonical normalisation.
struct SortKey {
    bool isNumber = true;
    double number = 0;
    std::u32string text; // normalised scalars

    static SortKey of(double n) { return {true, n, {}}; }
    static SortKey of(std::u16string_view text);
    bool operator<(const SortKey& other) const;
};

struct Kind {
    char16_t letter;
    std::u16string name;
};
// The kinds in prompt order: alpha, numeric, priority, property, todo order,
// time, scheduled, deadline, created, clocking.
    static const std::vector<Kind>& keys();

struct Bounds {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t first = 0;
    std::u16string what; // "children", "top-level" or "region"
    bool operator==(const Bounds&) const = default;
};

    static std::optional<Bounds> bounds(EmacsBuffer& buffer, TextRange selection);
// Sorts in place; throws EmacsBuffer::UserError "Nothing to sort" or "Region
// to sort contains a level above the first entry". Point ends at the start.
    static void sort(EmacsBuffer& buffer, char16_t key, bool reverse, std::u16string_view property, TextRange selection);
    static SortKey sortKey(EmacsBuffer& buffer, char16_t kind, TextRange record, std::u16string_view property, double now);
// Ascending (or descending) order of indices; equal keys keep their order.
    static std::vector<size_t> stableOrder(const std::vector<SortKey>& keys, bool reverse);
// A title as a reader sees it: no COMMENT, links as descriptions, no emphasis markers.
    static std::u16string visibleTitle(std::u16string_view title);
// The property names used in a text, once each, in order of first appearance.
    static std::vector<std::u16string> propertyKeys(std::u16string_view text);

    // The plain-list kinds in prompt order: alpha, numeric, time, checked.
    static const std::vector<Kind>& listKeys();
    // Reorders the items of the list at point (the caret's line must be an
    // item line), repairs the list and leaves point at the first item slot.
    static void sortList(EmacsBuffer& buffer, char16_t key, bool reverse);
    static CommandStep sortList(const EditContext& context);

    std::u16string id() const override { return u"org.sort"; }
    std::u16string title() const override { return u"Sort Entries"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
