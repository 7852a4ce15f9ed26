#include "OrgCore/Semantic/DocumentModel.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <unordered_map>

#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ModelText;

namespace {

// One node whose child nodes are still to be visited, with the state of its
// walk: the current heading and the run of affiliated keywords directly
// before the next child. The walk keeps these on an explicit stack, so no
// nesting of the input can exhaust the call stack.
struct Frame {
    const GreenNode* node;
    GreenNode::Iterator next;
    GreenNode::Iterator end;
    std::int64_t childOffset;
    std::optional<std::int64_t> heading;
    std::vector<std::pair<const GreenNode*, std::int64_t>> run;
    std::optional<std::int64_t> previousEnd;
    // The frame of the section whose heading it made: once it ends, nothing
    // more is added to the heading.
    bool closesHeading = false;

    Frame(const GreenNode& n, std::int64_t offset, std::optional<std::int64_t> heading)
        : node(&n), next(n.children().begin()), end(n.children().end()), childOffset(offset), heading(heading) {}
};

// The lists a heading was given one element at a time grew by doubling, and a
// model is kept as long as its document: each keeps only what it holds once
// its section has been read.
void fitLists(HeadingInfo& h) { h.fit(); }

// Replaces the elements [a, b) of `v` by `part`, moving the elements in place
// when the counts agree. `after` adjusts each element that follows.
template <typename T, typename Adjust>
void splice(std::vector<T>& v, std::size_t a, std::size_t b, std::vector<T>&& part, Adjust&& after) {
    const std::size_t replaced = b - a;
    if (part.size() == replaced) {
        std::move(part.begin(), part.end(), v.begin() + static_cast<std::ptrdiff_t>(a));
    } else {
        // A list that must grow grows by half, not double: a model is kept
        // as long as its document, and the room is seldom used.
        const std::size_t needed = v.size() - replaced + part.size();
        if (needed > v.capacity()) v.reserve(std::max(needed, v.capacity() + v.capacity() / 2));
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b));
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(a), std::make_move_iterator(part.begin()),
                 std::make_move_iterator(part.end()));
    }
    for (std::size_t k = a + part.size(); k < v.size(); ++k) after(v[k]);
}

// The first element whose range starts at or after an offset (the lists are
// in text order).
template <typename T, typename Start>
std::size_t firstFrom(const std::vector<T>& v, std::int64_t offset, Start&& start) {
    return static_cast<std::size_t>(
        std::partition_point(v.begin(), v.end(), [&](const T& x) { return start(x) < offset; }) - v.begin());
}

template <typename Range>
void shiftRange(Range& r, std::int64_t by) {
    r = Range(r.start + by, r.end + by);
}

template <typename Index>
void shiftHeading(std::optional<Index>& h, std::int64_t by) {
    if (h) *h = static_cast<Index>(*h + by);
}

void shiftHeading(CompactIndex& h, std::int64_t by) {
    if (h) *h = static_cast<std::int32_t>(*h + by);
}

// How many of the last distinct header argument maps a block is compared
// with: neighbouring blocks, under the same headings and in the same
// language, are the ones alike.
constexpr std::size_t recentMaps = 8;

// Moves the heading indices in blocks' header arguments by one amount;
// blocks that shared a map share the moved one (of the last few maps met).
class SourceShift {
  public:
    explicit SourceShift(std::int64_t by) : by_(by) {}
    void operator()(SrcBlockInfo& block) {
        if (by_ == 0 || !block.headerArguments.fromHeadings()) return;
        const auto met = std::find_if(moved_.rbegin(), moved_.rend(), [&](const auto& pair) {
            return block.headerArguments.sharesWith(pair.first);
        });
        if (met != moved_.rend()) {
            block.headerArguments = met->second;
            return;
        }
        if (moved_.size() == recentMaps) moved_.erase(moved_.begin());
        moved_.emplace_back(block.headerArguments, block.headerArguments.headingsMovedBy(by_));
        block.headerArguments = moved_.back().second;
    }

  private:
    std::int64_t by_;
    std::vector<std::pair<HeaderArgumentMap, HeaderArgumentMap>> moved_;
};

