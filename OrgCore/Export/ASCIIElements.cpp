/*
 * Org elements are written as plain text by a recursive walk. `elements` runs sibling nodes
 * through an ASCIIElementWriter, which passes them to `element`, and that dispatches to the writer
 * of the node's kind. Lists, drawers and blocks call `elements` again, often with a narrower width
 * or another justification in the Context. An empty optional means the element writes nothing,
 * while Unsupported stops the export of a construct these writers refuse. The table and listing
 * counters and the lazily built block caches live in the renderer and carry over from one element
 * to the next.
 */
#include <algorithm>
#include <charconv>

#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/ASCIIText.h"
#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;
using ASCIIExport::Charset;
using LaTeXExport::trimLaTeXSpace;
using LaTeXExport::Unsupported;

namespace {

// Only spaces and tabs are blank here; a line holding nothing but some other white space counts as
// having content.
bool hasNonBlank(std::u16string_view s) {
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return c != u' ' && c != u'\t'; });
}

// Widths a document asks for beyond this are not honoured: a rule or a
// column of a billion characters helps no reader.
constexpr std::int64_t widestRequest = 1000;

bool isAlphanumeric(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The bullet with each run of ASCII letters and digits replaced by the number.
std::u16string withNumber(std::u16string_view bullet, std::u16string_view number) {
    // "1." with the number 12 becomes "12.", and "a)" with 3 becomes "3)". A bullet without
    // letters or digits comes back unchanged.
    std::u16string out;
    for (std::size_t i = 0; i < bullet.size();) {
        if (!isAlphanumeric(bullet[i])) {
            out += bullet[i++];
            continue;
        }
        while (i < bullet.size() && isAlphanumeric(bullet[i])) ++i;
        out += number;
    }
    return out;
}

// "<l>", "<r12>", "<10>", "<>": a cell setting its column's alignment or width.
bool isCookie(std::u16string_view t) {
    // The length test keeps a lone "<" from serving as both the opening and the closing bracket.
    if (t.size() < 2 || t.front() != u'<' || t.back() != u'>') return false;
    auto inner = t.substr(1, t.size() - 2);
    // At most one letter comes off, so "<r12>" leaves "12" while "<lr>" leaves "r" and fails. "<>"
    // and "<l>" leave nothing, which passes because all_of holds for an empty range.
    if (!inner.empty() && (inner.front() == u'l' || inner.front() == u'r' || inner.front() == u'c')) inner.remove_prefix(1);
    return std::all_of(inner.begin(), inner.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// A cell read as a number by the alignment rule; a run of digits is one
// without the pattern.
bool isNumber(std::u16string_view t) {
    if (LaTeXExport::allDigits(t)) return true;
    return LaTeXRenderer::mayBeNumber(t) && LaTeXRenderer::numberPattern().contains(t);
}

} // namespace

// ---- The element walk

namespace {

// The plain-text side of the walk over a run of elements.
class ASCIIElementWriter final : public ElementWriter {
  public:
    using Context = ASCIIRenderer::Context;
    // The two callbacks are kept as pointers to the caller's objects, so the writer must not
    // outlive them; `elements` uses it for a single walk. A null pointer and an empty function
    // both mean there is no callback, and `render` and `rendered` test for both.
    ASCIIElementWriter(ASCIIRenderer& renderer, Context context = {},
                       const ASCIIRenderer::FirstParagraph* firstParagraph = nullptr,
                       const ASCIIRenderer::Written* written = nullptr)
        : r_(renderer), context_(context), firstParagraph_(firstParagraph), written_(written) {
        attributeKey = u"ATTR_ASCII";
        unicodeTrim = false;
    }
    std::u16string exportsOf(const SyntaxNode& block) override { return r_.exportsOf(block); }
    std::int64_t blankLinesAfter(const SyntaxNode& node, std::int64_t next) override {
        return r_.blankLines(node.range().end, next);
    }
    std::optional<std::u16string> render(const SyntaxNode& node, const ExportAffiliated& affiliated,
                                         const std::optional<SyntaxNode>&, std::int64_t) override {
        // A paragraph the callback accepts bypasses `element`, because only a direct call can give
        // `paragraph` its ignoreFirst flag; the hook in ElementHooks passes false.
        if (node.kind() == SyntaxKind::paragraph && firstParagraph_ && *firstParagraph_)
            return r_.paragraph(node, context_, (*firstParagraph_)(node), u"");
        return r_.element(node, affiliated, context_);
    }
    // Reports the finished text of an element back to the caller. `list` uses it to learn the kind
    // of the first child that wrote something visible.
    void rendered(const SyntaxNode& node, const std::u16string& text) override {
        if (written_ && *written_) (*written_)(node, text);
    }
    bool transparent(const SyntaxNode& node) override { return ElementWalk::transparent(node, r_.options); }
    [[noreturn]] void refuse(std::u16string reason) override { throw Unsupported(std::move(reason)); }

  private:
    ASCIIRenderer& r_;
    Context context_;
    const ASCIIRenderer::FirstParagraph* firstParagraph_;
    const ASCIIRenderer::Written* written_;
};

} // namespace

std::u16string ASCIIRenderer::elements(const std::vector<SyntaxNode>& nodes, std::int64_t end,
                                       Context context, const FirstParagraph& firstParagraph,
                                       const Written& written) {
    // The guard lives until the return, so it spans the whole walk, including the nested walks
    // that lists, drawers and blocks start.
    Nesting nesting(*this);
    std::u16string out;
    ASCIIElementWriter writer(*this, context, &firstParagraph, &written);
    ElementWalk::write(nodes, end, writer, out);
    return out;
}

bool ASCIIRenderer::hasContents(const std::vector<SyntaxNode>& nodes) {
    ASCIIElementWriter writer(*this);
    return ElementWalk::hasContents(nodes, writer);
}

// The plain-text writers of the element kinds, each giving the element's
// text or nothing; a kind plain text has no form for is refused.
struct ASCIIRenderer::ElementHooks
    : ElementWalk::ElementKinds<ASCIIRenderer::ElementHooks, std::optional<std::u16string>> {
    using Text = std::optional<std::u16string>;
    // One instance serves one dispatch: it borrows the renderer and the affiliated keywords by
    // reference and is built on the stack in `element`.
    ASCIIRenderer& r;
    const Affiliated& affiliated;
    Context context;

    // `r.hasContents` is handed in as the test for whether nodes write anything. When no children
    // come back the drawer leaves no text at all, rather than an empty string.
    Text drawer(const SyntaxNode& node) {
        const auto children =
            ElementWalk::drawerContents(node, [&](const auto& nodes) { return r.hasContents(nodes); });
        if (!children) return std::nullopt;
        return LaTeXRenderer::normalize(r.elements(*children, node.range().end, context));
    }
    Text paragraph(const SyntaxNode& node) { return r.paragraph(node, context, false, u""); }
    Text list(const SyntaxNode& node) { return r.list(node, context); }
    Text table(const SyntaxNode& node) { return r.table(node, affiliated, context); }
    Text block(const SyntaxNode& node) { return r.block(node, affiliated, context); }
    Text dynamicBlock(const SyntaxNode& node) {
        const auto raw = node.text();
        // The loop below drops the first piece and the last two. With the pieces begin line, "a",
        // "b", end line and an empty tail after the last newline, only indexes 1 and 2 go on to
        // `blockContents`.
        const auto pieces = splitLines(raw);
        std::vector<std::u16string> lines;
        for (std::size_t i = 1; i + 2 < pieces.size(); ++i)
            lines.emplace_back(pieces[i]);
        return r.blockContents(lines, context);
    }
    Text keyword(const SyntaxNode& node) { return r.keyword(node, context); }
    Text fixedWidth(const SyntaxNode& node) {
        return r.justifyBlock(r.box(LaTeXRenderer::removeIndentation(ElementWalk::fixedWidthText(node))), context);
    }
    Text horizontalRule(const SyntaxNode&) {
        // The rule fills the available width unless the width attribute is made of digits only and
        // is at most `widestRequest`. "40" is taken, whereas "-5", an empty value and "5000" leave
        // the context's width in place.
        std::int64_t length = context.width;
        // Two levels of optional are tested: whether the attribute is there, and whether it has a
        // value.
        if (const auto w = affiliated.attribute(u"width"); w && *w) {
            const auto& v = **w;
            const bool digits =
                !v.empty() && std::all_of(v.begin(), v.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
            if (const auto n = digits ? readInteger(v) : std::nullopt; n && *n <= widestRequest) length = *n;
        }
        // Centred whatever the context's justification is, with spaces rather than tabs. A rule as
        // long as the context's width gets no padding.
        return r.justifyLines(repeated(r.charset == Charset::utf8 ? u"\u2015" : u"-", length), context.width,
                              Justify::center, false);
    }
    Text latexEnvironment(const SyntaxNode& node) {
        // With the `tex` option off the environment disappears from the output instead of being
        // refused.
        if (!r.options.tex) return std::nullopt;
        return r.justifyBlock(LaTeXRenderer::removeIndentation(node.text()), context);
    }
    Text passedOver(const SyntaxNode& node) {
        // A property line standing alone is refused; the others write nothing.
        if (node.kind() == SyntaxKind::nodeProperty) return other(node);
        return std::nullopt;
    }
    [[noreturn]] Text other(const SyntaxNode& node) {
        const auto name = rawValue(node.kind());
        throw Unsupported(std::u16string(name.begin(), name.end()));
    }
};

std::optional<std::u16string> ASCIIRenderer::element(const SyntaxNode& node, const Affiliated& affiliated,
                                                     Context context) {
    // The empty braces initialise the base class, which comes first in aggregate initialisation;
    // the remaining values follow the order in which the fields are declared.
    ElementHooks kinds{{}, *this, affiliated, context};
    return ElementWalk::dispatch(node, kinds);
}

// Inline content is transcoded after the prefix, blank lines inside it are closed up, and the
// result is filled to the width and then justified. Filling has to come before justifying, since
// the padding depends on the final length of each line.
std::u16string ASCIIRenderer::paragraph(const SyntaxNode& node, Context context, bool ignoreFirst,
                                        std::u16string_view prefix) {
    // Matches a line end and the blank lines right after it, each with an optional \x01 before its
    // newline: "a\\n \\n\\nb" becomes "a\\nb".
    static const Regex blankRun(u"\\x{1}?\\n(?:[ \\t]*\\x{1}?\\n)+");
    // Set before the inline items are read and transcoded, and put back when the function is left,
    // by an exception too, so the setting of this paragraph does not reach the next.
    ScopedValue<bool> isolated(isolatedTimestamps, ASCIIText::isolatedTimestamps(node));
    const auto items = LaTeXRenderer::normalizeIndentation(inlineItems(node, false), ignoreFirst);
    std::u16string text;
    // The text comes out about as long as its source.
    text.reserve(prefix.size() + static_cast<std::size_t>(node.green()->length()) + 16);
    text += prefix;
    transcodeInto(text, items);
    // Only a line end followed by a blank line makes a match; most
    // paragraphs have none and skip the pattern.
    for (std::size_t at = text.find(u'\n'); at != std::u16string::npos; at = text.find(u'\n', at + 1)) {
        // These steps repeat the pattern by hand for one following line: blanks, an optional \x01,
        // then a newline. A change to `blankRun` has to be made here as well, or matching text
        // would be passed over.
        std::size_t next = at + 1;
        while (next < text.size() && (text[next] == u' ' || text[next] == u'\t')) ++next;
        if (next < text.size() && text[next] == u'\x01') ++next;
        if (next < text.size() && text[next] == u'\n') {
            // One call closes up every run in the text, so the scan ends here; `at` and `next` are
            // offsets into the text as it was before.
            text = blankRun.replaceAll(text, u"\n");
            break;
        }
    }
    // Text made only of white space and hard newline marks is returned without filling or padding.
    // An empty text takes this way out too.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return isSpace(c) || c == ASCIIText::hardNewline; }))
        return text;
    // The renderer's own hard newline is swapped for the one-character mark of ASCIIText before
    // filling, so that `fill` meets the break in that form.
    replaceAll(text, hardNewline, std::u16string(1, ASCIIText::hardNewline));
    auto filled = ASCIIText::fill(text, context.width);
    if (context.justify == Justify::left) return filled;
    return justifyLines(filled, context.width, context.justify, true);
}

// ---- Lists

namespace {

// A check box as written before an item's text.
std::u16string checkboxText(const std::optional<std::u16string>& box, bool unicode) {
    // Comparing in upper case lets "[x]" count as "[X]". The returned text includes its trailing
    // space, which `list` counts when it narrows the body; a missing or unknown box adds nothing.
    if (!box) return u"";
    const auto upper = asciiUpper(*box);
    if (upper == u"[X]") return unicode ? u"\u2611 " : u"[X] ";
    if (upper == u"[ ]") return unicode ? u"\u2610 " : u"[ ] ";
    if (upper == u"[-]") return unicode ? u"\u2612 " : u"[-] ";
    return u"";
}

// An item's bullet and the space after it. An ordered item is numbered one
// past `counter`, or by its counter cookie, and `counter` moves to it.
std::u16string bulletText(const std::u16string& bullet, const std::optional<std::u16string>& cookie, bool ordered,
                          bool unicode, std::int64_t& counter) {
    if (ordered) {
        std::int64_t number = 0;
        // An overflow matters only without a cookie, since a cookie replaces the computed number.
        // That is why it is noted here and thrown later.
        const bool past = __builtin_add_overflow(counter, 1, &number);
        if (cookie) {
            // "[@5]" is stripped to "5", so a "1." bullet is written as "5. " and the next item
            // without a cookie becomes 6. "[@c]" leaves a letter, which does not read as an
            // integer and is refused.
            std::u16string_view v = *cookie;
            auto strip = [](char16_t ch) { return ch == u'[' || ch == u']' || ch == u'@' || ch == u' ' || ch == u'\t'; };
            while (!v.empty() && strip(v.front())) v.remove_prefix(1);
            while (!v.empty() && strip(v.back())) v.remove_suffix(1);
            const auto read = readInteger(v);
            if (!read) throw Unsupported(u"Alphabetical counters");
            number = *read;
        } else if (past) {
            throw Unsupported(u"List counters out of range");
        }
        // `counter` is the caller's variable, so the following item goes on from this number,
        // whether it was counted or set by a cookie.
        counter = number;
        return withNumber(bullet, decimal(number)) + u" ";
    }
    if (unicode && bullet == u"-") return u"\u2022 ";
    if (unicode && bullet == u"+") return u"\u2043 ";
    if (unicode && bullet == u"*") return u"\u2023 ";
    return bullet + u" ";
}

} // namespace

// Each item is written as a label followed by its body, rendered by a nested `elements` call at a
// reduced width. The first item alone decides the kind of the whole list, and one counter runs
// through all the items.
std::u16string ASCIIRenderer::list(const SyntaxNode& node, Context context) {
    std::vector<SyntaxNode> items;
    for (auto& c : node.children())
        if (c.kind() == SyntaxKind::item) items.push_back(std::move(c));
    if (items.empty()) return u"";
    // Looks only at tokens directly under the item, so a bullet, counter or check box of a nested
    // list is not picked up.
    auto firstToken = [](const SyntaxNode& item, SyntaxKind kind) -> std::optional<std::u16string> {
        for (const auto c : item.green()->children())
            if (!c.isNode() && c.kind == kind) return std::u16string(c.text);
        return std::nullopt;
    };
    auto bulletOf = [&](const SyntaxNode& item) {
        return std::u16string(trimSpacesTabs(firstToken(item, SyntaxKind::bullet).value_or(u"-")));
    };
    enum class Kind { ordered, description, unordered };
    Kind kind = Kind::unordered;
    // The bullet is tested before the tag, so a list opening with "1." or "a)" is ordered even if
    // its first item has a tag. A bullet that is empty after trimming is read as a blank and
    // therefore never as ordered.
    const auto firstBullet = bulletOf(items.front());
    const char16_t b0 = firstBullet.empty() ? u' ' : firstBullet.front();
    if ((b0 >= u'0' && b0 <= u'9') || (b0 >= u'a' && b0 <= u'z') || (b0 >= u'A' && b0 <= u'Z')) kind = Kind::ordered;
    else if (items.front().firstChild(SyntaxKind::itemTag)) kind = Kind::description;
    const bool unicode = charset == Charset::utf8;

    std::int64_t counter = 0;
    std::u16string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // Where the next item begins, or the end of the list for the last one; the blank lines to
        // write after this item are counted up to here.
        const std::int64_t following = i + 1 < items.size() ? items[i + 1].range().start : node.range().end;
        const std::u16string box = checkboxText(firstToken(item, SyntaxKind::checkbox), unicode);
        std::u16string label;
        // Used as they stand for description items, whose body is set six columns in and loses the
        // same six from its width. Other items overwrite both values below.
        std::int64_t indentation = 6, reserved = 6;
        if (kind == Kind::description) {
            std::u16string tag;
            if (const auto t = item.firstChild(SyntaxKind::itemTag))
                tag = std::u16string(trimLaTeXSpace(transcode(inlineItems(*t, false))));
            label = box + tag;
        } else {
            const std::u16string bulletPart = bulletText(bulletOf(item), firstToken(item, SyntaxKind::counter),
                                                         kind == Kind::ordered, unicode, counter);
            label = bulletPart + box;
            // The box takes room on the first line but does not deepen the indentation. "10. "
            // with "[ ] " gives an indentation of 4 and 8 reserved, so at width 72 the body is
            // filled to 64: its first line ends by column 72 and later lines start at column 4.
            indentation = graphemeCount(bulletPart);
            reserved = indentation + graphemeCount(box);
        }
        std::vector<SyntaxNode> children;
        for (auto& c : item.children())
            if (c.kind() != SyntaxKind::itemTag) children.push_back(std::move(c));
        // Past this point there is at least one child, which the calls to `front()` and `back()`
        // below rely on. A tag alone does not count, because it was filtered out above.
        if (children.empty()) throw Unsupported(u"Empty list items");
        const auto& current = text();
        // Clamped so that an offset outside the current text cannot be used to index it.
        const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(item.range().start, 0, std::int64_t(current.size())));
        const auto lineEnd = current.find(u'\n', start);
        // One past the newline that ends the item's first line, or the end of the text if there is
        // none. A first child starting before this offset shares its line with the bullet.
        const std::int64_t firstLineEnd = lineEnd == std::u16string::npos ? std::int64_t(current.size()) : std::int64_t(lineEnd) + 1;
        std::optional<SyntaxKind> writtenKind;
        // The first callback picks out a first child that begins on the bullet's line, so that its
        // paragraph is written with ignoreFirst. The second keeps the kind of the first child
        // whose text holds something other than white space; nested walks have writers of their
        // own and do not touch it.
        std::u16string body = elements(
            children, item.range().end, Context{context.width - reserved, context.justify},
            [&](const SyntaxNode& n) {
                return n.range() == children.front().range() && n.range().start < firstLineEnd;
            },
            [&](const SyntaxNode& n, const std::u16string& rendered) {
                if (!writtenKind && hasNonSpace(rendered)) writtenKind = n.kind();
            });
        if (std::any_of(children.begin(), children.end(),
                        [](const SyntaxNode& c) { return c.kind() == SyntaxKind::affiliatedKeyword; }))
            throw Unsupported(u"Affiliated keywords in list items");
        LaTeXRenderer::normalizeInPlace(body);
        // The item is written in place, its body indented straight into the
        // output, and only its own end normalised. Indenting adds blanks to
        // lines that hold something else, so the body holds something other
        // than white space exactly when its indented form does.
        const std::size_t itemStart = out.size();
        out += label;
        // A paragraph continues on the label's line. A body that opens with anything else, such as
        // a nested list, starts on the line below, as do empty bodies and the bodies of
        // description items.
        if (kind != Kind::description && hasNonSpace(body) && writtenKind == SyntaxKind::paragraph) {
            // Right after the label, without the white space at either end.
            const std::size_t bodyStart = out.size();
            // The whole body is indented first and the white space at its front then removed, so
            // only the later lines keep their indentation. Label "- " with the body "one\\ntwo\\n"
            // and indentation 2 gives "- one\\n  two". Both trims stop at `bodyStart`, which
            // preserves the space that ends the label.
            ASCIIText::indent(out, body, indentation);
            std::size_t lead = bodyStart;
            while (lead < out.size() && LaTeXExport::isLaTeXSpace(out[lead]))
                ++lead;
            out.erase(bodyStart, lead - bodyStart);
            while (out.size() > bodyStart && LaTeXExport::isLaTeXSpace(out.back()))
                out.pop_back();
        } else {
            out += u'\n';
            ASCIIText::indent(out, body, indentation);
        }
        LaTeXRenderer::normalizeTail(out, itemStart);
        // The parser keeps the blank lines after an item inside it; count
        // them from the end of its contents.
        const std::int64_t contentEnd = children.back().range().end;
        // Taking the larger offset keeps the range from running backwards when the contents end
        // beyond the start of the next item.
        out.append(static_cast<std::size_t>(blankLines(contentEnd, std::max(following, contentEnd))), u'\n');
    }
    return out;
}

// ---- Keywords, drawers and justification

std::optional<std::u16string> ASCIIRenderer::keyword(const SyntaxNode& node, Context context) {
    // "#+TOC: headlines 2" yields the key "TOC" and the value "headlines 2". The key stops at the
    // first colon or white space, and the lazy value group leaves blanks at the end of the line
    // outside the value.
    static const Regex line(u"^[ \\t]*#\\+([^:\\s]+):[ \\t]*(.*?)[ \\t]*\\n?$");
    const auto raw = node.text();
    const auto m = line.matchAt(raw, 0);
    // The match has to cover the node's whole text; anything left over makes the keyword write
    // nothing.
    if (!m || m->end() != std::int64_t(raw.size())) return std::nullopt;
    const auto key = toUpperFull(m->group(raw, 1));
    const std::u16string value(m->group(raw, 2));
    if (key == u"ASCII") return justifyBlock(value, context);
    if (key != u"TOC") return std::nullopt;
    static const Regex headlines(u"\\bheadlines\\b", Regex::caseInsensitive);
    static const Regex local(u"\\blocal\\b|:target", Regex::caseInsensitive);
    static const Regex number(u"\\b([0-9]+)\\b");
    // Only a table of the document's headlines is written. A request without that word, or one
    // naming `local` or `:target`, is refused rather than answered with the full table.
    if (!headlines.contains(value) || local.contains(value)) throw Unsupported(u"#+TOC: " + value);
    std::optional<std::int64_t> depth;
    // "headlines 2" gives a depth of 2; without a number the depth stays unset.
    if (const auto n = number.search(value)) depth = readInteger(n->group(value, 1));
    return justifyBlock(tableOfContents(depth, context.width), context);
}

// Pads each line on its own, so the lines of a paragraph end or centre independently. Indentation
// already present is trimmed away first; `justifyBlock` is the one that keeps the shape of a
// block.
std::u16string ASCIIRenderer::justifyLines(std::u16string_view text, std::int64_t width, Justify justify, bool tabs) {
    if (justify == Justify::left) return std::u16string(text);
    std::vector<std::u16string> out;
    for (const auto line : splitLines(text)) {
        const auto trimmed = trimSpacesTabs(line);
        if (trimmed.empty()) {
            out.emplace_back();
            continue;
        }
        // For a line of 6 characters at width 20, right justification pads by 14 and centring by
        // 7. With `tabs` a pad of 14 is one tab and six spaces, counting a tab as eight columns. A
        // line wider than `width` gets no padding.
        std::int64_t pad = width - graphemeCount(trimmed);
        if (justify == Justify::center) pad /= 2;
        if (pad < 1) pad = 0;
        std::u16string indentation = tabs ? std::u16string(static_cast<std::size_t>(pad / 8), u'\t') +
                                                std::u16string(static_cast<std::size_t>(pad % 8), u' ')
                                          : std::u16string(static_cast<std::size_t>(pad), u' ');
        out.push_back(indentation + std::u16string(trimmed));
    }
    return join(out, u"\n");
}

// Moves all lines by the same amount, so code, boxes and tables keep their inner alignment. Empty
// text, text to the left and text with too little room come back unchanged.
std::u16string ASCIIRenderer::justifyBlock(std::u16string_view text, Context context) {
    if (context.justify == Justify::left || !hasNonSpace(text)) return std::u16string(text);
    const auto lines = splitLines(text);
    std::int64_t longest = 0;
    for (const auto line : lines) {
        if (!hasNonBlank(line)) continue;
        const auto n = graphemeCount(line);
        // One line that fills the width leaves no room for the others either, as they must all
        // move together.
        if (n >= context.width) return std::u16string(text);
        longest = std::max(longest, n);
    }
    // At width 72 with a longest line of 40 the room is 32: right justification shifts by 32,
    // written as four tabs, and centring by 16, written as two.
    const std::int64_t room = context.width - longest;
    std::int64_t shift = 0;
    if (context.justify == Justify::right) {
        if (room < 1) return std::u16string(text);
        shift = room;
    } else {
        // A room of one column halves to zero, so there is nothing to shift.
        if (room < 2) return std::u16string(text);
        shift = room / 2;
    }
    const std::u16string indentation = std::u16string(static_cast<std::size_t>(shift / 8), u'\t') +
                                       std::u16string(static_cast<std::size_t>(shift % 8), u' ');
    std::vector<std::u16string> out;
    // Blank lines get no indentation, which would only add white space at their ends.
    for (const auto line : lines) out.push_back(hasNonBlank(line) ? indentation + std::u16string(line) : std::u16string(line));
    return join(out, u"\n");
}

// Replaces the line ends closing the text by exactly three newlines. Blanks at the end of the last
// written line stay, and a text without a closing newline is returned as it is.
std::u16string ASCIIRenderer::spaced(std::u16string_view text) {
    std::size_t cut = text.size();
    std::optional<std::size_t> firstLineEnd;
    while (cut > 0 && (text[cut - 1] == u' ' || text[cut - 1] == u'\t' || text[cut - 1] == u'\n')) {
        // The scan runs backwards and overwrites the value at each newline, so it finishes with
        // the earliest one in the trailing white space: for "a  \\n \\n" that is offset 3.
        if (text[cut - 1] == u'\n') firstLineEnd = cut - 1;
        --cut;
    }
    if (text.empty() || !firstLineEnd) return std::u16string(text);
    return std::u16string(text.substr(0, *firstLineEnd)) + u"\n\n\n";
}

// ---- Blocks

std::u16string ASCIIRenderer::exportsOf(const SyntaxNode& node) { return exportsOf(node, *exportSource); }

// A block with no setting of its own counts as "code". The source is a parameter because
// `countedBlock` asks about the document itself, while the other overload uses the source
// currently being exported.
std::u16string ASCIIRenderer::exportsOf(const SyntaxNode& node, ExportSource& in) {
    return LaTeXRenderer::exportsOf(node, in).value_or(u"code");
}

// Chooses the form by the block's type. Code and examples are boxed and never reparsed, whereas
// quotes, centred blocks and unknown types have their bodies parsed again through `blockContents`.
std::optional<std::u16string> ASCIIRenderer::block(const SyntaxNode& node, const Affiliated& affiliated,
                                                   Context context) {
    const auto parts = ElementWalk::blockParts(node);
    if (!parts) return std::nullopt;
    const auto& [lines, word, type, parameters, body] = *parts;

    if (type == u"src") {
        // `lines` still has the begin line, whose switches `formatCode` reads; `body` does not.
        // The caption goes below the code.
        std::u16string out = box(formatCode(lines));
        if (const auto caption = buildCaption(affiliated, u"Listing %d:", listingCount, context))
            out += u"\n" + *caption;
        return justifyBlock(out, context);
    }
    if (type == u"example") return justifyBlock(box(formatCode(lines)), context);
    if (type == u"quote") {
        // Six columns are given up on each side: at width 72 the body is filled to 60 and then set
        // in by 6, so it ends by column 66.
        const auto contents = blockContents(body, Context{context.width - 12, context.justify});
        if (!contents) return std::nullopt;
        return ASCIIText::indent(*contents, 6);
    }
    if (type == u"center") return blockContents(body, Context{context.width, Justify::center});
    if (type == u"verse") return ASCIIText::indent(justifyBlock(verse(body), context), 6);
    if (type == u"export") {
        const auto pieces = ExportText::words(parameters);
        // The first word after the begin keyword names the target, compared without regard to
        // case. Matching bodies pass through as raw lines, and a block for another target writes
        // nothing.
        if (!pieces.empty() && toUpperFull(pieces.front()) == u"ASCII")
            return justifyBlock(join(body, u"\n") + u"\n", context);
        return std::nullopt;
    }
    if (type == u"comment") return std::nullopt;
    // An unknown block name keeps the surrounding justification, while JUSTIFYLEFT returns to the
    // left even inside a centred block.
    Justify justify = context.justify;
    if (word == u"JUSTIFYLEFT") justify = Justify::left;
    else if (word == u"JUSTIFYRIGHT") justify = Justify::right;
    return blockContents(body, Context{context.width, justify});
}

// The body is parsed as a small document of its own, and an empty result or anything other than
// paragraphs is refused. The text is never filled, so the poem's line breaks are not rewrapped.
std::u16string ASCIIRenderer::verse(const std::vector<std::u16string>& lines) {
    const std::u16string v = join(lines, u"\n") + u"\n";
    const auto small = OrgParser::parse(v, settings);
    const auto top = ElementWalk::topLevel(small);
    if (top.empty() || std::any_of(top.begin(), top.end(), [](const auto& n) { return n.kind() != SyntaxKind::paragraph; }))
        throw Unsupported(u"Verse blocks with more than text");
    auto items = ElementWalk::verseItems(v, top, [&](const SyntaxNode& n) { return inlineItems(n, false); });
    return transcode(LaTeXRenderer::normalizeIndentation(LaTeXRenderer::merge(std::move(items)), false));
}

std::optional<std::u16string> ASCIIRenderer::blockContents(const std::vector<std::u16string>& lines, Context context) {
    if (lines.empty()) return std::nullopt;
    if (!hasNonBlank(lines.front())) throw Unsupported(u"Blocks opening with a blank line");
    // The nodes parsed from this string have offsets into it and not into the document.
    // `withSource` therefore makes it the current source while the contents are walked.
    const std::u16string blockText = join(lines, u"\n") + u"\n";
    const auto small = OrgParser::parse(blockText, settings);
    const auto top = ElementWalk::topLevel(small);
    if (std::any_of(top.begin(), top.end(), [](const SyntaxNode& n) { return n.kind() == SyntaxKind::section; }))
        throw Unsupported(u"Headings inside blocks");
    std::optional<std::u16string> out;
    // The result leaves through the captured `out`, and the string the callback returns is a
    // dummy. `out` stays empty when the body holds nothing to write.
    withSource(small, blockText, true, [&] {
        if (hasContents(top))
            out = LaTeXRenderer::normalize(elements(top, std::int64_t(blockText.size()), context));
        return std::u16string();
    });
    return out;
}

// Code blocks count unless their exports setting is "none"; blocks of other types count whatever
// it says. Excluded blocks and results never do.
bool ASCIIRenderer::countedBlock(const SyntaxNode& node) {
    if (excluded(node) || LaTeXRenderer::isResults(node)) return false;
    return LaTeXRenderer::blockType(node) != u"src" || exportsOf(node, *documentSource_) != u"none";
}

const std::vector<std::vector<std::u16string>>& ASCIIRenderer::exportedBlocks() {
    // Built on the first call and reused afterwards, in the order of `blocks_`. The returned
    // reference points into the cache, so it holds only as long as the cache is not rebuilt.
    if (exportedBlocks_) return *exportedBlocks_;
    std::vector<std::vector<std::u16string>> out;
    for (const auto& node : blocks_) {
        auto lines = linesOf(node.text());
        if (!Coderef::block(lines) || !countedBlock(node)) continue;
        out.push_back(std::move(lines));
    }
    exportedBlocks_ = std::move(out);
    return *exportedBlocks_;
}

std::optional<std::int64_t> ASCIIRenderer::blockLoc(const std::vector<std::u16string>& lines, bool isNumbered) {
    if (!blockStarts_) {
        // Only numbered blocks have a start or move the count of the next
        // continued one, and a block's lines, its begin line included, key
        // its start: the exported blocks that are numbered give the same
        // starts as all of them. Numbering is written "-n" or "+n" on the
        // begin line, which the others are passed over without.
        std::vector<std::vector<std::u16string>> numbered;
        for (const auto& node : blocks_) {
            const std::u16string first = HTMLRenderer::firstLine(*node.green());
            // A cheap filter on the raw begin line. It may let through a line where "-n" merely
            // starts a longer word, so the parsed switches below make the decision.
            if (first.find(u"-n") == std::u16string::npos && first.find(u"+n") == std::u16string::npos) continue;
            auto blockLines = linesOf(node.text());
            const auto parsedBlock = Coderef::block(blockLines);
            if (!parsedBlock || !parsedBlock->switches.numberLines || !countedBlock(node)) continue;
            numbered.push_back(std::move(blockLines));
        }
        blockStarts_.emplace(numbered);
    }
    // The lookup goes by the complete lines, so `lines` must be exactly as they stand in the
    // document. A numbered block without a recorded start is refused instead of being numbered
    // wrongly.
    if (const auto start = blockStarts_->take(lines)) return *start;
    if (isNumbered) throw Unsupported(u"Numbered blocks inside other blocks");
    return std::nullopt;
}

std::u16string ASCIIRenderer::formatCode(const std::vector<std::u16string>& lines) {
    const auto parsedBlock = Coderef::block(lines);
    if (!parsedBlock) return u"\n";
    // Only numbered blocks use their place among the exported blocks; a
    // block's lines, switches included, key that place, so passing over the
    // others changes no numbered block's.
    const auto start = parsedBlock->switches.numberLines ? blockLoc(lines, true) : std::nullopt;
    return LaTeXRenderer::listing(lines, *parsedBlock, start, true);
}

// Writes "Listing 3: caption" or its translation, filled to the width. The caller chooses the
// counter, so tables and listings are numbered separately.
std::optional<std::u16string> ASCIIRenderer::buildCaption(const Affiliated& affiliated, std::u16string_view type,
                                                          std::int64_t& counter, Context context) {
    if (affiliated.caption.empty()) return std::nullopt;
    if (affiliated.caption.size() > 1) throw Unsupported(u"Several captions");
    // Reached only with exactly one caption, so elements without a caption use up no number: if
    // only the first and third tables have captions, they are numbered 1 and 2.
    ++counter;
    std::u16string caption;
    {
        // `noting` is off only while the caption is transcoded, and the inner scope restores it
        // even if that throws.
        ScopedValue<bool> quiet(noting, false);
        caption = inlineString(affiliated.caption.front());
    }
    // The number goes in after translation, because the template with its "%d" is what is
    // translated and the placeholder's position may differ between languages.
    std::u16string label = translate(type);
    if (wideOrCombining(label)) throw Unsupported(u"Wide or combining characters");
    replaceAll(label, u"%d", decimal(counter));
    return ASCIIText::fill(label + u" " + caption, context.width);
}

// ---- Tables

namespace {

// A row of a table as the plain-text table reads it.
struct TableRow {
    std::vector<SyntaxNode> cells;
    // Views of the text the table was read from, as the list items read it.
    std::vector<std::u16string_view> raw;
    // A row without cells is a rule. `tableRows` sets this flag and the next; such rows and cookie
    // rows stay in the list, but their `texts` and `lengths` remain empty.
    bool rule = true;
    bool cookies = false;
    // Filled by `table` for data rows only, index for index with `lengths`, which counts
    // graphemes.
    std::vector<std::u16string> texts;
    std::vector<std::int64_t> lengths;
};

// The rows of `node`, their cells' texts read from `readFrom` with the
// blanks and bars around them taken off; a row of cookies alone is marked.
std::vector<TableRow> tableRows(const SyntaxNode& node, std::u16string_view readFrom) {
    std::vector<TableRow> rows;
    for (auto& r : node.children()) {
        if (r.kind() != SyntaxKind::tableRow) continue;
        TableRow row;
        for (auto& c : r.children())
            if (c.kind() == SyntaxKind::tableCell) {
                const TextRange range = c.range();
                const auto size = std::int64_t(readFrom.size());
                // Both ends are clamped, and the end is never put before the start, so `substr`
                // cannot throw or wrap around.
                const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(range.start, 0, size));
                const auto end =
                    static_cast<std::size_t>(std::clamp<std::int64_t>(range.end, std::int64_t(start), size));
                std::u16string_view cellText = readFrom.substr(start, end - start);
                auto strip = [](char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'|' || ch == u'\n' || ch == u'\r'; };
                while (!cellText.empty() && strip(cellText.back()))
                    cellText.remove_suffix(1);
                while (!cellText.empty() && strip(cellText.front()))
                    cellText.remove_prefix(1);
                // A view into `readFrom`, valid only while that text exists unchanged.
                row.raw.push_back(cellText);
                row.cells.push_back(std::move(c));
            }
        row.rule = row.cells.empty();
        if (!row.rule) {
            // Empty cells are neutral: "| <l> | |" is a cookie row, but a row whose cells are all
            // empty has no cookie and remains a data row.
            bool any = false, all = true;
            for (const auto& t : row.raw) {
                if (t.empty()) continue;
                if (isCookie(t)) any = true;
                else all = false;
            }
            row.cookies = any && all;
        }
        rows.push_back(std::move(row));
    }
    for (const auto& row : rows) {
        if (row.rule) continue;
        static const std::vector<std::u16string_view> markers = {u"/", u"#", u"!", u"$", u"*", u"_", u"^"};
        // `front()` exists because rows without cells were skipped just above. Only the first cell
        // is tested for a marker.
        if (std::find(markers.begin(), markers.end(), row.raw.front()) != markers.end())
            throw Unsupported(u"Tables with special columns or column groups");
    }
    return rows;
}

// The width and justification of each of the `n` columns: the widest cell
// or the cookie's width, the cookie's letter or right for a column mostly
// of numbers.
struct TableColumns {
    std::vector<std::int64_t> widths;
    std::vector<ASCIIRenderer::Justify> justify;
};
// The cells' `texts` and `lengths` must be filled in before this runs, and `n` must be at least
// the cell count of the longest row, as it sizes the arrays indexed below.
TableColumns tableColumns(const std::vector<TableRow>& rows, std::size_t n) {
    using Justify = ASCIIRenderer::Justify;
    static const Regex cookieParts(u"<([lrc])?([0-9]+)?>");
    TableColumns columns{std::vector<std::int64_t>(n, 0), std::vector<Justify>(n, Justify::left)};
    auto& widths = columns.widths;
    std::vector<std::optional<std::int64_t>> cookieWidths(n);
    std::vector<std::optional<char16_t>> letters(n);
    for (const auto& row : rows) {
        if (!row.cookies) continue;
        for (std::size_t i = 0; i < row.raw.size(); ++i) {
            const auto& t = row.raw[i];
            const auto m = cookieParts.matchAt(t, 0);
            if (!m || m->end() != std::int64_t(t.size())) continue;
            // In a column with several cookies the first accepted width wins, whereas the last
            // letter does. A width above `widestRequest` is ignored and leaves the place open for
            // a later cookie.
            if (m->matched(2) && !cookieWidths[i])
                if (const auto v = readInteger(m->group(t, 2)); v && *v <= widestRequest) cookieWidths[i] = *v;
            if (m->matched(1)) letters[i] = m->group(t, 1).front();
        }
    }
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.texts.size(); ++i) widths[i] = std::max(widths[i], row.lengths[i]);
    // A cookie can only widen a column: width 10 over a widest cell of 14 stays at 14, and no text
    // is cut.
    for (std::size_t i = 0; i < n; ++i)
        if (cookieWidths[i]) widths[i] = std::max(widths[i], *cookieWidths[i]);
    for (std::size_t i = 0; i < n; ++i) {
        if (letters[i]) {
            columns.justify[i] =
                *letters[i] == u'r' ? Justify::right : *letters[i] == u'c' ? Justify::center : Justify::left;
            continue;
        }
        std::int64_t count = 0, numbers = 0;
        // Empty cells that follow a number count as numbers until some text breaks the chain. The
        // cells "Price", "3", "" and "x" give 2 numbers out of 4, just enough to align the column
        // to the right.
        bool chain = false;
        for (const auto& row : rows) {
            if (row.rule || row.cookies) continue;
            ++count;
            // A row too short to reach this column counts as having an empty cell there.
            const std::u16string_view t = i < row.texts.size() ? std::u16string_view(row.texts[i]) : u"";
            if (isNumber(t)) {
                ++numbers;
                chain = true;
            } else if (t.empty() && chain) {
                ++numbers;
            } else {
                chain = false;
            }
        }
        // Without the first test a table with no data rows would meet 0 >= 0 and turn to the
        // right.
        if (count > 0 && 2 * numbers >= count) columns.justify[i] = Justify::right;
    }
    return columns;
}

