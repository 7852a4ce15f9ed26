#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrgApp/Notes/RoamGraph.h"

namespace quivane {

// What the note-graph view shows and how it is panned and zoomed, with the
// geometry of its canvas: where each node lands, how big its dot is, which
// titles are drawn and which node a click hits. Nothing here is cached, so
// every frame of a drag or a pinch computes afresh from these values.
struct RoamGraphGeometry {
    RoamGraph graph;
    std::vector<GraphPoint> points; // the layout, in node order
    std::vector<std::int64_t> degrees;
    std::optional<std::u16string> current;
    double zoom = 1;
    double pinch = 1;
    GraphSize offset;
    GraphSize drag;

    // The layout mapped into a canvas (origin top left, y down), keeping its
    // proportions; empty when the layout does not belong to the graph.
    std::vector<GraphPoint> place(GraphSize canvas) const;
    // 4 for an unlinked node, growing with the root of the degree up to 12.
    double radius(std::int64_t node) const;
    // The nodes whose titles are drawn: the current node first, then by
    // degree, each unless an accepted one lies within 90 across and 22 down.
    std::set<std::int64_t> labels(const std::vector<GraphPoint>& placed) const;
    // The node under a click: the closest one within 22 points.
    std::optional<std::int64_t> nearest(GraphPoint location, const std::vector<GraphPoint>& placed) const;
};

} // namespace quivane