// Blocks whose header arguments came out the same share one map, each
// compared with the last few distinct maps only. Each block is shared as it
// is made: a file of a hundred thousand blocks held every block's own map
// until the last was read, tens of megabytes let go all at once at the
// height of opening it.
class HeaderArgumentSharing {
  public:
    void operator()(SrcBlockInfo& block) {
        if (std::any_of(seen_.rbegin(), seen_.rend(),
                        [&](const HeaderArgumentMap& map) { return block.headerArguments.share(map); }))
            return;
        if (seen_.size() == recentMaps) seen_.erase(seen_.begin());
        seen_.push_back(block.headerArguments);
    }

  private:
    std::vector<HeaderArgumentMap> seen_;
};

// A FILETAGS or PROPERTY keyword's value, in the file's tags or properties.
void fileKeyword(std::u16string_view key, std::u16string_view value, std::vector<std::u16string>& fileTags,
                 std::vector<Property>& fileProperties) {
    if (key == u"FILETAGS") {
        for (auto tag : splitWhere(value, [](char16_t u) { return u == u':' || isWhiteSpaceCharacter(u); }))
            fileTags.emplace_back(tag);
    } else if (key == u"PROPERTY") {
        if (value.empty()) return;
        std::size_t split = 0;
        while (split < value.size() && !isWhiteSpaceCharacter(value[split])) ++split;
        auto name = value.substr(0, split);
        bool additive = false;
        if (!name.empty() && name.back() == u'+') {
            name.remove_suffix(1);
            additive = true;
        }
        fileProperties.emplace_back(CompactText(name),
                                    split < value.size() ? CompactText(value.substr(split + 1)) : CompactText(),
                                    additive);
    }
}

// How many headings the walk will make of the root's children: the sections
// with a heading line, nested in one another. Read first so that the list is
// made at its size once; grown by doubling and then cut to size, it held the
// doubled array and its copy at once, about twice the list, at the peak of
// opening a large file. Sections anywhere else (none the parser makes) are
// not counted and only make the list grow.
std::size_t headingCount(const GreenNode& root) {
    std::size_t count = 0;
    std::vector<const GreenNode*> sections;
    for (const auto c : root.children())
        if (c.isNode() && c.kind == SyntaxKind::section) sections.push_back(c.node);
    while (!sections.empty()) {
        const GreenNode* section = sections.back();
        sections.pop_back();
        bool headed = false;
        for (const auto c : section->children()) {
            if (!c.isNode()) continue;
            if (c.kind == SyntaxKind::heading) headed = true;
            // A section without a heading is passed over with all it holds.
            else if (c.kind == SyntaxKind::section && headed) sections.push_back(c.node);
        }
        if (headed) ++count;
    }
    return count;
}

// The room a new model's heading list is made with: headings typed or
// pasted in are spliced into the list where they fall, and a list with no
// room left moves every heading into a larger one. The room is address
// space only until it is used.
std::size_t withRoomToEdit(std::size_t headings) { return headings + headings / 64 + 16; }

// The whole text of a node is one timestamp or one date range.
std::optional<Timestamp> wholeTimestamp(const GreenNode& node) { return Timestamp::parse(NodeText(node).view()); }

} // namespace