// The table's lines: its data rows with a rule where the source has one,
// and above and below the table in Unicode.
std::u16string tableLines(const std::vector<TableRow>& rows, const TableColumns& columns, bool unicode) {
    using Justify = ASCIIRenderer::Justify;
    const auto& widths = columns.widths;
    // Draws one unbroken line, giving each column its width plus the two blanks around a cell:
    // widths 3 and 5 make 12 glyphs.
    auto hline = [&](std::u16string_view glyph) {
        std::u16string out;
        for (const auto w : widths) {
            const auto count = static_cast<std::size_t>(std::max<std::int64_t>(w + 2, 0));
            if (glyph.size() == 1)
                out.append(count, glyph.front());
            else
                for (std::size_t k = 0; k < count; ++k)
                    out += glyph;
        }
        return out + u"\n";
    };
    const std::u16string_view outer = unicode ? u"\u2501" : u"-";
    const std::u16string_view inner = unicode ? u"\u2500" : u"-";
    // Only data rows are printed. Rules are found by looking at the rows between two of them, so
    // several rules in a row come out as one line, and a table without data rows gives an empty
    // text.
    std::vector<std::size_t> data;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!rows[r].rule && !rows[r].cookies) data.push_back(r);
    std::u16string out;
    std::size_t lineLength = 1;
    for (const auto w : widths)
        lineLength += static_cast<std::size_t>(std::max<std::int64_t>(w, 0)) + 2;
    out.reserve(lineLength * (rows.size() + 2));
    for (std::size_t k = 0; k < data.size(); ++k) {
        const std::size_t r = data[k];
        const std::size_t from = k == 0 ? 0 : data[k - 1] + 1;
        bool ruleBefore = false;
        for (std::size_t j = from; j < r; ++j) ruleBefore = ruleBefore || rows[j].rule;
        // Before the first data row the outer glyph is used, always in Unicode and otherwise only
        // if the source has a rule there. Between data rows a line needs a rule in the source in
        // either charset.
        if (k == 0 ? (unicode || ruleBefore) : ruleBefore) out += hline(k == 0 ? outer : inner);
        for (std::size_t i = 0; i < rows[r].texts.size(); ++i) {
            const auto& t = rows[r].texts[i];
            const auto justify = columns.justify[i];
            // The blanks that bring the cell to its column's width. Centring puts the smaller half
            // in front: of 5 blanks, 2 go before the text and 3 after it.
            const std::int64_t d = std::max<std::int64_t>(widths[i] - rows[r].lengths[i], 0);
            const auto before = static_cast<std::size_t>(justify == Justify::right    ? d
                                                         : justify == Justify::center ? d / 2
                                                                                      : 0);
            out += u' ';
            out.append(before, u' ');
            out += t;
            out.append(static_cast<std::size_t>(d) - before, u' ');
            out += u' ';
        }
        out += u"\n";
        if (k + 1 == data.size()) {
            bool ruleAfter = false;
            for (std::size_t j = r + 1; j < rows.size(); ++j) ruleAfter = ruleAfter || rows[j].rule;
            if (unicode || ruleAfter) out += hline(outer);
        }
    }
    return out;
}

} // namespace

