/*
 * Cuts the root's children into reads of at most 32 and builds a model of each as if it were a
 * document of its own. The constructor goes through every read once and keeps only file tags, file
 * properties and links outside headings; `next` goes through them again and joins reads into a
 * part until it has enough headings. Offsets and heading indices start from zero in each read, so
 * `read` moves the offsets and `next` the indices.
 */
#include "OrgCore/Semantic/ModelParts.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quivane {

namespace {

// Root children read by one walk. A part is made of several such reads, so
// that a file of many short top-level sections is not walked one at a time.
constexpr std::size_t childrenPerRead = 32;

OrgTree emptyTree(const OrgSettings& settings) {
    return OrgTree(GreenNode::make(SyntaxKind::document, {}), settings);
}

// Moves over all but the first `skip` elements. Each read repeats the setup files' facts at its
// front: with 2 setup tags and a read that gives 3, only the third is added.
template <typename T> void append(std::vector<T>& to, std::vector<T>& from, std::size_t skip) {
    if (from.size() <= skip) return;
    to.insert(to.end(), std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(skip)),
              std::make_move_iterator(from.end()));
}

} // namespace

// At least one heading a part: with 0 the loop in `next` would never advance, and empty parts
// would come without end.
ModelParts::ModelParts(OrgTree tree, std::optional<SemanticSettings> settings, std::size_t headings)
    : tree_(std::move(tree)), settings_(std::move(settings)), headings_(std::max<std::size_t>(headings, 1)),
      file_(emptyTree(tree_.settings()), settings_) {
    // A model of no text holds what the setup files give alone.
    setupTags_ = file_.fileTags.size();
    setupProperties_ = file_.fileProperties.size();
    // Without a root there are no children, so `read`, which dereferences the root, is never
    // called.
    if (const GreenNodePtr& root = tree_.green()) {
        children_.reserve(root->childCount());
        for (const auto c : root->children())
            children_.push_back(c.isNode() ? GreenElement(GreenNodePtr(c.node))
                                           : GreenElement(GreenToken(c.kind, c.text)));
    }
    // A file keyword anywhere in the text counts for every heading, so the
    // file's facts are gathered from every section before any part is read.
    std::int64_t offset = 0;
    for (std::size_t from = 0; from < children_.size(); from = end(from)) {
        DocumentModel read = this->read(from, end(from), offset);
        append(file_.fileTags, read.fileTags, setupTags_);
        append(file_.fileProperties, read.fileProperties, setupProperties_);
        append(file_.links, read.links, 0);
        for (std::size_t i = from; i < end(from); ++i)
            offset += children_[i].length();
    }
}

std::size_t ModelParts::end(std::size_t from) const {
    return std::min(children_.size(), from + childrenPerRead);
}

DocumentModel ModelParts::read(std::size_t from, std::size_t to, std::int64_t offset) const {
    const std::vector<GreenElement> some(children_.begin() + static_cast<std::ptrdiff_t>(from),
                                         children_.begin() + static_cast<std::ptrdiff_t>(to));
    DocumentModel model(OrgTree(GreenNode::make(tree_.green()->kind(), some), tree_.settings()), settings_);
    const auto shift = [offset](CompactRange& r) { r = CompactRange(r.start + offset, r.end + offset); };
    for (HeadingInfo& h : model.headings)
        h.shift(offset);
    for (TableModel& t : model.tables)
        shift(t.range);
    model.srcBlocks.clear();
    return model;
}

std::optional<ModelParts::Part> ModelParts::next() {
    if (next_ >= children_.size()) return std::nullopt;
    Part part{DocumentModel(emptyTree(tree_.settings()), settings_), first_};
    DocumentModel& model = part.model;
    // Reads are taken whole, so a part may exceed `headings_`; the last may hold fewer, even none.
    while (next_ < children_.size() && model.headings.size() < headings_) {
        const std::size_t to = end(next_);
        DocumentModel read = this->read(next_, to, offset_);
        // Taken before the append below: with 5 headings already in the part, a read's parent 0
        // becomes 5.
        const auto base = static_cast<std::int64_t>(model.headings.size());
        for (HeadingInfo& h : read.headings)
            if (h.parent) *h.parent += base;
        for (TableModel& t : read.tables)
            if (t.heading) *t.heading += base;
        append(model.headings, read.headings, 0);
        append(model.tables, read.tables, 0);
        append(model.links, read.links, 0);
        for (; next_ < to; ++next_)
            offset_ += children_[next_].length();
    }
    // Until here the part has only the setup files' tags and properties, as it began from an empty
    // tree.
    model.fileTags = file_.fileTags;
    model.fileProperties = file_.fileProperties;
    first_ += static_cast<std::int64_t>(model.headings.size());
    return part;
}

} // namespace quivane