DocumentModel::DocumentModel(const OrgTree& tree, std::optional<SemanticSettings> given)
    : orgSettings(tree.settings()) {
    givenSettings_ = given.has_value();
    if (given) {
        settings = std::move(*given);
    } else {
        settings.tagInheritance = orgSettings.tagInheritance;
        settings.tagsExcludedFromInheritance = orgSettings.tagsExcludedFromInheritance;
        settings.propertyInheritance = orgSettings.propertyInheritance;
    }
    // Setup files come first, so their tags and properties precede the
    // document's own.
    for (const auto& [key, value] : SetupFile::keywords(orgSettings.setupKeywords))
        fileKeyword(key, trimBlanks(value), fileTags, fileProperties);

    std::vector<Pending> pending;
    if (tree.green()) {
        headings.reserve(withRoomToEdit(headingCount(*tree.green())));
        walk(*tree.green(), pending);
    }

    // Blocks are read once every heading and file property is known, so that
    // a file-wide header argument written after a block still applies to it.
    srcBlocks.reserve(pending.size());
    WordShare languages;
    HeaderArgumentSharing sharing;
    for (const auto& block : pending) sharing(srcBlocks.emplace_back(srcBlock(block, languages)));
    // The walk grew the lists by doubling; a model is kept as long as its
    // document, so the room it will not use goes now, once, while the model
    // is made (an update only splices in what changed). The headings were
    // counted first, with room for the headings a person adds: cut to their
    // size, the first heading added moved the whole list into a new one, a
    // few hundred megabytes at once in a file of millions of headings. Their
    // list is cut only when the count fell short.
    if (headings.capacity() > withRoomToEdit(headings.size())) headings.shrink_to_fit();
    tables.shrink_to_fit();
    links.shrink_to_fit();
}

DocumentModel::DocumentModel(Part, const DocumentModel& like)
    : settings(like.settings), orgSettings(like.orgSettings), fileProperties(like.fileProperties),
      givenSettings_(like.givenSettings_) {}

DocumentModel DocumentModel::updated(DocumentModel previous, const OrgTree& previousTree, const OrgTree& tree) {
    const auto fresh = [&] {
        return previous.givenSettings_ ? DocumentModel(tree, previous.settings) : DocumentModel(tree);
    };
    if (!previousTree.green() || !tree.green() || !(previous.orgSettings == tree.settings())) return fresh();
    const GreenNode& before = *previousTree.green();
    const GreenNode& after = *tree.green();
    if (&before == &after) return previous;

    const std::vector<Stretch> stretches = changedStretches(before, after);

    // What the changed sections held before and hold now, one part for each
    // stretch of them.
    DocumentModel gone(Part{}, previous);
    gone.fileProperties.clear();
    std::vector<Pending> ignored;
    std::vector<DocumentModel> parts;
    parts.reserve(stretches.size());
    std::vector<std::u16string> newTags;
    std::vector<Property> newProperties;
    for (const Stretch& s : stretches) {
        const std::size_t goneLinks = gone.links.size();
        gone.walkChildren(before, s.aFrom, s.aTo, s.oldStart, ignored);
        parts.push_back(DocumentModel(Part{}, previous));
        DocumentModel& part = parts.back();
        part.fileProperties.clear();
        std::vector<Pending> pending;
        part.walkChildren(after, s.bFrom, s.bTo, s.newStart, pending);
        newTags.insert(newTags.end(), part.fileTags.begin(), part.fileTags.end());
        newProperties.insert(newProperties.end(), part.fileProperties.begin(), part.fileProperties.end());
        // Links outside every heading belong to the zeroth section, the
        // root's first child; any other place that made one is read whole.
        if (s.aFrom != 0 && (!part.links.empty() || gone.links.size() != goneLinks)) return fresh();
        part.fileProperties = previous.fileProperties;
        part.srcBlocks.reserve(pending.size());
        WordShare languages;
        HeaderArgumentSharing sharing;
        for (const auto& block : pending) sharing(part.srcBlocks.emplace_back(part.srcBlock(block, languages)));
    }
    // The file's tags and properties are gathered from the whole text in
    // order; the same contributions in the same places leave them as they are.
    if (gone.fileTags != newTags || gone.fileProperties != newProperties) return fresh();

    // From the first stretch to the last, everything before the stretch is in
    // the new tree's offsets and indices already, and everything from it on
    // is moved by the stretches before it: the stretch's old values start
    // where its new ones do.
    for (std::size_t n = 0; n < stretches.size(); ++n) {
        const Stretch& s = stretches[n];
        DocumentModel& part = parts[n];
        const std::int64_t start = s.newStart, oldEnd = s.newStart + (s.oldEnd - s.oldStart);
        const std::int64_t delta = (s.newEnd - s.newStart) - (s.oldEnd - s.oldStart);

        // Everything from the changed sections on lies in text order, so each
        // list's changed stretch is found by the offsets of its elements.
        const auto headingStart = [](const HeadingInfo& h) { return h.headingRange.start; };
        const std::size_t ha = firstFrom(previous.headings, start, headingStart);
        const std::size_t hb = firstFrom(previous.headings, oldEnd, headingStart);
        const auto base = static_cast<std::int64_t>(ha);
        const std::int64_t moved =
            static_cast<std::int64_t>(part.headings.size()) - static_cast<std::int64_t>(hb - ha);

        for (auto& h : part.headings) shiftHeading(h.parent, base);
        splice(previous.headings, ha, hb, std::move(part.headings), [&](HeadingInfo& h) {
            h.shift(delta);
            shiftHeading(h.parent, moved);
        });

        const auto rangeStart = [](const auto& x) { return x.range.start; };
        for (auto& t : part.tables) shiftHeading(t.heading, base);
        splice(previous.tables, firstFrom(previous.tables, start, rangeStart),
               firstFrom(previous.tables, oldEnd, rangeStart), std::move(part.tables), [&](TableModel& t) {
                   shiftRange(t.range, delta);
                   shiftHeading(t.heading, moved);
               });

        SourceShift toBase(base), byMoved(moved);
        for (auto& b : part.srcBlocks) {
            shiftHeading(b.heading, base);
            toBase(b);
        }
        splice(previous.srcBlocks, firstFrom(previous.srcBlocks, start, rangeStart),
               firstFrom(previous.srcBlocks, oldEnd, rangeStart), std::move(part.srcBlocks),
               [&](SrcBlockInfo& b) {
                   shiftRange(b.range, delta);
                   shiftHeading(b.heading, moved);
                   byMoved(b);
               });

        if (s.aFrom == 0) previous.links = std::move(part.links);
    }
    return previous;
}

