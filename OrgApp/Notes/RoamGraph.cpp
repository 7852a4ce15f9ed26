#include "OrgApp/Notes/RoamGraph.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "OrgCore/Links/Denote.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

constexpr double goldenAngle = 2.399963229728653;

// The note a link starts from: under a heading, the innermost ID'd section
// holding its start, else the file's own note.
std::optional<std::int64_t>
sourceNode(const IndexStore::Link& link, bool denote,
           const std::map<std::string, std::vector<IndexStore::Section>>& sections,
           const std::unordered_map<std::u16string, std::int64_t>& byID,
           const std::unordered_map<std::string, std::int64_t>& files) {
    if (!denote && link.source.ordinal != HeadingLocation::fileOrdinal && !sections.empty()) {
        if (const auto found = sections.find(link.source.path); found != sections.end()) {
            const IndexStore::Section* innermost = nullptr;
            for (const IndexStore::Section& section : found->second) {
                if (section.range.start <= link.source.start && link.source.start < section.range.end &&
                    (!innermost || section.range.start > innermost->range.start)) {
                    innermost = &section;
                }
            }
            if (innermost) {
                if (const auto node = byID.find(innermost->id); node != byID.end()) return node->second;
            }
        }
    }
    if (const auto file = files.find(link.source.path); file != files.end()) return file->second;
    return std::nullopt;
}

// The id a link names, when it carries the prefix in any letter case; the
// search option after "::" is not part of it.
std::optional<std::u16string> targetID(const std::u16string& text, std::u16string_view prefix) {
    std::size_t drop = 0;
    const auto ascii = [](char16_t c) { return c < 0x80; };
    if (text.size() > prefix.size() ? std::all_of(text.begin(), text.begin() + prefix.size() + 1, ascii)
                                    : std::all_of(text.begin(), text.end(), ascii)) {
        // The usual case, without ICU: in ASCII, lower-casing keeps every
        // position and an ASCII character after the prefix starts a new
        // grapheme cluster.
        if (text.size() < prefix.size()) return std::nullopt;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char16_t c =
                text[i] >= u'A' && text[i] <= u'Z' ? static_cast<char16_t>(text[i] + 32) : text[i];
            if (c != prefix[i]) return std::nullopt;
        }
        drop = prefix.size();
    } else {
        if (!toLowerFull(text).starts_with(prefix)) return std::nullopt;
        const std::vector<std::int64_t> bounds = graphemeBoundaries(text);
        drop = prefix.size() < bounds.size() ? static_cast<std::size_t>(bounds[prefix.size()]) : text.size();
    }
    std::u16string rest = text.substr(drop);
    if (const std::size_t option = rest.find(u"::"); option != std::u16string::npos) rest.resize(option);
    return rest;
}

// A pair of node indices packed in one number, mixed so that the packed
// values spread over the buckets.
struct PairHash {
    std::size_t operator()(std::uint64_t key) const {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }
};

} // namespace

RoamGraph RoamGraph::build(const std::vector<IndexStore::Node>& nodes,
                           const std::vector<IndexStore::Link>& links,
                           const std::map<std::string, std::vector<IndexStore::Section>>& sections,
                           bool denote) {
    RoamGraph graph;
    std::unordered_map<std::u16string, std::int64_t> byID;
    for (const IndexStore::Node& node : nodes) {
        if (byID.emplace(node.id, static_cast<std::int64_t>(graph.nodes.size())).second) {
            graph.nodes.push_back(Node{node.id, node.title, node.location});
        }
    }
    std::unordered_map<std::string, std::int64_t> files;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        if (graph.nodes[i].location.ordinal == HeadingLocation::fileOrdinal) {
            files[graph.nodes[i].location.path] = static_cast<std::int64_t>(i);
        }
    }
    const std::u16string_view prefix = denote ? u"denote:" : u"id:";
    std::unordered_set<std::uint64_t, PairHash> seen;
    for (const IndexStore::Link& link : links) {
        const std::optional<std::int64_t> source = sourceNode(link, denote, sections, byID, files);
        if (!source) continue;
        const std::optional<std::u16string> id = targetID(link.target, prefix);
        if (!id) continue;
        const auto target = byID.find(*id);
        if (target == byID.end() || target->second == *source) continue;
        const Edge edge{std::min(*source, target->second), std::max(*source, target->second)};
        // Indices fit in 32 bits: no workspace holds four billion notes.
        if (seen.insert(static_cast<std::uint64_t>(edge.a) << 32 | static_cast<std::uint64_t>(edge.b)).second)
            graph.edges.push_back(edge);
    }
    return graph;
}

RoamGraph RoamGraph::ofIndex(IndexStore& index, const Overlay& overlay, bool denote) {
    std::vector<IndexStore::Node> nodes;
    std::vector<IndexStore::Link> links;
    std::map<std::string, std::vector<IndexStore::Section>> sections;
    try {
        nodes = denote ? index.denoteNodes(overlay) : index.nodes(overlay);
    } catch (const std::exception&) {
    }
    try {
        links = index.links(overlay);
    } catch (const std::exception&) {
    }
    if (!denote) {
        try {
            sections = index.nodeSections(overlay);
        } catch (const std::exception&) {
        }
    }
    return build(nodes, links, sections, denote);
}

