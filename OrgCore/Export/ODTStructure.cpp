/*
 * Walks a parsed Org document to gather the headings, targets, names and captioned elements that
 * references point at, then numbers them. collect(tree) drives it: the node walk fills the lists,
 * handing sections to collectSection, and a second pass, which needs the complete lists, gives
 * headings and labels their numbers and bookmarks. Drawers and greater blocks are parsed again as
 * small documents, so base and depth carry their position and nesting, and a key is a node's start
 * plus base. One counter, references, feeds bookmark for targets, headings and labels alike, so
 * the order of these steps decides the identifiers.
 */
#include <algorithm>
#include <cstdio>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;

// The multiplier is odd, so multiplying modulo 2^28 maps different n below 2^28 to different
// values, and no two bookmarks in that range collide. The seven hex digits cover exactly 28 bits:
// n = 1 gives "orge3779b1", n = 2 gives "orgc6ef362".
std::u16string ODTRenderer::bookmark(std::int64_t n) {
    const auto value =
        static_cast<std::uint64_t>((static_cast<std::uint64_t>(n) * 0x0E3779B1ull) % (1ull << 28));
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out = u"org";
    for (int shift = 24; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
    return out;
}

namespace {
// The type comes back in lower case, and empty when the text does not open with a begin line.
std::u16string blockTypeOf(std::u16string_view text) {
    static const Regex type(u"^[ \\t]*#\\+(?i:begin)_(\\S+)");
    const auto m = type.matchAt(text, 0);
    return m ? toLowerFull(m->group(text, 1)) : u"";
}

// The contents of a greater block: the lines between its begin and end lines.
std::optional<ODTRenderer::Inner> blockContents(std::u16string_view text) {
    // The newline that ends the block leaves an empty last piece, which must go or the end line
    // would count as contents. For "#+begin_quote\nHi\n#+end_quote\n" the contents are "Hi" at
    // offset 14, the 13 units of the first line and its newline.
    auto lines = splitLines(text);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() < 2) return std::nullopt;
    std::vector<std::u16string_view> middle(lines.begin() + 1, lines.end() - 1);
    return ODTRenderer::Inner{join(middle, u"\n"), static_cast<std::int64_t>(lines[0].size()) + 1};
}
} // namespace

// Nothing is returned when the contents are to be left out, while an element without lines between
// its first and last gives an empty text. The drawers setting has three states: false withholds
// drawers altogether, unset withholds just the LOGBOOK drawer, and true lets them through. Dynamic
// blocks are not subject to it.
std::optional<ODTRenderer::Inner> ODTRenderer::inner(const SyntaxNode& node) const {
    const auto text = node.text();
    auto lines = splitLines(text);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return std::nullopt;
    if (node.kind() == SyntaxKind::drawer) {
        if (drawers == false) return std::nullopt;
        if (!drawers) {
            auto first = asciiUpper(trimSpacesTabs(lines[0]));
            // trimSpacesTabs leaves a carriage return in place, so with CRLF line ends the name
            // would not match without this.
            if (first.ends_with(u'\r')) first.pop_back();
            if (first == u":LOGBOOK:") return std::nullopt;
        }
    }
    std::vector<std::u16string_view> middle;
    if (lines.size() > 2) middle.assign(lines.begin() + 1, lines.end() - 1);
    return Inner{join(middle, u"\n"), static_cast<std::int64_t>(lines[0].size()) + 1};
}

// The heading itself is asked first, then its ancestors from the nearest outwards, and the first
// one with the property decides. A "nil" on a heading therefore overrides a "t" on its parent.
// Within one heading the last such property wins.
std::optional<std::u16string> ODTRenderer::unnumberedValue(const Heading& heading) const {
    std::vector<std::int64_t> keys{heading.key};
    keys.insert(keys.end(), heading.ancestors.rbegin(), heading.ancestors.rend());
    for (const auto key : keys) {
        const auto h = headings.find(key);
        if (h == headings.end() || !h->second.info) continue;
        const auto& properties = h->second.info->properties();
        for (auto it = properties.rbegin(); it != properties.rend(); ++it)
            if (asciiUpper(it->key) == u"UNNUMBERED") return std::u16string(trimSpacesTabs(it->value));
    }
    return std::nullopt;
}