std::vector<DocumentModel::Stretch> DocumentModel::changedStretches(const GreenNode& before, const GreenNode& after) {
    // The children both trees share at their start and at their end are
    // found without a walk through the groups of sections both share.
    const auto shared = GreenNode::sharedEnds(before, after);
    const std::size_t k = shared.frontCount;
    const std::size_t aTo = before.childCount() - shared.backCount, bTo = after.childCount() - shared.backCount;
    const std::int64_t oldEnd = before.length() - shared.back, newEnd = after.length() - shared.back;
    std::vector<Stretch> out;
    const auto located = [](const GreenNode& n, std::size_t index) {
        const auto at = n.locate(index);
        return at ? at->at : n.children().end();
    };

    // Between them, edits at both ends of the file (or at several places)
    // leave runs of sections that are still the same nodes: they are matched
    // by identity, in order, so that only the sections between them are read
    // again. The first match in the earlier tree that keeps the order is
    // taken; a section moved far is read again, never wrongly kept.
    std::unordered_map<const GreenNode*, std::pair<std::size_t, std::int64_t>> earlier;
    earlier.reserve(aTo > k ? aTo - k : 0);
    {
        std::int64_t offset = shared.front;
        std::size_t index = k;
        for (auto it = located(before, k), end = located(before, aTo); it != end; ++it, ++index) {
            const auto c = *it;
            if (c.isNode()) earlier.try_emplace(c.node, index, offset);
            offset += c.length;
        }
    }
    Stretch open{k, k, k, k, shared.front, shared.front, shared.front, shared.front};
    std::int64_t offset = shared.front;
    std::size_t index = k;
    for (auto it = located(after, k), end = located(after, bTo); it != end; ++it, ++index) {
        const auto c = *it;
        const std::int64_t at = offset;
        offset += c.length;
        if (!c.isNode()) continue;
        const auto match = earlier.find(c.node);
        if (match == earlier.end() || match->second.first < open.aFrom) continue;
        open.aTo = match->second.first;
        open.oldEnd = match->second.second;
        open.bTo = index;
        open.newEnd = at;
        if (open.aTo > open.aFrom || open.bTo > open.bFrom) out.push_back(open);
        const std::int64_t length = c.length;
        open = Stretch{open.aTo + 1, open.aTo + 1, index + 1, index + 1, open.oldEnd + length, open.oldEnd + length,
                       at + length, at + length};
    }
    open.aTo = aTo;
    open.bTo = bTo;
    open.oldEnd = oldEnd;
    open.newEnd = newEnd;
    if (open.aTo > open.aFrom || open.bTo > open.bFrom) out.push_back(open);
    return out;
}

