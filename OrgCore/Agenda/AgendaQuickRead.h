#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SyntaxNode.h"

// What the agenda's scan (AgendaSource) reads of a parse, and a reading of
// it straight from a text's line table, without building the tree or the
// document model.
//
// The scan of a file reads only its headings (stars, TODO keyword, priority,
// title, tags), the planning line and property drawer below each, the
// keywords of the file (CATEGORY, ARCHIVE, FILETAGS, PROPERTY), the bodies
// of source blocks and the timestamps that the inline scanner finds in the
// text the parse scans (titles, paragraphs, item tags, table cells, footnote
// definitions). The rest it reads from the text itself. A full parse builds
// every inline object of every paragraph and a model of every table, link
// and block for that, most of a cold agenda's time over thousands of files.
//
// The quick reading follows the block parser's own line table (the same
// line classes, block ends and in-buffer settings) through the same element
// rules, and hands the stretches of inline text that may hold a timestamp
// (a "<" or "[" before a digit, or "<%%(") to the same inline scanner, so
// that what it finds is what the full parse finds. Where the element rules
// are more than it follows (inline tasks, table.el tables), it reads
// nothing, and the caller parses that file fully.
namespace quivane {

// What one walk of a parse's tree collects for the scan.
struct AgendaWalked {
    struct Range {
        std::int64_t start;
        std::int64_t end;
    };
    // Per heading, in text order. The scan reads only each heading's first
    // active and first inactive stamp, and the quick reading keeps only those.
    std::vector<std::vector<std::u16string>> stamps;
    std::optional<std::u16string> category;          // the CATEGORY keyword's value
    std::optional<std::u16string> archive;           // the first ARCHIVE keyword's value
    std::vector<Range> planning;                     // the planning lines below headings
    std::vector<Range> properties;                   // the lines of property drawers
    std::vector<Range> sourceBodies;                 // between a source block's first and last line
    std::vector<std::int64_t> active;                // where the active timestamps start

    // Both readings take these from a text through the same two functions:
    // a keyword line's CATEGORY and first ARCHIVE value, and the stretch
    // between the first and the last line of a source block's text (which
    // starts at `offset`).
    void keyword(std::u16string_view line);
    void sourceBody(std::u16string_view text, std::int64_t offset);
};

// A text's reading without its tree: the settings its parse has (the tree
// holds no nodes), the model's headings, file tags and file properties (its
// tables, blocks, links, clocks and timestamps are not read), and the walk.
struct AgendaQuickRead {
    OrgTree tree;
    DocumentModel model;
    AgendaWalked walked;
};

namespace AgendaQuick {

// The reading of a text under the defaults (already refined by its setup
// files), or none when the text holds what only the full parse reads.
std::optional<AgendaQuickRead> read(std::u16string_view text, const OrgSettings& defaults);

} // namespace AgendaQuick

} // namespace quivane