namespace {
// Whether the text holds a run of fifteen asterisks, as every inline task's
// line begins with. Any such run covers a position that is 14 modulo 15, so
// only those are looked at first.
bool holdsInlineTaskStars(std::u16string_view text) {
    constexpr std::size_t run = 15;
    for (std::size_t i = run - 1; i < text.size(); i += run) {
        if (text[i] != u'*') continue;
        std::size_t from = i, to = i + 1;
        // The run is widened to both sides of i, stopping once fifteen are counted. With stars at
        // 20 to 34, position 14 misses and position 29 hits; from falls to 20 and to rises to 35,
        // which makes 15.
        while (from > 0 && text[from - 1] == u'*' && i - from < run)
            --from;
        while (to < text.size() && text[to] == u'*' && to - from < run)
            ++to;
        if (to - from >= run) return true;
    }
    return false;
}
} // namespace

// The binary search needs the model's headings in ascending order of start. Only an exact start
// matches, and start is an offset in the tree, without base.
const HeadingInfo* ODTRenderer::HeadingFacts::find(std::int64_t start) const {
    const auto at =
        std::lower_bound(model.begin(), model.end(), start,
                         [](const HeadingInfo& h, std::int64_t s) { return h.headingRange.start < s; });
    return at != model.end() && at->headingRange.start == start ? &*at : nullptr;
}

void ODTRenderer::collect(const OrgTree& tree) {
    // The facts are set up once and kept for later calls. The document model is built only when
    // the text may hold inline tasks; otherwise collectSection reads the few facts from the tree
    // as it goes.
    if (!facts_) {
        facts_ = std::make_shared<HeadingFacts>();
        if (holdsInlineTaskStars(preparedText_ ? *preparedText_ : std::u16string_view(tree.root().text()))) {
            facts_->fromModel = true;
            facts_->model = std::move(DocumentModel(tree).headings);
        }
    }
    collect(*tree.root().green(), 0, {}, facts_.get());

    // Levels are counted from the shallowest exported heading: with levels 2 and 3 the relative
    // levels are 1 and 2.
    std::int64_t minimum = 1;
    if (!headings.empty()) {
        minimum = std::numeric_limits<std::int64_t>::max();
        for (const auto& [key, h] : headings)
            minimum = std::min(minimum, h.level);
    }
    std::vector<std::int64_t> counters;
    for (const auto key : headingOrder) {
        auto& h = headings[key];
        h.relative = h.level - minimum + 1;
        h.lowLevel = options.headlineLevels < h.relative;
        h.reference = bookmark(++references);
        h.unnumbered = unnumberedValue(h);
        const auto& unnumbered = h.unnumbered;
        const bool isUnnumbered = unnumbered && *unnumbered != u"nil";
        // Headings that are too deep or unnumbered leave the counters alone. Growing the list
        // fills skipped levels with 0, so a relative level 3 straight after the first level 1
        // becomes 1.0.1; a level 2 after that clears the deeper counter and becomes 1.1.
        if (numbered && h.relative <= *numbered && !isUnnumbered) {
            const auto r = static_cast<std::size_t>(h.relative);
            if (counters.size() < r) counters.resize(r, 0);
            ++counters[r - 1];
            std::fill(counters.begin() + static_cast<std::ptrdiff_t>(r), counters.end(), 0);
            h.number = std::vector<std::int64_t>(counters.begin(),
                                                 counters.begin() + static_cast<std::ptrdiff_t>(r));
        }
    }

    for (std::size_t i = 0; i < enumerables.size(); ++i) {
        const auto& e = enumerables[i];
        std::optional<std::int64_t> chapter;
        // The chapter is the nearest numbered ancestor at relative level 1 or 2, so a figure under
        // 1.3.1 is counted within 1.3.
        for (auto it = e.ancestors.rbegin(); it != e.ancestors.rend(); ++it) {
            const auto h = headings.find(*it);
            if (h != headings.end() && h->second.relative <= 2 && h->second.number) {
                chapter = *it;
                break;
            }
        }
        std::int64_t n = 0;
        // Counts the elements of the same category up to and including this one, within the
        // chapter and its subsections if there is one. The second figure under 1.2 gets "1.2.2";
        // without a chapter the count runs over the whole list.
        for (std::size_t j = 0; j <= i; ++j) {
            if (enumerables[j].category != e.category) continue;
            if (chapter && std::find(enumerables[j].ancestors.begin(), enumerables[j].ancestors.end(),
                                     *chapter) == enumerables[j].ancestors.end())
                continue;
            ++n;
        }
        std::u16string sequence;
        if (chapter) {
            for (const auto c : *headings[*chapter].number)
                sequence += decimal(c) + u".";
        }
        sequence += decimal(n);
        // Only an element with a NAME uses up a bookmark; one with just a caption gets a number
        // but no reference.
        std::optional<std::u16string> reference;
        if (std::any_of(names.begin(), names.end(), [&](const Name& name) { return name.key == e.key; }))
            reference = bookmark(++references);
        const std::u16string variable = e.category == u"Figure" ? u"Illustration" : e.category;
        labels[e.key] = Label{e.category, variable, sequence, reference};
    }
}

