#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OrgApp/Import/EmacsImport.h"

namespace quivane {

// One row of the list that shows an import for review: a section header,
// an item the user checks or unchecks, a note on what is not imported, or a
// problem with a whole file.
struct EmacsImportRow {
    enum class Kind { section, item, note, problem };
    Kind kind = Kind::section;
    std::u16string text;   // the title, summary, note name or problem
    std::u16string detail; // the second line: name · source, or reason · source
    std::int64_t id = 0;   // the item's or note's id
    bool checked = false;  // items: whether the id is selected
    bool operator==(const EmacsImportRow&) const = default;
};

// The rows of an import: one section per group with a row per item, then
// "Not imported" with the problems and notes, when there are any.
std::vector<EmacsImportRow>
emacsImportRows(const EmacsImport& result,
                const std::vector<std::pair<std::u16string, std::vector<EmacsImport::Item>>>& groups,
                const std::set<std::int64_t>& selected);

} // namespace quivane
