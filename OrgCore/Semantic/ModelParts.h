#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "OrgCore/Semantic/DocumentModel.h"

namespace quivane {

// The model of a tree read a few top-level sections at a time, for a reader
// that goes through the headings once and never needs the whole model of a
// large file at once (the whole model of a file of hundreds of megabytes is
// hundreds of megabytes itself).
//
// Each part is the model of whole top-level sections, so every heading's
// ancestors are in the same part. It has the file's settings, tags and
// properties, gathered from the whole tree first, and the headings, tables
// and links of its own sections, with their offsets in the whole text and
// heading indices counted from the part's first heading. Parts carry no
// source blocks: a block's header arguments would need the whole file.
class ModelParts {
  public:
    // Parts of at least `headings` headings each where the tree has so many.
    ModelParts(OrgTree tree, std::optional<SemanticSettings> settings, std::size_t headings);

    // The file's own facts: its settings, tags and properties, and the links
    // outside every heading; no headings.
    const DocumentModel& file() const { return file_; }

    struct Part {
        DocumentModel model;
        // The index its first heading has in the whole model.
        std::int64_t first = 0;
    };
    // The next part; nothing after the last.
    std::optional<Part> next();

  private:
    // The model of the root's children [from, to), which begin at `offset`,
    // as the whole model would read them, with the file's facts of its own.
    DocumentModel read(std::size_t from, std::size_t to, std::int64_t offset) const;
    // How far `next` reads before the part is full.
    std::size_t end(std::size_t from) const;

    OrgTree tree_;
    std::optional<SemanticSettings> settings_;
    std::size_t headings_;
    // Root children, their lengths and what the setup files contribute
    // to a model's tags and properties, which every part reads again.
    std::vector<GreenElement> children_;
    std::size_t setupTags_ = 0, setupProperties_ = 0;
    DocumentModel file_;
    std::size_t next_ = 0;
    std::int64_t offset_ = 0;
    std::int64_t first_ = 0;
};

} // namespace quivane
