/*
 * Turns a position into a range to narrow to, and a chosen outline path into a caret position. The
 * subtree range comes from buffer motions alone, while the block range takes the node from a parse
 * and the line positions from a buffer over the same text, so offsets of the two can be mixed.
 * Both report a position that does not fit by throwing Failure. Going to a heading takes two runs,
 * one that prompts with the paths and one that looks the answer up in a freshly built list.
 */
#include "OrgCore/Commands/Outline/Narrowing.h"

#include <algorithm>
#include <unordered_set>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/Wrappers.h"

namespace quivane {

namespace {

// Bracket links shown as their descriptions, or their targets without one.
std::u16string displayed(std::u16string_view title) {
    // Group 2 takes part in the match even when the description is empty, so "[[x][]]" shows
    // nothing, while "[[x]]" shows "x" and "See [[x][docs]]" shows "See docs".
    static const Regex link(u"\\[\\[([^\\]]*)\\](?:\\[([^\\]]*)\\])?\\]");
    std::u16string out;
    std::int64_t at = 0;
    for (const auto& m : link.findAll(title)) {
        out += title.substr(static_cast<size_t>(at), static_cast<size_t>(m.start() - at));
        out += m.matched(2) ? m.group(title, 2) : m.group(title, 1);
        at = m.end();
    }
    out += title.substr(static_cast<size_t>(at));
    return out;
}

// Strips white space at both ends but stops at a line break character, which stays.
std::u16string trimmed(std::u16string_view text) {
    auto blank = [](char16_t c) { return isWhiteSpaceScalar(c) && !isLineBreakScalar(c); };
    size_t s = 0, e = text.size();
    while (s < e && blank(text[s]))
        ++s;
    while (e > s && blank(text[e - 1]))
        --e;
    return std::u16string(text.substr(s, e - s));
}

} // namespace

namespace Narrowing {

// The base class is initialised before the member, so the UTF-8 copy is made while `message` still
// holds its text; the move comes second.
Failure::Failure(std::u16string message) : UserError(utf16ToUtf8(message)), message_(std::move(message)) {}

TextRange subtree(std::int64_t at, std::u16string_view text) {
    EmacsBuffer b(std::u16string(text), at, OrgSettings::defaults(), EditingOptions::org());
    std::int64_t start = 0;
    try {
        start = b.backToHeading();
    } catch (const EmacsBuffer::UserError&) {
        throw Failure(u"Before first headline");
    }
    std::int64_t end = std::min(b.endOfSubtree(true), b.length());
    const std::int64_t lineStart = b.lineStart(end);
    // The narrowed text stops before the line end of its last line, CR
    // included, when a heading follows.
    if (end < b.length() && lineStart == end && b.headingLevel(lineStart) && end > start) {
        // With "* A\r\nx\r\n* B" and a subtree ending at 8, where the next heading starts, the end
        // steps back to 7 over the line feed and to 6 over the carriage return. The tests against
        // start keep the range from turning inside out.
        --end;
        if (end > start && b.unitAt(end - 1) == u'\r') --end;
    }
    return {start, end};
}

TextRange block(std::int64_t at, std::u16string_view text) {
    const std::u16string owned(text);
    const auto tree = OrgParser::parse(owned, OrgSettings::defaults());
    EmacsBuffer b(owned, at, OrgSettings::defaults(), EditingOptions::org());
    // On a blank line the search uses the start of the last line above that has text, so the blank
    // lines after a block count as belonging to it.
    std::int64_t reference = at;
    if (b.matchAt(u"^[ \\t]*$", b.lineStart(at))) {
        b.setPoint(b.lineStart(at));
        b.skipBackward(EmacsBuffer::whitespace());
        reference = b.lineStart(b.point());
    }
    // The nodes around the reference position, outermost first. At each level the first child that
    // ends after the position decides: a node that also starts at or before it is entered, a token
    // or a later node ends the descent.
    std::vector<SyntaxNode> chain;
    auto current = tree.root();
    for (;;) {
        std::optional<SyntaxNode> next;
        bool token = false;
        for (const auto& element : current.elements()) {
            if (const auto* node = std::get_if<SyntaxNode>(&element)) {
                if (node->range().end > reference) {
                    next = *node;
                    break;
                }
            } else if (const auto* t = std::get_if<SyntaxToken>(&element)) {
                if (t->range.end > reference) {
                    token = true;
                    break;
                }
            }
        }
        if (token || !next || next->range().start > reference) break;
        chain.push_back(*next);
        current = *next;
    }
    // Seen from the inside out, the first node that is no inline object must itself be the block;
    // a block further out is not tried.
    auto it = std::find_if(chain.rbegin(), chain.rend(),
                           [](const SyntaxNode& n) { return !isInlineObjectKind(n.kind()); });
    if (it == chain.rend() || it->kind() != SyntaxKind::block) throw Failure(u"Not in a block");
    const auto& node = *it;
    const auto wrapper = Wrappers::starting(node.range().start, tree);
    if (!wrapper || wrapper->kind != Wrapper::Kind::block) throw Failure(u"Not in a block");
    const std::int64_t nodeStart = node.range().start;
    const std::int64_t firstLineEnd = b.lineEnd(nodeStart);
    const auto firstLine = b.slice(nodeStart, firstLineEnd);
    static const Regex begin(u"#\\+begin_(\\S*)", Regex::caseInsensitive);
    std::u16string name;
    if (auto m = begin.search(firstLine)) name = toLowerFull(m->group(firstLine, 1));
    const std::int64_t contentsStart = std::min(firstLineEnd + 1, b.length());
    const std::int64_t closeLine = wrapper->closeLine;
    if (name == u"src" || name == u"example" || name == u"export" || name == u"comment" || name == u"verse") {
        std::int64_t end = std::min(b.lineEnd(closeLine) + 1, b.length());
        // Each pass moves the end past at least one line feed or to the end of the text, so the
        // loop stops.
        while (end < b.length() && b.matchAt(u"[ \\t]*$", end))
            end = std::min(b.lineEnd(end) + 1, b.length());
        return {nodeStart, end};
    }
    // A position within the contents is refused, as is a block with no line between its ends. For
    // "#+begin_quote\nx\n#+end_quote" the contents start at 14 and the closing line at 16: offsets
    // 0 to 13 and those from 16 on give {14, 16}.
    if ((reference >= contentsStart && reference < closeLine) || contentsStart >= closeLine)
        throw Failure(u"Not in a block");
    return {contentsStart, closeLine};
}

} // namespace Narrowing

std::vector<GotoHeading::Target> GotoHeading::targets(const EditContext& context) {
    const DocumentModel model(context.tree());
    std::vector<Target> out;
    std::unordered_set<std::u16string> seen;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(model.headings.size()); ++i) {
        std::u16string path;
        // Returns the heading's title as displayed and adds nothing itself; the callers append it.
        auto add = [&](std::int64_t h) {
            return trimmed(displayed(model.headings[static_cast<size_t>(h)].title));
        };
        std::vector<std::u16string> parts;
        for (auto a : model.ancestors(i))
            parts.push_back(add(a));
        parts.push_back(add(i));
        for (size_t p = 0; p < parts.size(); ++p) {
            if (p) path += u"/";
            path += parts[p];
        }
        // "A" with a child "B" gives "A" and "A/B". The path is the key the answer is matched by,
        // so a second heading with the same path could not be told apart and is left out.
        if (seen.insert(path).second)
            out.push_back({path, model.headings[static_cast<size_t>(i)].headingRange.start});
    }
    return out;
}

CommandStep GotoHeading::run(const EditContext& context) const {
    const auto all = targets(context);
    if (all.empty()) return CommandStep::failed(u"No headings");
    if (const auto answer = context.answer(u"goto")) {
        for (const auto& t : all)
            if (t.path == *answer)
                return CommandStep::commit(
                    EditResult{context.revision(), {}, std::vector<TextRange>{{t.start, t.start}}, {}});
        return CommandStep::failed(u"No such heading");
    }
    Prompt p;
    p.key = u"goto";
    p.message = u"Goto:";
    for (const auto& t : all)
        p.choices.push_back(t.path);
    p.requireMatch = true;
    return CommandStep::prompt(std::move(p));
}

} // namespace quivane
