#pragma once

// Footnotes of a buffer: the references and definitions with their labels and
// extents, where a new reference may go, creating definitions in the footnote
// section, moving between references and definitions, and the whole-buffer
// maintenance (renumbering, sorting, normalising, deleting one footnote).
//
// The footnote section is the heading titled exactly "Footnotes"; it is made
// as a level-1 heading at the end of the text when missing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// One reference: [fn:LABEL], [fn:LABEL:TEXT] or [fn::TEXT]. A snapshot of the
// text it was read from.
struct FootnoteReference {
    std::optional<std::u16string> label; // absent when anonymous
    std::int64_t begin = 0;              // the "["
    std::int64_t end = 0;                // after the closing "]"
    // Inline references: the text between the colon after the label and "]".
    std::optional<TextRange> contents;
    // The label of the definition whose text holds the reference.
    std::optional<std::u16string> definition;

    bool operator==(const FootnoteReference&) const = default;
};

// One definition: a line starting with [fn:LABEL] and the lines that follow up
// to two blank lines, a heading or another definition.
struct FootnoteDefinition {
    std::u16string label;
    std::int64_t begin = 0;
    std::optional<std::int64_t> contentsBegin; // absent when it holds no text
    std::int64_t end = 0; // the start of the line after its last non-blank line

    bool operator==(const FootnoteDefinition&) const = default;
};

// A definition taken out of the text: its label and its whole text from the
// label marker on, without surrounding blank space.
struct CollectedFootnote {
    std::u16string label;
    std::u16string text;

    bool operator==(const CollectedFootnote&) const = default;
};

// --- Reading (no edits; point is left alone) ---
// Given a tree, it must be the tree of the buffer's current text; without
// one, the text is parsed.
std::vector<FootnoteReference> footnoteReferences(EmacsBuffer& buffer, const OrgTree* tree = nullptr);
std::vector<FootnoteDefinition> footnoteDefinitions(EmacsBuffer& buffer, const OrgTree* tree = nullptr);
// Every label in use, references first, each once.
std::vector<std::u16string> footnoteLabels(EmacsBuffer& buffer);
// Where the label is defined: its definition or an inline reference after
// the very start of the text, whichever comes first.
std::optional<std::int64_t> footnoteDefinitionStart(EmacsBuffer& buffer, std::u16string_view label);
// Whether a reference may be inserted at point.
bool footnoteReferenceAllowed(EmacsBuffer& buffer);
// Whether the caret is on a reference or on a definition before its text,
// as the references and definitions of the whole text tell. Only the
// top-level section holding the caret is read: a reference or definition
// lies inside one, and a section parses alone as it does in place, so that
// C-c C-c in a large file does not parse the whole of it.
bool footnoteAtCaret(const EditContext& context);

// --- Creation and navigation ---
// Moves point past the planning line, property drawer, drawers, clock lines
// and blank lines below the heading of the entry at point.
void endOfMetaDataFull(EmacsBuffer& buffer);
// Removes every footnote section and appends an empty one; point ends at the
// end of the text.
void clearFootnoteSection(EmacsBuffer& buffer);
// Inserts an empty definition line for the label at the top of the footnote
// section (made when missing); returns the start of that line. Point stays.
std::int64_t createFootnoteDefinition(EmacsBuffer& buffer, std::u16string_view label);
// Moves point to `at` and past the label's opening written there.
void gotoFootnoteDefinition(EmacsBuffer& buffer, std::u16string_view label, std::int64_t at);
// The smallest positive number not among the labels.
std::u16string footnoteUniqueLabel(const std::vector<std::u16string>& labels);
// Inserts a new numbered reference at point and its empty definition; point
// ends in the definition. Fails where no reference may go.
void newFootnote(EmacsBuffer& buffer);
// Moves point to the reference of the label before point, else the first one
// after it. Fails when the label has none.
void gotoPreviousFootnoteReference(EmacsBuffer& buffer, std::u16string_view label);

// --- Maintenance ---
// Labelled references (and anonymous ones when asked) in reading order: each
// top-level reference followed by those inside its definition.
std::vector<FootnoteReference> collectFootnoteReferences(EmacsBuffer& buffer, bool anonymous);
// The first definition of each label, in reverse document order; removed
// from the text when `remove` is set.
std::vector<CollectedFootnote> collectFootnoteDefinitions(EmacsBuffer& buffer, bool remove);
// Numeric labels become 1, 2, 3... in reading order.
void renumberFootnotes(EmacsBuffer& buffer);
// Moves every definition into the footnote section, in reading order.
void sortFootnotes(EmacsBuffer& buffer);
// Numbers every footnote in reading order, turns inline footnotes into
// definitions and moves them all into the footnote section.
void normalizeFootnotes(EmacsBuffer& buffer);
// Deletes the footnote at point, all its references and definitions, and
// returns the message that says what went.
std::u16string deleteFootnote(EmacsBuffer& buffer);

} // namespace quivane