// Reads the rows, transcodes the data cells, sizes the columns and draws the lines, in that order,
// since the widths depend on the transcoded text and not on the source.
std::u16string ASCIIRenderer::table(const SyntaxNode& node, const Affiliated& affiliated, Context context) {
    auto rows = tableRows(node, text());
    std::size_t n = 0;
    // Cookie rows count too, so a column that only they reach still gets its place in the rules.
    for (const auto& row : rows) n = std::max(n, row.cells.size());
    for (auto& row : rows) {
        if (row.rule || row.cookies) continue;
        for (const auto& c : row.cells) {
            std::u16string cellText = transcode(inlineItems(c, true));
            if (const auto trimmed = trimLaTeXSpace(cellText); trimmed.size() != cellText.size())
                cellText = std::u16string(trimmed);
            row.lengths.push_back(graphemeCount(cellText));
            row.texts.push_back(std::move(cellText));
        }
    }
    auto out = tableLines(rows, tableColumns(rows, n), charset == Charset::utf8);
    // The caption is added before justifying, so it moves together with the table. A caption line
    // that fills the width therefore keeps the whole table where it is.
    if (const auto caption = buildCaption(affiliated, u"Table %d:", tableCount, context)) out += *caption;
    return justifyBlock(out, context);
}

} // namespace quivane