void DocumentModel::walkChildren(const GreenNode& root, std::size_t from, std::size_t to, std::int64_t offset,
                                 std::vector<Pending>& pending) {
    std::vector<Frame> stack;
    stack.emplace_back(root, offset, std::nullopt);
    WordShare words;
    TextShare keys;
    TextShare tags;
    ListShare<CompactText> tagLists;
    TextWithin texts;
    {
        // The children from `from` to `to`, found by passing whole groups.
        Frame& f = stack.back();
        const auto first = root.locate(from), last = root.locate(to);
        f.next = first ? first->at : root.children().end();
        f.end = last ? last->at : root.children().end();
    }
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.end) {
            if (f.closesHeading && f.heading) fitLists(headings[static_cast<std::size_t>(*f.heading)]);
            stack.pop_back();
            continue;
        }
        const auto c = *f.next;
        ++f.next;
        const std::int64_t offset = f.childOffset;
        f.childOffset += c.length;
        if (!c.isNode()) continue;

        // A token between two nodes (a blank line) breaks the run.
        if (f.previousEnd && *f.previousEnd != offset) f.run.clear();
        f.previousEnd = offset + c.length;

        const GreenNode& node = *c.node;
        const auto heading = f.heading;
        bool descend = false;
        std::optional<std::int64_t> newSection;
        switch (c.kind) {
        case SyntaxKind::section: {
            const auto before = static_cast<std::int64_t>(headings.size());
            section(node, offset, heading, words, tags, tagLists, texts);
            if (static_cast<std::int64_t>(headings.size()) > before) newSection = before;
            break;
        }
        case SyntaxKind::heading:
        case SyntaxKind::affiliatedKeyword: break;
        case SyntaxKind::planning:
            if (heading) planning(node, offset, *heading);
            break;
        case SyntaxKind::propertyDrawer: {
            for (const auto p : node.children()) {
                if (!p.isNode() || p.kind != SyntaxKind::nodeProperty) continue;
                const NodeText line(*p.node);
                auto property = Property::fromLine(line.view(), keys);
                if (!property) continue;
                if (heading) {
                    // A heading's value in a file just opened points into its
                    // text, as the titles do: it is the line's text as written.
                    const std::size_t at = line.view().rfind(property->value.view());
                    if (!property->value.empty() && at != std::u16string_view::npos)
                        property->value = texts(p.node->sourceHolder(), line.view().substr(at, property->value.size()));
                    headings[static_cast<std::size_t>(*heading)].editProperties().push_back(std::move(*property));
                } else {
                    fileProperties.push_back(std::move(*property));
                }
            }
            break;
        }
        case SyntaxKind::clock:
            if (heading)
                if (auto k = clock(node)) headings[static_cast<std::size_t>(*heading)].editClocks().push_back(std::move(*k));
            break;
        case SyntaxKind::table:
            tables.emplace_back(node, offset, heading);
            descend = true;
            break;
        case SyntaxKind::block:
            if (isSrcBlock(node)) pending.push_back(Pending{&node, offset, heading, f.run});
            break;
        case SyntaxKind::keyword: keyword(node); break;
        case SyntaxKind::link: link(node, offset, heading); break;
        case SyntaxKind::timestamp:
            if (heading)
                if (auto stamp = wholeTimestamp(node))
                    headings[static_cast<std::size_t>(*heading)].editTimestamps().push_back(std::move(*stamp));
            break;
        default: descend = true; break;
        }

        if (c.kind == SyntaxKind::affiliatedKeyword)
            f.run.emplace_back(&node, offset);
        else
            f.run.clear();

        // `f` is not used below: pushing may move the frames.
        if (descend) {
            stack.emplace_back(node, offset, heading);
        } else if (newSection) {
            // The section first, then its title on top, so that the title's
            // links and timestamps come before those of the body.
            stack.emplace_back(node, offset, newSection).closesHeading = true;
            std::int64_t at = offset;
            for (const auto h : node.children()) {
                if (h.isNode() && h.kind == SyntaxKind::heading) {
                    std::int64_t t = at;
                    for (const auto part : h.node->children()) {
                        if (part.isNode() && part.kind == SyntaxKind::title) {
                            stack.emplace_back(*part.node, t, newSection);
                            break;
                        }
                        t += part.length;
                    }
                    break;
                }
                at += h.length;
            }
        }
    }
}