namespace {
// The words of a target ("<<words>>") or radio target ("<<<words>>>") in
// upper case, as links name them.
std::vector<std::u16string> targetWords(const GreenNode& target) {
    const auto text = target.text();
    const std::size_t cut = target.kind() == SyntaxKind::target ? 2 : 3;
    // The length check keeps the unsigned subtraction from wrapping when the text is shorter than
    // its brackets; such a target has no words.
    const auto inside = text.size() >= 2 * cut ? std::u16string_view(text).substr(cut, text.size() - 2 * cut)
                                               : std::u16string_view();
    std::vector<std::u16string> upper;
    for (const auto& w : ODTRenderer::words(inside))
        upper.push_back(toUpperFull(w));
    return upper;
}
} // namespace

// Green nodes carry no position, so the offset is summed from the lengths of the children, tokens
// included. Targets are not searched for further targets.
void ODTRenderer::collectTargets(const GreenNode& node, std::int64_t offset) {
    std::int64_t at = offset;
    for (const auto c : node.children()) {
        const auto start = at;
        at += c.length;
        if (!c.isNode()) continue;
        if (c.kind == SyntaxKind::target || c.kind == SyntaxKind::radioTarget) {
            targets.push_back({targetWords(*c.node), start + base, bookmark(++references)});
            continue;
        }
        collectTargets(*c.node, start);
    }
}

void ODTRenderer::collectSection(const GreenNode& section, std::int64_t start,
                                 const std::vector<std::int64_t>& ancestors, HeadingFacts* facts) {
    const GreenNode* h = nullptr;
    std::int64_t headingAt = start;
    for (const auto g : section.children()) {
        if (g.isNode() && g.kind == SyntaxKind::heading) {
            h = g.node;
            break;
        }
        headingAt += g.length;
    }
    if (!h) {
        // The document model passes by a section without a heading
        // with everything in it.
        collect(section, start, ancestors, nullptr);
        return;
    }
    const SyntaxNode headingNode(GreenNodePtr(h), headingAt);
    const auto verdict = HTMLRenderer::sectionExport(headingNode, options, selected);
    // A skipped section leaves before anything is recorded, so its subtree takes no numbers and
    // offers no targets.
    if (verdict == HTMLRenderer::SectionExport::skipped) return;
    Heading heading;
    heading.key = headingAt + base;
    const auto parts = ElementWalk::headlineParts(*h);
    heading.level = parts.stars ? static_cast<std::int64_t>(trimSpacesTabs(*parts.stars).size()) : 1;
    heading.ancestors = ancestors;
    if (facts && facts->fromModel) {
        heading.info = facts->find(headingAt);
    } else if (facts) {
        // What the model reads of a heading: its title, and the
        // property drawer the parser puts after its line and planning.
        auto& info = facts->read.emplace_back();
        info.headingRange = {headingAt, headingAt + h->length()};
        info.setSectionEnd(start + section.length());
        info.level = heading.level;
        if (parts.title) info.title = parts.title->text();
        // Only a drawer that is the first node after the heading and planning counts: the loop
        // ends at the first other node, whatever it is.
        for (const auto g : section.children()) {
            if (!g.isNode()) continue;
            if (g.kind == SyntaxKind::heading || g.kind == SyntaxKind::planning) continue;
            if (g.kind == SyntaxKind::propertyDrawer)
                for (const auto p : g.node->children())
                    if (p.isNode() && p.kind == SyntaxKind::nodeProperty)
                        if (auto property = Property::fromLine(ModelText::NodeText(*p.node).view()))
                            info.editProperties().push_back(std::move(*property));
            break;
        }
        // The pointer goes into facts->read, so it holds only as long as that container keeps its
        // elements in place.
        heading.info = &info;
    }
    heading.node = headingNode;
    const auto headingKey = heading.key;
    headings[headingKey] = std::move(heading);
    headingOrder.push_back(headingKey);
    collectTargets(*h, headingAt);
    // An archived section keeps its heading and the targets in it, but its contents are not
    // walked.
    if (verdict != HTMLRenderer::SectionExport::archived) {
        auto deeper = ancestors;
        deeper.push_back(headingKey);
        collect(section, start, deeper, facts);
    }
}