std::vector<std::int64_t> RoamGraph::degrees() const {
    std::vector<std::int64_t> out(nodes.size(), 0);
    const auto count = [&](std::int64_t end) {
        if (end >= 0 && end < static_cast<std::int64_t>(out.size())) ++out[static_cast<std::size_t>(end)];
    };
    for (const Edge& edge : edges) {
        count(edge.a);
        count(edge.b);
    }
    return out;
}

RoamGraph RoamGraph::neighbourhood(std::u16string_view id) const {
    const auto centre =
        std::find_if(nodes.begin(), nodes.end(), [&](const Node& node) { return node.id == id; });
    if (centre == nodes.end()) return {};
    const std::int64_t at = centre - nodes.begin();
    const auto valid = [&](std::int64_t i) { return i >= 0 && i < static_cast<std::int64_t>(nodes.size()); };
    std::vector<std::int64_t> kept{at};
    for (const Edge& edge : edges) {
        if (edge.a == at && valid(edge.b)) kept.push_back(edge.b);
        if (edge.b == at && valid(edge.a)) kept.push_back(edge.a);
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    std::unordered_map<std::int64_t, std::int64_t> renumbered;
    RoamGraph out;
    for (const std::int64_t old : kept) {
        renumbered[old] = static_cast<std::int64_t>(out.nodes.size());
        out.nodes.push_back(nodes[static_cast<std::size_t>(old)]);
    }
    for (const Edge& edge : edges) {
        const auto a = renumbered.find(edge.a);
        const auto b = renumbered.find(edge.b);
        if (a != renumbered.end() && b != renumbered.end()) out.edges.push_back(Edge{a->second, b->second});
    }
    return out;
}

std::optional<std::u16string> RoamGraph::current(const OrgTree& tree, std::int64_t caret,
                                                 std::u16string_view path, bool denote) {
    if (denote) return Denote::identifier(path);
    return current(DocumentModel(tree), caret, path, false);
}

std::optional<std::u16string> RoamGraph::current(const DocumentModel& model, std::int64_t caret,
                                                 std::u16string_view path, bool denote) {
    if (denote) return Denote::identifier(path);
    const HeadingInfo* innermost = nullptr;
    std::optional<std::u16string> id;
    for (const HeadingInfo& heading : model.headings) {
        if (!heading.sectionRange().contains(caret)) continue;
        if (innermost && heading.sectionRange().start <= innermost->sectionRange().start) continue;
        if (std::optional<std::u16string> own = heading.id()) {
            innermost = &heading;
            id = std::move(own);
        }
    }
    if (id) return id;
    if (const auto file = model.property(u"ID", std::nullopt)) return file->value;
    return std::nullopt;
}

std::int64_t RoamGraph::iterationCount(std::int64_t n) {
    if (n <= 0) return 300;
    // n² stays far inside 64 bits for any graph that fits in memory.
    return std::clamp<std::int64_t>(40'000'000 / (n * n), 30, 300);
}

std::vector<GraphPoint> RoamGraph::layout(std::optional<std::int64_t> iterations) const {
    const std::size_t n = nodes.size();
    if (n == 0) return {};
    if (n == 1) return {GraphPoint{0, 0}};
    std::vector<GraphPoint> points(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double angle = static_cast<double>(i) * goldenAngle;
        const double radius = std::sqrt(static_cast<double>(i) + 0.5);
        points[i] = GraphPoint{radius * std::cos(angle), radius * std::sin(angle)};
    }
    const std::int64_t count =
        std::max<std::int64_t>(0, iterations.value_or(iterationCount(static_cast<std::int64_t>(n))));
    const double root = std::sqrt(static_cast<double>(n));
    const double cooling = root / static_cast<double>(count + 1);
    double temperature = root;
    std::vector<GraphPoint> force(n);
    for (std::int64_t step = 0; step < count; ++step) {
        for (std::size_t i = 0; i < n; ++i) {
            force[i] = GraphPoint{-0.05 * points[i].x, -0.05 * points[i].y};
        }
        for (std::size_t i = 0; i < n; ++i) {
            const GraphPoint p = points[i];
            GraphPoint fi = force[i];
            for (std::size_t j = i + 1; j < n; ++j) {
                const double dx = p.x - points[j].x;
                const double dy = p.y - points[j].y;
                double s = dx * dx + dy * dy;
                if (s > 16) continue;
                if (s <= 0.0001) s = 0.0001;
                const double fx = dx / s;
                const double fy = dy / s;
                fi.x += fx;
                fi.y += fy;
                force[j].x -= fx;
                force[j].y -= fy;
            }
            force[i] = fi;
        }
        for (const Edge& edge : edges) {
            const auto a = static_cast<std::size_t>(edge.a);
            const auto b = static_cast<std::size_t>(edge.b);
            if (a >= n || b >= n) continue;
            const double dx = points[a].x - points[b].x;
            const double dy = points[a].y - points[b].y;
            const double length = std::sqrt(dx * dx + dy * dy);
            force[a].x -= dx * length;
            force[a].y -= dy * length;
            force[b].x += dx * length;
            force[b].y += dy * length;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double m =
                std::max(std::sqrt(force[i].x * force[i].x + force[i].y * force[i].y), 0.000000001);
            const double moved = std::min(m, temperature);
            points[i].x += force[i].x / m * moved;
            points[i].y += force[i].y / m * moved;
        }
        temperature -= cooling;
    }
    return points;
}

} // namespace quivane