void DocumentModel::section(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> parent,
                            WordShare& words, TextShare& tags, ListShare<CompactText>& tagLists,
                            TextWithin& titles) {
    const GreenNode* headingNode = nullptr;
    std::int64_t headingOffset = offset;
    for (const auto c : node.children()) {
        if (c.isNode() && c.kind == SyntaxKind::heading) {
            headingNode = c.node;
            break;
        }
        headingOffset += c.length;
    }
    // A section without a heading is passed over with all it contains.
    if (!headingNode) return;

    HeadingInfo info;
    info.headingRange = {headingOffset, headingOffset + headingNode->length()};
    info.setSectionEnd(offset + node.length());
    if (parent) info.parent = static_cast<std::int32_t>(*parent);
    bool haveTodo = false, haveStars = false, havePriority = false, haveTags = false, haveTitle = false;
    for (const auto c : headingNode->children()) {
        switch (c.kind) {
        case SyntaxKind::todoKeyword:
            if (!c.isNode() && !haveTodo) {
                haveTodo = true;
                info.todo = words(c.text);
            }
            break;
        case SyntaxKind::stars:
            if (!c.isNode() && !haveStars) {
                haveStars = true;
                // The token holds asterisks only, one character each.
                info.level = static_cast<std::int32_t>(c.text.size());
            }
            break;
        case SyntaxKind::priority:
            // "[#A]" gives "A".
            if (!c.isNode() && !havePriority) {
                havePriority = true;
                if (c.text.size() >= 3) info.setPriority(words(c.text.substr(2, c.text.size() - 3)));
            }
            break;
        case SyntaxKind::tags:
            if (!c.isNode() && !haveTags) {
                haveTags = true;
                for (auto tag : splitWhere(c.text, [](char16_t u) { return u == u':'; }))
                    tagLists.gathered().push_back(tags(tag));
                info.localTags = tagLists.take();
            }
            break;
        case SyntaxKind::title:
            if (c.isNode() && !haveTitle) {
                haveTitle = true;
                info.title = titles(c.node->sourceHolder(), NodeText(*c.node).view());
            }
            break;
        default: break;
        }
    }
    info.isDone = info.todo && orgSettings.isDone(*info.todo);
    headings.push_back(std::move(info));
}

void DocumentModel::planning(const GreenNode& node, std::int64_t offset, std::int64_t heading) {
    bool anyNode = false;
    for (const auto c : node.children())
        if (c.isNode()) anyNode = true;
    if (!anyNode) return;
    const auto text = node.text();
    auto& info = headings[static_cast<std::size_t>(heading)];
    std::int64_t at = offset;
    for (const auto c : node.children()) {
        const std::int64_t childOffset = at;
        at += c.length;
        if (!c.isNode() || c.kind != SyntaxKind::timestamp) continue;
        auto stamp = wholeTimestamp(*c.node);
        if (!stamp) continue;
        const auto before = trimBlanks(std::u16string_view(text).substr(0, static_cast<std::size_t>(childOffset - offset)));
        if (endsWith(before, u"SCHEDULED:"))
            info.setScheduled(std::move(stamp));
        else if (endsWith(before, u"DEADLINE:"))
            info.setDeadline(std::move(stamp));
        else if (endsWith(before, u"CLOSED:"))
            info.setClosed(std::move(stamp));
    }
}