// The walk reads green nodes with their offsets: a view is made only of
// what is kept or asked about.
void ODTRenderer::collect(const GreenNode& node, std::int64_t offset,
                          const std::vector<std::int64_t>& ancestors, HeadingFacts* facts) {
    std::map<std::u16string, std::u16string> pending;
    std::int64_t at = offset;
    for (const auto c : node.children()) {
        const auto start = at;
        at += c.length;
        if (!c.isNode()) continue;
        const auto kind = c.kind;
        if (kind == SyntaxKind::affiliatedKeyword) {
            const auto text = c.node->text();
            const auto t = trimSpace(text);
            // Keywords wait here for the next element. A repeated keyword keeps its last value,
            // and tokens in between do not detach it.
            if (const auto m = keywordPattern().matchAt(t, 0))
                pending[asciiUpper(m->group(t, 1))] = m->group(t, 2);
            continue;
        }
        const auto affiliations = std::move(pending);
        pending.clear();
        // The absorbed offsets belong to the outermost tree; in nested contents, where offsets
        // start again at 0, they could match by chance.
        if (depth == 0 && absorbed.count(start)) continue;
        const auto key = start + base;
        if (const auto name = affiliations.find(u"NAME"); name != affiliations.end())
            names.push_back({words(name->second), key});
        const bool captioned = affiliations.count(u"CAPTION") || affiliations.count(u"NAME");
        const auto nested = [&](const Inner& contents) {
            if (depth >= HTMLExport::maxNesting) return; // rendering refuses it
            const auto savedBase = base;
            // The nested tree counts from 0, so base moves to where the contents begin. For a
            // quote block with key 100 and a first line of 13 units, base is 114, and a paragraph
            // at 3 gets key 117. Base and depth are put back before the next sibling.
            base = key + contents.offset;
            ++depth;
            const auto tree = OrgParser::parse(contents.text, settings);
            collect(*tree.root().green(), 0, ancestors, nullptr);
            --depth;
            base = savedBase;
        };
        const auto view = [&] { return SyntaxNode(GreenNodePtr(c.node), start); };
        switch (kind) {
        case SyntaxKind::section:
            collectSection(*c.node, start, ancestors, facts);
            break;
        // collectSection has already taken the heading and its targets, so walking it again would
        // register them twice.
        case SyntaxKind::heading:
        case SyntaxKind::footnoteDefinition:
            break;
        case SyntaxKind::drawer:
        case SyntaxKind::dynamicBlock:
            if (const auto contents = inner(view())) nested(*contents);
            break;
        case SyntaxKind::paragraph:
            if (captioned && soleImage(view())) enumerables.push_back({key, u"Figure", ancestors});
            collectTargets(*c.node, start);
            break;
        case SyntaxKind::table:
            if (!withTables) break;
            if (captioned) enumerables.push_back({key, u"Table", ancestors});
            collectTargets(*c.node, start);
            break;
        case SyntaxKind::block: {
            const auto text = c.node->text();
            const auto type = blockTypeOf(text);
            if (type == u"src" && captioned) enumerables.push_back({key, u"Listing", ancestors});
            // The bodies of these blocks are not walked, so names and targets inside them are not
            // recorded. Other types, such as quote, are parsed as nested contents.
            if (type == u"src" || type == u"example" || type == u"export" || type == u"comment" ||
                type == u"verse")
                break;
            if (const auto contents = blockContents(text)) nested(*contents);
            break;
        }
        case SyntaxKind::target:
        case SyntaxKind::radioTarget: {
            targets.push_back({targetWords(*c.node), key, bookmark(++references)});
            break;
        }
        default:
            // Other containers pass ancestors and facts on unchanged, so what lies inside them
            // still belongs to the same headings.
            collect(*c.node, start, ancestors, facts);
            break;
        }
    }
}

} // namespace quivane
