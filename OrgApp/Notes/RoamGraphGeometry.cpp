/*
 * Turns the force layout into canvas positions and decides which titles are drawn and which node a
 * click hits. place fits the layout's bounding box into the canvas, and labels and nearest take
 * the points it returned. The indices they hand back are positions in that vector, which match the
 * graph's node order. Every method is const and reads the struct's fields afresh, so a click
 * should be tested against points placed with the same zoom and offsets as the frame on screen.
 */
#include "OrgApp/Notes/RoamGraphGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace quivane {

namespace {

constexpr double labelWidth = 90;
constexpr double labelHeight = 22;

// A cell of the label grid; cells as wide and high as the collision box, so
// every rival of a point lies in the 3 × 3 cells around its own.
std::int64_t cell(double value, double size) {
    // Floor rather than truncation keeps cells equally wide on both sides of zero: with a width of
    // 90, x = -5 falls in cell -1 and x = 5 in cell 0.
    const double c = std::floor(value / size);
    // Far beyond any canvas; clamped so the conversion stays defined.
    return static_cast<std::int64_t>(std::clamp(c, -1e15, 1e15));
}

struct CellKey {
    std::int64_t x;
    std::int64_t y;
    bool operator==(const CellKey&) const = default;
};

struct CellHash {
    std::size_t operator()(const CellKey& key) const {
        // Unsigned arithmetic wraps, so negative cells and large products are well defined. Two
        // cells with the same hash cost only time, as operator== tells them apart.
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.x) * 1'000'003u +
                                          static_cast<std::uint64_t>(key.y));
    }
};

} // namespace

std::vector<GraphPoint> RoamGraphGeometry::place(GraphSize canvas) const {
    if (points.empty() || points.size() != graph.nodes.size()) return {};
    double minX = points.front().x, maxX = minX, minY = points.front().y, maxY = minY;
    for (const GraphPoint& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    double spanX = maxX - minX;
    double spanY = maxY - minY;
    // One node, or nodes in a straight row or column, gives a span of 0; raising it to 1 keeps the
    // division below finite.
    if (!(spanX > 1)) spanX = 1;
    if (!(spanY > 1)) spanY = 1;
    // The 96 leaves a margin of 48 on each side. The smaller ratio wins so both directions fit: a
    // canvas of 896 × 696 with spans 400 and 200 gives min(2, 3) = 2.
    double fit = std::min((canvas.width - 96) / spanX, (canvas.height - 96) / spanY);
    // A layout larger than the canvas keeps its own scale and runs past the edges. A canvas under
    // 96 across gives a negative ratio, which would mirror the graph without this floor.
    if (fit < 1) fit = 1;
    const double scale = fit * zoom * pinch;
    const double centreX = (minX + maxX) / 2;
    const double centreY = (minY + maxY) / 2;
    std::vector<GraphPoint> placed;
    placed.reserve(points.size());
    for (const GraphPoint& p : points) {
        // The centre of the bounding box lands on the canvas centre. The pan is added after
        // scaling, so it is in canvas units and zooming does not stretch it.
        placed.push_back(
            GraphPoint{canvas.width / 2 + (p.x - centreX) * scale + offset.width + drag.width,
                       canvas.height / 2 + (p.y - centreY) * scale + offset.height + drag.height});
    }
    return placed;
}

double RoamGraphGeometry::radius(std::int64_t node) const {
    const std::int64_t degree = node >= 0 && node < static_cast<std::int64_t>(degrees.size())
                                    ? degrees[static_cast<std::size_t>(node)]
                                    : 0;
    // Degree 0 gives 4, degree 4 gives 8, and 16 or more gives 12. A node outside degrees counts
    // as unlinked.
    return std::min(2 * std::sqrt(static_cast<double>(std::max<std::int64_t>(degree, 0))), 8.0) + 4;
}

std::set<std::int64_t> RoamGraphGeometry::labels(const std::vector<GraphPoint>& placed) const {
    const auto count = static_cast<std::int64_t>(placed.size());
    const auto degree = [&](std::int64_t i) {
        return i < static_cast<std::int64_t>(degrees.size()) ? degrees[static_cast<std::size_t>(i)] : 0;
    };
    std::optional<std::int64_t> first;
    if (current) {
        for (std::int64_t i = 0; i < count && i < static_cast<std::int64_t>(graph.nodes.size()); ++i) {
            if (graph.nodes[static_cast<std::size_t>(i)].id == *current) {
                first = i;
                break;
            }
        }
    }
    std::vector<std::int64_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        // An empty first equals no index, so without a current node this rule drops out. The final
        // comparison by index makes the order total, so equal degrees sort the same way each time.
        if ((a == first) != (b == first)) return a == first;
        if (degree(a) != degree(b)) return degree(a) > degree(b);
        return a < b;
    });
    std::unordered_map<CellKey, std::vector<std::int64_t>, CellHash> grid;
    std::set<std::int64_t> accepted;
    // Greedy: a node is tested only against accepted ones, so a rejected title blocks nobody. With
    // points at x = 0, 80 and 160 in one row, taken in that order, the second is rejected and the
    // third accepted.
    for (const std::int64_t i : order) {
        const GraphPoint& p = placed[static_cast<std::size_t>(i)];
        const std::int64_t cx = cell(p.x, labelWidth);
        const std::int64_t cy = cell(p.y, labelHeight);
        bool clear = true;
        for (std::int64_t dx = -1; dx <= 1 && clear; ++dx) {
            for (std::int64_t dy = -1; dy <= 1 && clear; ++dy) {
                const auto found = grid.find(CellKey{cx + dx, cy + dy});
                if (found == grid.end()) continue;
                for (const std::int64_t j : found->second) {
                    const GraphPoint& q = placed[static_cast<std::size_t>(j)];
                    // The grid only narrows the candidates, since points in adjoining cells can be
                    // nearly 180 apart; this test decides. A distance of exactly 90 or 22 still
                    // collides.
                    if (std::abs(q.x - p.x) <= labelWidth && std::abs(q.y - p.y) <= labelHeight) {
                        clear = false;
                        break;
                    }
                }
            }
        }
        if (clear) {
            grid[CellKey{cx, cy}].push_back(i);
            accepted.insert(i);
        }
    }
    return accepted;
}

std::optional<std::int64_t> RoamGraphGeometry::nearest(GraphPoint location,
                                                       const std::vector<GraphPoint>& placed) const {
    if (placed.empty()) return std::nullopt;
    std::int64_t best = 0;
    double bestDistance = std::hypot(location.x - placed.front().x, location.y - placed.front().y);
    for (std::size_t i = 1; i < placed.size(); ++i) {
        const double distance = std::hypot(location.x - placed[i].x, location.y - placed[i].y);
        // Strictly less, so of two nodes equally far away the lower index wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::int64_t>(i);
        }
    }
    if (bestDistance <= std::max(radius(best) + 8, 22.0)) return best;
    return std::nullopt;
}

} // namespace quivane