std::optional<Clock> DocumentModel::clock(const GreenNode& node) {
    const GreenNode* first = nullptr;
    for (const auto c : node.children()) {
        if (c.isNode() && c.kind == SyntaxKind::timestamp) {
            first = c.node;
            break;
        }
    }
    if (!first) return std::nullopt;
    const auto stamp = wholeTimestamp(*first);
    if (!stamp) return std::nullopt;

    Clock clock;
    clock.start = stamp->start;
    clock.end = stamp->end;
    const auto text = node.text();
    const auto arrow = text.find(u"=>");
    if (arrow == std::u16string::npos) return clock;
    const auto pieces = splitWhere(trimWhiteSpace(std::u16string_view(text).substr(arrow + 2)),
                                   [](char16_t u) { return u == u':'; });
    if (pieces.size() != 2) return clock;
    const auto hours = parseInt64(pieces[0]);
    const auto minutes = parseInt64(pieces[1]);
    // A duration whose seconds do not fit in 64 bits is unreadable, like any
    // other bad one, so that whoever sums or converts durations cannot overflow
    // on a single line.
    std::int64_t total = 0, seconds = 0;
    if (hours && minutes && !__builtin_mul_overflow(*hours, 60, &total) &&
        !__builtin_add_overflow(total, *minutes, &total) && !__builtin_mul_overflow(total, 60, &seconds))
        clock.minutes = total;
    return clock;
}

void DocumentModel::keyword(const GreenNode& node) {
    readFileKeyword(NodeText(node).view(), fileTags, fileProperties);
}

void DocumentModel::readFileKeyword(std::u16string_view line, std::vector<std::u16string>& fileTags,
                                    std::vector<Property>& fileProperties) {
    const auto text = trimWhiteSpace(line);
    const auto colon = text.find(u':');
    if (colon == std::u16string_view::npos) return;
    // The two characters of "#+" are skipped by position.
    const auto keyStart = afterCharacters(text, 2);
    if (keyStart > colon) return;
    fileKeyword(toUpperFull(text.substr(keyStart, colon - keyStart)), trimBlanks(text.substr(colon + 1)), fileTags,
                fileProperties);
}

void DocumentModel::link(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> heading) {
    auto target = SyntaxNode(GreenNodePtr(&node), offset).linkPath();
    if (!target) {
        auto text = node.text();
        if (text.size() >= 2 && text.front() == u'<' && text.back() == u'>') text = text.substr(1, text.size() - 2);
        target = std::move(text);
    }
    if (heading) {
        headings[static_cast<std::size_t>(*heading)].editLinks().emplace_back(*target);
    } else {
        links.push_back(std::move(*target));
    }
}

bool DocumentModel::isSrcBlock(const SyntaxNode& block) { return isSrcBlock(*block.green()); }

bool DocumentModel::isSrcBlock(const GreenNode& block) {
    // Only the start of the first line is read, not the whole block.
    std::u16string start;
    for (const auto c : block.children()) {
        if (c.isNode())
            start += c.node->text();
        else
            start += c.text;
        std::size_t i = 0;
        while (i < start.size() && (start[i] == u' ' || start[i] == u'\t')) ++i;
        if (start.size() - i >= std::u16string_view(u"#+begin_src").size()) break;
    }
    return opensSrcBlock(start);
}

bool DocumentModel::opensSrcBlock(std::u16string_view first) {
    static constexpr std::u16string_view opener = u"#+begin_src";
    // Spaces and tabs are skipped by unit.
    std::size_t i = 0;
    while (i < first.size() && (first[i] == u' ' || first[i] == u'\t')) ++i;
    if (first.size() - i < opener.size()) return false;
    // Lower-casing can only turn ASCII letters into the opener's letters
    // (the Kelvin and Angstrom signs map to other letters), so an ASCII
    // comparison without case is exact.
    for (std::size_t k = 0; k < opener.size(); ++k) {
        char16_t u = first[i + k];
        if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u + 32);
        if (u != opener[k]) return false;
    }
    return true;
}

// Inheritance queries.

const TextSet& DocumentModel::alwaysInherited() {
    static const TextSet keys{u"CATEGORY", u"ARCHIVE", u"COLUMNS", u"LOGGING"};
    return keys;
}

const TextSet& DocumentModel::neverInherited() {
    static const TextSet keys{u"ID", u"CUSTOM_ID"};
    return keys;
}

