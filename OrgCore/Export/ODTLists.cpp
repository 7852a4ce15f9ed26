/*
 * Writes plain lists, their items and checkboxes as ODT lists. The first item decides the style of
 * the whole list, and a description item becomes a bold term paragraph followed by a nested list
 * with its content. Both methods share the frames stack: list() pushes a frame before closeItem(),
 * which renders the content and pops it.
 */
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

// Returns an empty string for an item without a checkbox. The trailing space inside the span
// separates the box from the item's text.
std::u16string ODTRenderer::checkbox(const SyntaxNode& item) {
    for (const auto t : item.green()->children()) {
        if (t.isNode() || t.kind != SyntaxKind::checkbox) continue;
        const std::u16string_view box = t.text;
        const auto text = box == u"[X]" || box == u"[x]" ? u"[&#x2713;] " : box == u"[-]" ? u"[-] " : u"[ ] ";
        return u"<text:span text:style-name=\"OrgCode\">" + std::u16string(text) + u"</text:span>";
    }
    return u"";
}

// Needs the item's own frame on top of the stack and removes it.
std::u16string ODTRenderer::closeItem(const SyntaxNode& item, std::u16string_view prefix,
                                      std::optional<std::u16string> start) {
    // The item's content is written straight after its opening; only the
    // closing depends on what the content did to the frame.
    std::u16string out = u"\n<text:list-item";
    if (start) out += u" text:start-value=\"" + escape(*start, true) + u"\"";
    out += u">\n"sv;
    // The prefix belongs to the first child after the tag, and is passed on if that child is a
    // paragraph.
    bool first = true;
    for (const auto& c : item.children()) {
        if (c.kind() == SyntaxKind::itemTag) continue;
        if (first && c.kind() == SyntaxKind::paragraph)
            appendParagraph(out, c, prefix, std::nullopt);
        else
            appendElement(out, c);
        first = false;
    }
    // Copied before the pop, because a reference to the last frame would dangle after it.
    const auto frame = frames.back();
    frames.pop_back();
    out += u"\n"sv;
    out += frame.header ? u"</text:list-header>"sv : u"</text:list-item>"sv;
    return out;
}

std::u16string ODTRenderer::list(const SyntaxNode& node) {
    std::vector<SyntaxNode> items;
    for (const auto& c : node.children())
        if (c.kind() == SyntaxKind::item) items.push_back(c);
    if (items.empty()) return u"";
    std::u16string bullet = u"-";
    for (const auto t : items.front().green()->children())
        if (!t.isNode() && t.kind == SyntaxKind::bullet) {
            bullet = std::u16string(trimSpacesTabs(t.text));
            break;
        }
    const auto isAlnum = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    bool description = false;
    std::u16string style = u"OrgBulletedList";
    // The bullet is tested before the tag, so "1. term :: text" makes a numbered list, not a
    // description list.
    if (!bullet.empty() && isAlnum(bullet[0])) {
        style = u"OrgNumberedList";
    } else if (items.front().firstChild(SyntaxKind::itemTag)) {
        style = u"OrgDescriptionList";
        description = true;
    }
    const auto parent = node.parent();
    // A list directly inside an item continues the numbering; any other starts afresh.
    const bool nested = parent && parent->kind() == SyntaxKind::item;
    std::u16string out = u"\n<text:list text:style-name=\"" + style + u"\" text:continue-numbering=\"" +
                         (nested ? u"true" : u"false") + u"\">\n";
    static const Regex counter(uR"re(\[@([0-9A-Za-z]+)\])re");
    for (const auto& item : items) {
        const auto box = checkbox(item);
        frames.push_back({style, false, false});
        if (!description) {
            std::optional<std::u16string> start;
            for (const auto t : item.green()->children())
                if (!t.isNode() && t.kind == SyntaxKind::counter) {
                    // "[@5]" gives the start value "5".
                    if (const auto m = counter.search(t.text)) start = std::u16string(m->group(t.text, 1));
                    break;
                }
            out += closeItem(item, box, start);
            continue;
        }
        std::u16string term = u"(no term)";
        if (const auto tag = item.firstChild(SyntaxKind::itemTag)) term = trimBlanks(inlineContent(*tag));
        // The checkbox goes in front of the term, which is why closeItem() gets an empty prefix
        // below.
        auto content = paragraphText(term, box, u"Text_20_body_20_bold");
        content += u"\n<text:list text:style-name=\"" + style + u"\" text:continue-numbering=\"true\">\n";
        // This second frame is for the inner list's item, and closeItem() pops it. The frame
        // pushed at the top of the loop is still there when close() finishes the outer item.
        frames.push_back({u"OrgDescriptionList", false, false});
        content += closeItem(item, u"", std::nullopt);
        content += u"</text:list>"sv;
        out += close(content, std::nullopt);
    }
    out += u"</text:list>"sv;
    return out;
}

} // namespace quivane
