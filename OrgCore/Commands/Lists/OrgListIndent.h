#pragma once

// Repairing a changed list structure and writing it back into the text. Every
// list command reads the list, changes the structure, runs the passes below in
// one fixed order (`repairAndApply`) and lets `applyStruct` rewrite only the
// lines that differ, from the bottom of the list upwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Lists/OrgList.h"

namespace quivane {

// Indentation of every item but the first from its parent: the parent's
// indentation plus `bulletSize`, or plus its bullet's length when absent.
void fixIndentation(ListStructure& s, const ListParents& parents, std::optional<std::int64_t> bulletSize);
// The end of every item from the indentations.
void fixItemEnds(ListStructure& s);
// Numbers the bullets of every level and normalises the blanks after them.
void fixBullets(const EmacsBuffer& buffer, ListStructure& s, const ListPrevs& prevs);
// The next bullet: its first number plus one, else its first letter moved on
// by one; a number too large to grow stays as it is.
std::u16string incrementBullet(std::u16string_view bullet);
// Whether the level starting at `first` may use letter bullets.
bool useAlphabeticalBullets(const EmacsBuffer& buffer, std::int64_t first, const ListStructure& s,
                            const ListPrevs& prevs);
// The box of every parent that has one, from its children's boxes.
void fixCheckboxes(ListStructure& s, const ListParents& parents);
// New parents when the items in [start, end) move one level out; throws
// EmacsBuffer::UserError "Cannot outdent top-level items".
ListParents structOutdent(std::int64_t start, std::int64_t end, const ListStructure& s,
                          const ListParents& parents);
// Writes the repaired structure `next` of the list read as `old` into the
// text; point keeps its place in the text.
void applyStruct(EmacsBuffer& buffer, const ListStructure& next, const ListStructure& old);

// The writing sequence every list command runs after changing `s`: parents,
// provisional indentation, ends, siblings, bullets, real indentation,
// checkboxes, then applyStruct against `old`. `parents` replaces the derived
// parents when given (indenting and outdenting compute their own).
ListStructure repairAndApply(EmacsBuffer& buffer, ListStructure s, const ListStructure& old,
                             const std::optional<ListParents>& parents = std::nullopt);

} // namespace quivane
