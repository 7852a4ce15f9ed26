#include "OrgCore/Commands/Text/ElementAtPoint.h"

#include <algorithm>
#include <array>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

// The descent stops at these whatever they hold.
bool isLeafKind(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::heading:
    case SyntaxKind::paragraph:
    case SyntaxKind::tableRow:
    case SyntaxKind::block:
    case SyntaxKind::comment: return true;
    default: return false;
    }
}

// Blocks whose contents are verbatim text, never elements.
bool isOpaqueBlockType(std::u16string_view type) {
    static constexpr std::array<std::u16string_view, 5> opaque = {u"src", u"example", u"export", u"comment",
                                                                 u"verse"};
    return std::find(opaque.begin(), opaque.end(), type) != opaque.end();
}

std::optional<std::u16string> blockTypeOf(const SyntaxNode& block) {
    const std::u16string text = block.text();
    const auto feed = text.find(u'\n');
    const std::u16string firstLine = toLowerFull(std::u16string_view(text).substr(0, feed));
    static const Regex pattern(u"#\\+begin_(\\S+)");
    const auto match = pattern.search(firstLine);
    if (!match || !match->matched(1)) return std::nullopt;
    return std::u16string(match->group(firstLine, 1));
}

// The innermost element node of a parsed window that holds `rel`.
std::optional<SyntaxNode> descend(const SyntaxNode& root, std::int64_t rel) {
    SyntaxNode node = root;
    std::optional<SyntaxNode> found;
    while (true) {
        auto child = node.childContaining(rel);
        if (!child) {
            if (rel != node.range().end) break;
            auto children = node.children();
            if (children.empty()) break;
            child = children.back();
        }
        const SyntaxKind kind = child->kind();
        const bool element = isElementKind(kind);
        if (!element && kind != SyntaxKind::zerothSection && kind != SyntaxKind::section) break;
        if (element) found = child;
        if (isLeafKind(kind)) break;
        node = *child;
    }
    return found;
}

std::int64_t headingLineAtOrAbove(const EmacsBuffer& buffer, std::int64_t lineStart) {
    std::int64_t s = lineStart;
    while (true) {
        if (buffer.headingLevel(s)) return s;
        if (s == 0) return 0;
        s = buffer.lineStart(s - 1);
    }
}

std::int64_t nextHeadingLineAfter(const EmacsBuffer& buffer, std::int64_t lineStart) {
    std::int64_t e = buffer.lineEnd(lineStart);
    while (e < buffer.length()) {
        const std::int64_t next = e + 1;
        if (buffer.headingLevel(next)) return next;
        e = buffer.lineEnd(next);
    }
    return buffer.length();
}

} // namespace

bool isElementKind(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::paragraph:
    case SyntaxKind::comment:
    case SyntaxKind::block:
    case SyntaxKind::table:
    case SyntaxKind::tableRow:
    case SyntaxKind::item:
    case SyntaxKind::plainList:
    case SyntaxKind::heading:
    case SyntaxKind::keyword:
    case SyntaxKind::fixedWidth:
    case SyntaxKind::drawer:
    case SyntaxKind::propertyDrawer:
    case SyntaxKind::planning:
    case SyntaxKind::dynamicBlock:
    case SyntaxKind::footnoteDefinition:
    case SyntaxKind::horizontalRule:
    case SyntaxKind::clock:
    case SyntaxKind::nodeProperty: return true;
    default: return false;
    }
}

std::optional<Element> elementAt(EmacsBuffer& buffer, std::int64_t position) {
    const std::int64_t pos = std::clamp<std::int64_t>(position, 0, buffer.length());
    const std::int64_t line = buffer.lineStart(pos);
    // The window is the stretch between the heading lines around the offset.
    std::int64_t base = headingLineAtOrAbove(buffer, line);
    std::int64_t windowEnd = nextHeadingLineAfter(buffer, line);
    // Searched blocks narrow the window to their contents; a loop, not
    // recursion, however deep the blocks nest.
    while (true) {
        // A window of the whole text (a file without headings) is the
        // buffer's own tree, kept up to date across the command's edits.
        std::optional<OrgTree> parsed;
        if (base != 0 || windowEnd != buffer.length())
            parsed = OrgParser::parse(std::u16string(buffer.slice(base, windowEnd)), buffer.settings());
        const OrgTree& tree = parsed ? *parsed : buffer.wholeTree();
        const auto found = descend(tree.root(), pos - base);
        if (!found) return std::nullopt;

        Element element;
        element.kind = found->kind();
        element.range = {found->offset() + base, found->range().end + base};
        if (element.kind == SyntaxKind::block) {
            element.blockType = blockTypeOf(*found);
            if (element.blockType && !isOpaqueBlockType(*element.blockType)) {
                const auto text = buffer.text();
                const auto feed = text.find(u'\n', static_cast<size_t>(element.range.start));
                const std::int64_t contentsStart =
                    feed == std::u16string_view::npos ? buffer.length() : static_cast<std::int64_t>(feed) + 1;
                std::int64_t e = element.range.end;
                while (e > 0 && EmacsBuffer::whitespace().contains(text[static_cast<size_t>(e - 1)])) --e;
                const std::int64_t contentsEnd = buffer.lineStart(e);
                if (contentsStart <= pos && pos < contentsEnd) {
                    base = contentsStart;
                    windowEnd = contentsEnd;
                    continue;
                }
            }
        }
        if (auto parent = found->parent(); parent && isElementKind(parent->kind())) {
            element.parentKind = parent->kind();
            element.parentStart = parent->offset() + base;
        }
        for (const auto& child : found->children())
            if (child.kind() == SyntaxKind::item) {
                element.firstItem = child.offset() + base;
                break;
            }
        return element;
    }
}

std::int64_t contentsEnd(EmacsBuffer& buffer, const Element& element) {
    return buffer.saveExcursion([&] {
        buffer.setPoint(std::clamp<std::int64_t>(element.range.end, 0, buffer.length()));
        buffer.skipBackward(EmacsBuffer::whitespace());
        return std::min(buffer.lineEnd(buffer.point()) + 1, buffer.length());
    });
}

std::int64_t postAffiliated(EmacsBuffer& buffer, const Element& element) {
    static constexpr std::u16string_view affiliated =
        u"[ \\t]*#\\+(?:CAPTION|DATA|HEADERS?|LABEL|NAME|PLOT|RESNAME|RESULTS?|SOURCE|SRCNAME|TBLNAME|ATTR_[-_\\w]+)"
        u"(?:\\[.*\\])?:";
    return buffer.saveExcursion([&] {
        buffer.setPoint(std::clamp<std::int64_t>(element.range.start, 0, buffer.length()));
        while (buffer.looking(affiliated, true, false)) {
            const std::int64_t end = buffer.lineEnd(buffer.point());
            if (end == buffer.length()) return buffer.length();
            buffer.setPoint(end + 1);
        }
        return buffer.point();
    });
}

} // namespace quivane
