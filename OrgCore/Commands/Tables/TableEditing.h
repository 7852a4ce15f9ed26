#pragma once

// The table operations that commands run on a buffer: field motion (TAB,
// S-TAB, RET growing the table), rows, hlines and columns inserted, killed
// and moved with the #+TBLFM references kept pointing at the same cells,
// formulas typed into fields or set by prompt, sorting the lines of a table
// section, transposing, and converting text to tables and back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Tables/TableFormulas.h"

namespace quivane {
class EmacsBuffer;
} // namespace quivane

namespace quivane::Tables {

// Point's line is a table line whose element is a table, a table row or a
// dynamic block.
bool atTable(EmacsBuffer& buffer);
// Throws "Not at a table" unless atTable.
void requireTable(EmacsBuffer& buffer);
// "$PROP_name" values: the entry's property, inherited from its ancestors.
PropertyLookup entryProperties();

// --- Field motion ---
void moveIntoField(EmacsBuffer& buffer);
void tableNextField(EmacsBuffer& buffer);
void tablePreviousField(EmacsBuffer& buffer);
void tableNextRow(EmacsBuffer& buffer);

// --- Rows and columns ---
void tableInsertRow(EmacsBuffer& buffer, bool below);
void tableInsertHline(EmacsBuffer& buffer, bool above);
void tableKillRow(EmacsBuffer& buffer);
void tableMoveRow(EmacsBuffer& buffer, bool up);
void tableMoveColumn(EmacsBuffer& buffer, bool left);
void tableInsertColumn(EmacsBuffer& buffer);
void tableDeleteColumn(EmacsBuffer& buffer);
void findDataLine(EmacsBuffer& buffer);
void checkInsideDataField(EmacsBuffer& buffer);
// Rewrites the row ("@") or column ("$") references of the #+TBLFM lines
// directly under the table at point.
void fixFormulas(EmacsBuffer& buffer, char16_t key, const std::map<std::int64_t, std::u16string>& replace,
                 std::optional<std::int64_t> limit, std::int64_t delta, std::optional<std::int64_t> remove);

// --- Formulas ---
void tableMaybeEvalFormula(EmacsBuffer& buffer);
void tableEvalFormula(EmacsBuffer& buffer, const std::u16string& equation, bool named, bool read);
std::optional<std::u16string> tableGetFormula(EmacsBuffer& buffer, const std::u16string& equation, bool named,
                                              bool read, const TableAnalysis& analysis);
void tableStoreFormulas(EmacsBuffer& buffer, const std::vector<Formula>& formulas, const TableAnalysis& analysis);
std::vector<Formula> sortFormulas(const std::vector<Formula>& formulas, const TableAnalysis& analysis);
std::optional<std::u16string> formulaSortKey(const std::u16string& lhs, const TableAnalysis& analysis);
// The whole text of the caret's line when it is a #+TBLFM line.
std::optional<std::u16string> tblfmLine(std::u16string_view text, std::int64_t caret);

// --- Sorting ---
void tableSortLines(EmacsBuffer& buffer, char16_t kind, std::optional<std::int64_t> column);
double timeKey(std::u16string_view field, Instant now, const CalendarContext& calendar);
std::optional<double> durationMinutes(std::u16string_view text);

// --- Transposing, converting, export ---
void tableConvertRegion(EmacsBuffer& buffer, std::int64_t from, std::int64_t to);
void tableTranspose(EmacsBuffer& buffer);
std::int64_t tableCurrentLine(EmacsBuffer& buffer);
void tableGotoLine(EmacsBuffer& buffer, std::int64_t n);
std::u16string tableExportText(EmacsBuffer& buffer, bool csv);
// Inserts an empty table of "COLUMNSxROWS" at point.
void tableCreate(EmacsBuffer& buffer, std::u16string_view size);

} // namespace quivane::Tables
