#pragma once

// Dragging the element at the caret (with the affiliated keywords above it)
// past the next or the previous element of its container. Inside drawers and
// greater blocks (quote, center, custom blocks) the elements of the interior
// are dragged instead; headings are never dragged here.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

class DragElement final : public OrgCommand {
public:
    // One draggable element of a container; offsets into the document.
    struct Unit {
        std::int64_t begin = 0;   // its first affiliated keyword, else its node
        std::int64_t end = 0;     // where the next unit begins, or the container's end
        std::int64_t bodyEnd = 0; // the node's end less trailing blanks and line ends
        SyntaxNode node;
        bool isHeading = false;   // a section or a heading
    };

    explicit DragElement(bool forward) : forward_(forward) {}
    bool forward() const { return forward_; }

    // The units of a container, `base` added to its node offsets; `text` is
    // what the offsets (with base) refer to.
    static std::vector<Unit> units(const SyntaxNode& container, std::u16string_view text, std::int64_t base);
    // The units of the innermost container of the caret and the index of the
    // caret's unit.
    static std::optional<std::pair<std::vector<Unit>, std::size_t>> locate(std::int64_t caret, const OrgTree& tree,
                                                                           std::u16string_view text);
    // Drawers and blocks other than src, example, export, comment and verse:
    // dragging goes into them. `text` holds the node at its offsets.
    static bool isGreater(const SyntaxNode& node, std::u16string_view text, std::int64_t base = 0);

    std::u16string id() const override {
        return forward_ ? u"org.element.drag-forward" : u"org.element.drag-backward";
    }
    std::u16string title() const override { return forward_ ? u"Drag Element Forward" : u"Drag Element Backward"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

private:
    bool forward_;
};

} // namespace quivane
