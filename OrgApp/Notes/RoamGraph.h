#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgIndex/IndexStore.h"

namespace quivane {

class DocumentModel;

// A position in the layout's unit-free plane, or on a canvas.
struct GraphPoint {
    double x = 0;
    double y = 0;
    bool operator==(const GraphPoint&) const = default;
};

// A width and height, or a translation.
struct GraphSize {
    double width = 0;
    double height = 0;
    bool operator==(const GraphSize&) const = default;
};

// The notes of the workspace and the links between them: a node is a file
// or heading with an ID (or a file named with a Denote identifier), an edge
// an id: (or denote:) link from one note to another. A built graph keeps
// node ids unique and every edge with a < b, each pair once.
struct RoamGraph {
    struct Node {
        std::u16string id;
        std::u16string title;
        HeadingLocation location;
        bool operator==(const Node&) const = default;
    };
    struct Edge {
        std::int64_t a = 0;
        std::int64_t b = 0;
        bool operator==(const Edge&) const = default;
    };

    std::vector<Node> nodes;
    std::vector<Edge> edges;

    bool operator==(const RoamGraph&) const = default;

    // From the index's notes, links and ID'd sections per path.
    static RoamGraph build(const std::vector<IndexStore::Node>& nodes,
                           const std::vector<IndexStore::Link>& links,
                           const std::map<std::string, std::vector<IndexStore::Section>>& sections,
                           bool denote);
    // The whole workspace's graph from the index, the overlay's unsaved
    // records laid over it; a query that fails counts as empty.
    static RoamGraph ofIndex(IndexStore& index, const Overlay& overlay, bool denote);

    // The number of edge ends at each node.
    std::vector<std::int64_t> degrees() const;
    // The node with this id and its direct neighbours, with every edge among
    // them; empty when no node has the id.
    RoamGraph neighbourhood(std::u16string_view id) const;
    // The id of the note at a caret (UTF-16) of a parsed document.
    static std::optional<std::u16string> current(const OrgTree& tree, std::int64_t caret,
                                                 std::u16string_view path, bool denote);
    // The same from a model the document already has, so that following the
    // caret reads nothing again.
    static std::optional<std::u16string> current(const DocumentModel& model, std::int64_t caret,
                                                 std::u16string_view path, bool denote);

    // A force layout: one point per node, in node order. Without a count the
    // number of iterations follows the size, keeping big graphs near forty
    // million pair visits.
    std::vector<GraphPoint> layout(std::optional<std::int64_t> iterations = std::nullopt) const;
    static std::int64_t iterationCount(std::int64_t nodes);
};

} // namespace quivane
