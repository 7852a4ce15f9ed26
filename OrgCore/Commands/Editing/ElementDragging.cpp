/*
 * Moves the element at the caret past its neighbour by swapping two stretches of text in one edit.
 * run asks locate for the units around the caret and works on offsets alone from there. locate
 * goes down to the innermost section, then steps into drawers and greater blocks by parsing their
 * interior as a separate document. Offsets from such a parse start at zero, so a base travels with
 * the container and is added wherever a node's range meets the document's text.
 */
#include "OrgCore/Commands/Editing/ElementDragging.h"

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {
namespace {

bool isBlankUnit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The search begins one unit before the offset, so an offset just after a line feed is its own
// line start: in "ab\ncd", 3 gives 3, while 2, on the line feed itself, gives 0.
std::int64_t lineStartOf(std::u16string_view text, std::int64_t offset) {
    const auto lf = offset > 0 ? text.rfind(u'\n', size_t(offset - 1)) : std::u16string_view::npos;
    return lf == std::u16string_view::npos ? 0 : std::int64_t(lf) + 1;
}

// The start of the line after the one holding `offset` (the text's end on the last line).
std::int64_t nextLineStart(std::u16string_view text, std::int64_t offset) {
    const auto lf = text.find(u'\n', size_t(offset));
    return lf == std::u16string_view::npos ? std::int64_t(text.size()) : std::int64_t(lf) + 1;
}

void collect(const SyntaxNode& container, std::u16string_view text, std::int64_t base,
             std::vector<DragElement::Unit>& out) {
    // Kept without the base because it is compared with raw node offsets below, while the end goes
    // into units and needs the base.
    const std::int64_t containerStart = container.range().start;
    const std::int64_t containerEnd = container.range().end + base;
    std::optional<std::int64_t> pending;
    for (const auto& node : container.children()) {
        const SyntaxKind kind = node.kind();
        if (kind == SyntaxKind::zerothSection) {
            // The zeroth section's children join the same list, so they become neighbours of
            // whatever follows that section.
            collect(node, text, base, out);
            continue;
        }
        // A section's own heading starts where the section does and is no unit, so a caret on that
        // line comes before the first unit.
        if (kind == SyntaxKind::heading && node.range().start == containerStart) continue;
        if (kind == SyntaxKind::affiliatedKeyword) {
            // Only the first keyword of a run is kept; the next node that is not a keyword takes
            // it as its begin and so carries the whole run along.
            if (!pending) pending = node.range().start + base;
            continue;
        }
        // The end is provisional: the container's end stands unless a later unit arrives and cuts
        // it back to its own begin.
        DragElement::Unit unit{0, containerEnd, 0, node, kind == SyntaxKind::section || kind == SyntaxKind::heading};
        const std::int64_t start = node.range().start + base;
        unit.begin = pending.value_or(start);
        // Trailing blanks are left out of the body so that a swap leaves them between the two
        // elements: "para\n\n" has its bodyEnd at 4.
        unit.bodyEnd = node.range().end + base;
        while (unit.bodyEnd > start && isBlankUnit(text[size_t(unit.bodyEnd - 1)])) --unit.bodyEnd;
        if (!out.empty()) out.back().end = unit.begin;
        out.push_back(std::move(unit));
        pending.reset();
    }
}

} // namespace

std::vector<DragElement::Unit> DragElement::units(const SyntaxNode& container, std::u16string_view text,
                                                  std::int64_t base) {
    std::vector<Unit> out;
    collect(container, text, base, out);
    return out;
}

bool DragElement::isGreater(const SyntaxNode& node, std::u16string_view text, std::int64_t base) {
    if (node.kind() == SyntaxKind::drawer) return true;
    if (node.kind() != SyntaxKind::block) return false;
    static const Regex begin(u"^[ \\t]*#\\+(?i:begin)_(\\S+)");
    const std::int64_t start = node.range().start + base;
    const std::u16string_view firstLine = text.substr(size_t(start), size_t(nextLineStart(text, start) - start));
    const auto match = begin.matchAt(firstLine, 0);
    if (!match) return false;
    std::u16string name(match->group(firstLine, 1));
    for (auto& c : name)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    // The whole name is compared after ASCII lowering, so "#+BEGIN_SRC" is excluded, while a name
    // outside this list, custom ones included, counts as greater.
    return name != u"src" && name != u"example" && name != u"export" && name != u"comment" && name != u"verse";
}

std::optional<std::pair<std::vector<DragElement::Unit>, std::size_t>>
DragElement::locate(std::int64_t caret, const OrgTree& tree, std::u16string_view text) {
    const auto length = std::int64_t(text.size());
    SyntaxNode container = tree.root();
    for (bool descended = true; descended;) {
        descended = false;
        for (const auto& child : container.children()) {
            if (child.kind() != SyntaxKind::zerothSection && child.kind() != SyntaxKind::section) continue;
            const TextRange r = child.range();
            // Ranges exclude their end, except at the end of the text, where a caret after the
            // last unit still belongs to the last section.
            if (r.start <= caret && (caret < r.end || (caret == r.end && r.end == length))) {
                container = child;
                descended = true;
                break;
            }
        }
    }
    std::int64_t base = 0;
    for (;;) {
        auto found = units(container, text, base);
        if (found.empty() || found.front().begin > caret) return std::nullopt;
        // The last unit that begins at or before the caret wins, so blank lines after an element
        // count as part of it.
        std::size_t index = 0;
        while (index + 1 < found.size() && found[index + 1].begin <= caret) ++index;
        const Unit& unit = found[index];
        if (!isGreater(unit.node, text, base)) return std::pair{std::move(found), index};
        // Counted from the node and not from the unit's begin, so a caret on an affiliated keyword
        // above the block drags the block itself.
        const std::int64_t secondLine = nextLineStart(text, unit.node.range().start + base);
        const std::int64_t lastLine = lineStartOf(text, unit.bodyEnd);
        // On the opening or closing line the whole block is dragged. If the node has no line
        // between those two, one of the tests holds for any caret, so the substr below never gets
        // a negative length.
        if (caret < secondLine || caret >= lastLine) return std::pair{std::move(found), index};
        // The interior is read on its own, as a document of its own.
        const std::u16string interior(text.substr(size_t(secondLine), size_t(lastLine - secondLine)));
        const SyntaxNode root = OrgParser::parse(interior, OrgSettings::defaults()).root();
        // An interior without elements has nothing to drag, so the block around it is the answer.
        if (units(root, text, secondLine).empty()) return std::pair{std::move(found), index};
        container = root;
        // Replaced and not added to, since secondLine already is a document offset.
        base = secondLine;
    }
}

CommandStep DragElement::run(const EditContext& context) const {
    const std::u16string_view message = forward_ ? u"Cannot drag element forward" : u"Cannot drag element backward";
    const std::u16string& text = context.text();
    const std::int64_t caret = context.caret();
    const auto located = locate(caret, context.tree(), text);
    if (!located) return CommandStep::failed(std::u16string(message));
    const auto& [units, index] = *located;
    if (units[index].isHeading) return CommandStep::failed(std::u16string(message));
    if (forward_ ? index + 1 >= units.size() : index == 0) return CommandStep::failed(std::u16string(message));
    const Unit& neighbour = units[forward_ ? index + 1 : index - 1];
    // An element is not swapped with a heading, which keeps it inside its own section.
    if (neighbour.isHeading) return CommandStep::failed(std::u16string(message));

    // From here a is the earlier unit and b the later one, whichever of them holds the caret.
    const Unit& a = forward_ ? units[index] : neighbour;
    const Unit& b = forward_ ? neighbour : units[index];
    auto piece = [&](std::int64_t from, std::int64_t to) {
        return std::u16string_view(text).substr(size_t(from), size_t(to - from));
    };
    std::u16string replacement;
    replacement.reserve(size_t(b.bodyEnd - a.begin));
    replacement += piece(b.begin, b.bodyEnd);
    // The gap keeps its place between the two: "A1\n\nB22" becomes "B22\n\nA1". Dragged forward
    // from caret 1, the new caret is 1 + 7 - 2 = 6, still after the "A".
    replacement += piece(a.bodyEnd, b.begin);
    replacement += piece(a.begin, a.bodyEnd);
    // The caret keeps its offset within the moved element: dragged back, the
    // element now starts where A began; dragged forward, it ends where B's
    // text ended.
    const std::int64_t newCaret = forward_ ? caret + b.bodyEnd - a.bodyEnd : caret + a.begin - b.begin;

    EditResult result;
    result.baseRevision = context.revision();
    result.edits.push_back(TextEdit{{a.begin, b.bodyEnd}, std::move(replacement)});
    result.selection = std::vector<TextRange>{{newCaret, newCaret}};
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