bool DocumentModel::inherits(std::u16string_view key) const {
    const auto upper = toUpperFull(key);
    if (neverInherited().count(upper)) return false;
    if (alwaysInherited().count(upper) || startsWith(upper, u"HEADER-ARGS")) return true;
    using Kind = SemanticSettings::PropertyInheritance::Kind;
    switch (settings.propertyInheritance.kind) {
    case Kind::none: return false;
    case Kind::all: return true;
    case Kind::only: return settings.propertyInheritance.names.count(upper) != 0;
    }
    return false;
}

std::vector<std::int64_t> DocumentModel::ancestors(std::int64_t heading) const {
    std::vector<std::int64_t> out;
    if (!validHeading(heading)) return out;
    auto current = heading;
    // Parents always come before their children; a parent that does not
    // (a hand-made model) ends the chain instead of looping.
    while (const auto parent = headings[static_cast<std::size_t>(current)].parent) {
        if (*parent < 0 || *parent >= current) break;
        out.push_back(*parent);
        current = *parent;
    }
    return {out.rbegin(), out.rend()};
}

std::vector<std::u16string> DocumentModel::outlinePath(std::int64_t heading) const {
    std::vector<std::u16string> out;
    if (!validHeading(heading)) return out;
    for (const auto a : ancestors(heading)) out.push_back(headings[static_cast<std::size_t>(a)].title.str());
    out.push_back(headings[static_cast<std::size_t>(heading)].title.str());
    return out;
}

std::optional<Resolved<std::u16string>> DocumentModel::property(std::u16string_view key,
                                                                std::optional<std::int64_t> heading) const {
    const auto wanted = toUpperFull(key);
    std::vector<std::pair<std::span<const Property>, ValueSource>> layers;
    if (!heading) {
        layers.emplace_back(fileProperties, ValueSource::file());
    } else {
        if (!validHeading(*heading)) return std::nullopt;
        if (inherits(key)) {
            layers.emplace_back(fileProperties, ValueSource::file());
            for (const auto a : ancestors(*heading))
                layers.emplace_back(headings[static_cast<std::size_t>(a)].properties(), ValueSource::heading(a));
        }
        layers.emplace_back(headings[static_cast<std::size_t>(*heading)].properties(), ValueSource::heading(*heading));
    }
    std::optional<Resolved<std::u16string>> found;
    for (const auto& [properties, source] : layers) {
        for (const auto& p : properties) {
            if (toUpperFull(p.key) != wanted) continue;
            if (p.additive && found) {
                found->value += u' ';
                found->value += p.value;
                found->source = source;
            } else {
                found.emplace(p.value, source);
            }
        }
    }
    return found;
}

std::vector<Resolved<std::u16string>> DocumentModel::tags(std::int64_t heading) const {
    std::vector<Resolved<std::u16string>> out;
    if (!validHeading(heading)) return out;
    const auto& own = headings[static_cast<std::size_t>(heading)].localTags;
    const auto contains = [](const auto& list, std::u16string_view tag) {
        for (const auto& r : list)
            if (r.value == tag) return true;
        return false;
    };
    const auto isOwn = [&](std::u16string_view tag) {
        for (const auto& t : own)
            if (t == tag) return true;
        return false;
    };
    if (settings.tagInheritance.kind != SemanticSettings::TagInheritance::Kind::none) {
        const auto take = [&](const auto& layer, ValueSource source) {
            for (const auto& tag : layer)
                if (!isOwn(tag) && !contains(out, tag) && settings.inheritsTag(tag)) out.emplace_back(tag, source);
        };
        take(fileTags, ValueSource::file());
        for (const auto a : ancestors(heading))
            take(headings[static_cast<std::size_t>(a)].localTags, ValueSource::heading(a));
    }
    std::vector<Resolved<std::u16string>> local;
    for (const auto& tag : own)
        if (!contains(local, tag)) local.emplace_back(tag, ValueSource::heading(heading));
    out.insert(out.end(), local.begin(), local.end());
    return out;
}

} // namespace quivane
