/*
 * Finds footnote references and definitions in a buffer and creates, visits, renumbers, sorts,
 * normalises and deletes them. Node positions come from a parse of the text, while labels and
 * extents are read from the buffer with patterns, so a tree passed in has to match the buffer's
 * current text. Sorting and normalising first check the footnote section, then collect what they
 * need, remove the old definitions, build an empty section and write the entries at point.
 * Changing the order of those steps would lose text or use outdated offsets.
 */
#include "OrgCore/Commands/Text/Footnotes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/Wrappers.h"

namespace quivane {

namespace {

constexpr std::u16string_view definitionLabel = uR"(\[fn:([-_\w]+)\])";
// Group 1 may be empty and group 2 is set only for inline text: "[fn:a]" has a label alone,
// "[fn:a:text]" has both, "[fn::text]" has a colon and an empty label.
constexpr std::u16string_view referenceOpening = uR"(\[fn:([-_\w]*)(:)?)";
// Matches what ends a definition: a heading, another definition, or at least two blank lines.
// Group 1 takes part only in the blank-line case, and readDefinition tells the cases apart by it.
constexpr std::u16string_view definitionBoundary = uR"(^(?:\*+ |\[fn:[-_\w]+\]|([ \t]*\r?\n){2,}))";
constexpr std::u16string_view notDefinitionMessage = u"The footnote section holds text that is not a footnote definition";

const std::u16string& sectionTitle() {
    static const std::u16string title = u"Footnotes";
    return title;
}

std::u16string number(std::int64_t n) { return u16(std::to_string(n)); }

// On a last line without a newline this gives the end of the text: in "ab\ncd", offset 0 gives 3
// and offset 4 gives 5.
std::int64_t nextLineStart(const EmacsBuffer& buffer, std::int64_t offset) {
    const std::int64_t e = buffer.lineEnd(offset);
    return e == buffer.length() ? e : e + 1;
}

bool isWhitespaceUnit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

std::u16string trimmed(std::u16string_view s) {
    size_t a = 0;
    size_t b = s.size();
    while (a < b && isWhitespaceUnit(s[a])) ++a;
    while (b > a && isWhitespaceUnit(s[b - 1])) --b;
    return std::u16string(s.substr(a, b - a));
}

// Parses the buffer as it stands now, so the tree is out of date after the next edit.
OrgTree parseBuffer(const EmacsBuffer& buffer) { return OrgParser::parse(buffer.text(), OrgSettings::defaults()); }

// Works out a definition's extent from the text, with the node giving only the start. For "[fn:1]
// Text\nmore\n\n\nafter" the boundary is found at 17 and the element ends at 19; the contents
// begin at 7, and the end, moved back over the blank lines, is 17.
std::optional<FootnoteDefinition> readDefinition(EmacsBuffer& buffer, const SyntaxNode& node) {
    const std::int64_t begin = node.offset();
    const auto label = buffer.matchAt(definitionLabel, begin);
    // A node whose text does not open with a plain label yields nothing and is left out of the
    // lists.
    if (!label || !(*label)[1]) return std::nullopt;
    FootnoteDefinition d;
    d.label = std::u16string(buffer.slice(*(*label)[1]));
    d.begin = begin;
    return buffer.saveExcursion([&]() -> std::optional<FootnoteDefinition> {
        // The search below replaces the buffer's last match, so it is saved here and put back for
        // the caller.
        const MatchRanges saved = buffer.lastMatch();
        std::int64_t elementEnd = buffer.length();
        // Starting at the end of the first line keeps the definition's own label from being taken
        // as the boundary.
        buffer.setPoint(buffer.lineEnd(begin));
        if (auto m = buffer.searchForward(definitionBoundary)) {
            if (!(*m)[1]) {
                elementEnd = (*m)[0]->start;
            } else {
                // After blank lines the element reaches to the start of the next line with text,
                // or to the end of the buffer.
                buffer.setPoint((*m)[0]->start);
                buffer.skipForward(EmacsBuffer::whitespace());
                elementEnd = buffer.point() == buffer.length() ? buffer.length() : buffer.lineStart(buffer.point());
            }
        }
        buffer.setLastMatch(saved);
        buffer.setPoint((*label)[0]->end);
        buffer.skipForward(EmacsBuffer::whitespace());
        // Contents stay unset when nothing but blanks follows the label. Text on the label's line
        // starts at its first non-blank character; text on a later line starts at that line's
        // beginning, indentation included.
        if (buffer.point() < elementEnd)
            d.contentsBegin =
                buffer.lineStart(buffer.point()) == begin ? buffer.point() : buffer.lineStart(buffer.point());
        // The end leaves out trailing blank lines but includes the newline of the last line with
        // text.
        buffer.setPoint(elementEnd);
        buffer.skipBackward(EmacsBuffer::whitespace());
        d.end = nextLineStart(buffer, buffer.point());
        return d;
    });
}

std::vector<FootnoteDefinition> definitionsOf(EmacsBuffer& buffer, const OrgTree& tree) {
    std::vector<FootnoteDefinition> out;
    for (const auto& node : tree.root().descendants())
        if (node.kind() == SyntaxKind::footnoteDefinition)
            if (auto d = readDefinition(buffer, node)) out.push_back(std::move(*d));
    return out;
}

// Where a definition's region starts: after the non-blank text before it.
std::int64_t definitionRegionStart(EmacsBuffer& buffer, const FootnoteDefinition& d) {
    // Blank lines above a definition belong to its region, so deleting the region removes them
    // too. In "text\n\n[fn:1] x" the definition begins at 6 and its region at 5.
    return buffer.saveExcursion([&] {
        buffer.setPoint(d.begin);
        buffer.skipBackward(EmacsBuffer::whitespace());
        return buffer.point() == 0 ? 0 : nextLineStart(buffer, buffer.point());
    });
}

// These kinds only hold other elements; footnoteReferenceAllowed looks past them for the element
// that decides.
bool isContainerKind(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::document:
    case SyntaxKind::zerothSection:
    case SyntaxKind::section:
    case SyntaxKind::plainList:
    case SyntaxKind::item:
    case SyntaxKind::drawer: return true;
    default: return false;
    }
}

// Inside objects a reference may go only into emphasis, scripts and radio
// targets (between their delimiters), never into a link.
bool objectAllows(const std::vector<SyntaxNode>& path, std::int64_t point) {
    // The path runs from the outside in, so the first object met from its end is the innermost
    // one.
    const SyntaxNode* object = nullptr;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (isInlineObjectKind(it->kind())) {
            object = &*it;
            break;
        }
    if (!object) return true;
    // At the object's first offset point is still in front of it, so the object has no say.
    if (point == object->offset()) return true;
    // A link anywhere on the path forbids a reference, even when emphasis inside the link is the
    // innermost object.
    for (const auto& node : path)
        if (node.kind() == SyntaxKind::link) return false;
    switch (object->kind()) {
    case SyntaxKind::bold:
    case SyntaxKind::italic:
    case SyntaxKind::underline:
    case SyntaxKind::strikeThrough:
    case SyntaxKind::superscript:
    case SyntaxKind::subscript:
    // For an object with range 0..6, such as "*bold*", points 1 to 5 pass: after the opening star
    // up to just before the closing one.
    case SyntaxKind::radioTarget: return object->offset() < point && point <= object->range().end - 1;
    default: return false;
    }
}

// Sorting and normalising rewrite the footnote section from the definitions
// alone; anything else in it would be lost, so they refuse instead.
void requireOnlyDefinitionsInSection(EmacsBuffer& buffer) {
    // Keeps the same regions as collectFootnoteDefinitions, the first definition of each label. A
    // repeated definition inside the section therefore counts as foreign text and is refused,
    // since rewriting would drop it.
    const auto definitions = footnoteDefinitions(buffer);
    std::vector<TextRange> kept;
    std::unordered_set<std::u16string> seen;
    for (const auto& d : definitions)
        if (seen.insert(d.label).second) kept.push_back({definitionRegionStart(buffer, d), d.end});
    buffer.saveExcursion([&] {
        const MatchRanges saved = buffer.lastMatch();
        buffer.setPoint(0);
        const std::u16string pattern = u"^\\*+ +" + EmacsBuffer::regexEscape(sectionTitle()) + u"[ \\t]*$";
        while (auto m = buffer.searchForward(pattern)) {
            const std::int64_t headingStart = buffer.lineStart((*m)[0]->start);
            const std::int64_t bodyStart = nextLineStart(buffer, (*m)[0]->end);
            // The subtree's end is measured from the heading, so point must be on it first.
            buffer.setPoint(headingStart);
            const std::int64_t end = buffer.endOfSubtree(true);
            for (std::int64_t i = bodyStart; i < end; ++i) {
                if (isWhitespaceUnit(buffer.unitAt(i))) continue;
                // The regions are in text order and do not overlap.
                auto region = std::upper_bound(kept.begin(), kept.end(), i,
                                               [](std::int64_t at, const TextRange& r) { return at < r.start; });
                if (region == kept.begin() || !std::prev(region)->contains(i))
                    throw EmacsBuffer::UserError(std::u16string(notDefinitionMessage));
                // Jumps to the region's last character, and the loop's increment then steps out of
                // it: for region 10..25, i becomes 24 and then 25.
                i = std::prev(region)->end - 1;
            }
            // The max keeps point from falling back before the heading's match, so that the search
            // moves forward.
            buffer.setPoint(std::max(end, (*m)[0]->end));
        }
        buffer.setLastMatch(saved);
    });
}

// With point at a reference's "[", writes the new label in place of the old
// one (or into the empty label of an anonymous reference); point ends after it.
void setLabel(EmacsBuffer& buffer, std::u16string_view label) {
    // The four units are "[fn:"; a text too short to hold them is left alone.
    if (buffer.point() + 4 > buffer.length()) return;
    buffer.setPoint(buffer.point() + 4);
    // A colon straight after "[fn:" means an empty label, so "[fn::text]" with label 3 becomes
    // "[fn:3:text]".
    if (buffer.point() < buffer.length() && buffer.unitAt(buffer.point()) == u':') {
        buffer.insert(label);
        return;
    }
    if (auto m = buffer.matchAt(u"([-_\\w]+)", buffer.point())) {
        const TextRange old = *(*m)[1];
        buffer.replace(old, label);
        // Old and new label may differ in length, so the end is counted from the new one:
        // replacing "12" by "3" at 4 leaves point at 5.
        buffer.setPoint(old.start + static_cast<std::int64_t>(label.size()));
    }
}

// Point must be where the entry goes. The leading newline puts a blank line before each entry, and
// consecutive calls append in order.
void insertDefinitionText(EmacsBuffer& buffer, std::u16string_view text) {
    std::u16string block = u"\n";
    block += text;
    block += u"\n";
    buffer.insert(block);
}

// Opens with a label as a definition does, so a reference whose definition is missing still gets
// an entry in the section.
std::u16string notFound(std::u16string_view label) {
    return u"[fn:" + std::u16string(label) + u"] DEFINITION NOT FOUND.";
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

std::vector<FootnoteDefinition> footnoteDefinitions(EmacsBuffer& buffer, const OrgTree* tree) {
    // Definitions come in tree order, and repeated labels are kept; callers that want one per
    // label filter them.
    if (tree) return definitionsOf(buffer, *tree);
    const OrgTree parsed = parseBuffer(buffer);
    return definitionsOf(buffer, parsed);
}

std::vector<FootnoteReference> footnoteReferences(EmacsBuffer& buffer, const OrgTree* tree) {
    std::optional<OrgTree> parsed;
    // The optional owns the new tree for the rest of the function, so that the pointer stays
    // valid.
    if (!tree) tree = &parsed.emplace(parseBuffer(buffer));
    const auto definitions = definitionsOf(buffer, *tree);
    std::vector<FootnoteReference> out;
    for (const auto& node : tree->root().descendants()) {
        if (node.kind() != SyntaxKind::footnoteReference) continue;
        const auto m = buffer.matchAt(referenceOpening, node.offset());
        if (!m) continue;
        FootnoteReference r;
        // An empty label is stored as no label, which is how the other functions recognise an
        // anonymous footnote.
        if ((*m)[1] && !(*m)[1]->empty()) r.label = std::u16string(buffer.slice(*(*m)[1]));
        r.begin = node.offset();
        r.end = node.range().end;
        // The contents lie between the second colon and the closing bracket: "[fn:a:hi]" at 0
        // gives 6..8. For "[fn::]" the range is the empty 5..5; the max keeps the end from
        // dropping below the start.
        if ((*m)[2]) r.contents = TextRange{(*m)[0]->end, std::max((*m)[0]->end, r.end - 1)};
        // Searching from the back picks the last definition that encloses the reference. Outside
        // all definitions the field stays unset, which marks a reference in the body.
        for (auto it = definitions.rbegin(); it != definitions.rend(); ++it)
            if (it->begin <= r.begin && r.begin < it->end) {
                r.definition = it->label;
                break;
            }
        out.push_back(std::move(r));
    }
    return out;
}

// Answers for the caret alone, so it parses just the top-level piece around it instead of the
// whole text.
bool footnoteAtCaret(const EditContext& context) {
    const std::int64_t length = context.length();
    const std::int64_t caret = std::clamp<std::int64_t>(context.caret(), 0, length);
    std::int64_t from = 0;
    std::int64_t to = length;
    // At the end of the text the caret is pulled back by one to fall into the last piece. With an
    // empty text or no root the whole range 0..length is used.
    if (const GreenNodePtr& root = context.tree().green(); root && length > 0)
        if (const auto found = root->childEndingAfter(std::min(caret, length - 1))) {
            from = found->offset;
            to = from + found->child().length;
        }
    // The piece has its own offsets starting at 0, hence the caret less the piece's start.
    EmacsBuffer part(std::make_shared<const std::u16string>(context.units(from, to)), caret - from,
                     context.tree().settings(), context.options(), context.now(), context.calendar());
    const std::int64_t point = part.point();
    const OrgTree tree = parseBuffer(part);
    for (const auto& reference : footnoteReferences(part, &tree))
        if (reference.begin <= point && point < reference.end) return true;
    for (const auto& definition : footnoteDefinitions(part, &tree))
        if (definition.begin <= point && point < definition.contentsBegin.value_or(definition.end)) return true;
    return false;
}

// Lists each label once, those of references first and then those found only on definitions.
// Anonymous references add nothing.
std::vector<std::u16string> footnoteLabels(EmacsBuffer& buffer) {
    const OrgTree tree = parseBuffer(buffer);
    std::vector<std::u16string> out;
    std::unordered_set<std::u16string> seen;
    for (const auto& r : footnoteReferences(buffer, &tree))
        if (r.label && seen.insert(*r.label).second) out.push_back(*r.label);
    for (const auto& d : footnoteDefinitions(buffer, &tree))
        if (seen.insert(d.label).second) out.push_back(d.label);
    return out;
}

// A labelled inline reference defines its footnote too, so the earlier of the first definition and
// the first such reference wins. The result is empty when neither is found.
std::optional<std::int64_t> footnoteDefinitionStart(EmacsBuffer& buffer, std::u16string_view label) {
    const OrgTree tree = parseBuffer(buffer);
    std::optional<std::int64_t> definition;
    for (const auto& d : footnoteDefinitions(buffer, &tree))
        if (d.label == label) {
            definition = d.begin;
            break;
        }
    std::optional<std::int64_t> inlineReference;
    for (const auto& r : footnoteReferences(buffer, &tree))
        if (r.contents && r.label == label && r.begin > 0) {
            inlineReference = r.begin;
            break;
        }
    if (definition && inlineReference) return std::min(*definition, *inlineReference);
    return definition ? definition : inlineReference;
}

bool footnoteReferenceAllowed(EmacsBuffer& buffer) {
    const std::int64_t point = buffer.point();
    // At the start of a line the inserted "[fn:N]" would read as a definition, not as a reference.
    if (point == 0 || buffer.unitAt(point - 1) == u'\n') return false;
    const OrgTree tree = parseBuffer(buffer);

    // The nodes that hold point, outermost first.
    std::vector<SyntaxNode> path;
    // Walks down from the root: at each level the first element ending after point is the one that
    // holds it. The walk stops at a token, or when nothing ends after point, as at the end of the
    // text.
    SyntaxNode node = tree.root();
    while (true) {
        std::optional<SyntaxNode> next;
        bool token = false;
        for (const auto& element : node.elements()) {
            const auto* child = std::get_if<SyntaxNode>(&element);
            const std::int64_t end = child ? child->range().end : std::get<SyntaxToken>(element).range.end;
            if (end > point) {
                if (child)
                    next = *child;
                else
                    token = true;
                break;
            }
        }
        if (token || !next) break;
        path.push_back(*next);
        node = *next;
    }

    const std::int64_t lineStart = buffer.lineStart(point);
    for (const auto& n : path) {
        if (n.kind() != SyntaxKind::heading) continue;
        if (n.offset() != lineStart) break;
        const auto title = n.firstChild(SyntaxKind::title);
        // On a heading's line a reference may go from the title's start up to the tags; among the
        // stars or within the tags it is refused.
        if (!title || point < title->offset()) return false;
        for (const auto& t : n.tokens())
            if (t.kind == SyntaxKind::tags) return point < t.range.start;
        return true;
    }

    // Picks the innermost element that is neither an object nor a mere container, since its kind
    // sets the rule.
    const SyntaxNode* context = nullptr;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (!isInlineObjectKind(it->kind()) && !isContainerKind(it->kind())) {
            context = &*it;
            break;
        }
    // With only containers and objects around point, the objects alone decide.
    if (!context) return objectAllows(path, point);
    switch (context->kind()) {
    case SyntaxKind::paragraph:
    case SyntaxKind::tableRow:
    case SyntaxKind::tableCell: return objectAllows(path, point);
    case SyntaxKind::block: {
        const std::int64_t start = context->offset();
        // Among blocks just verse blocks take references, and there only between the opening and
        // the closing line.
        if (!buffer.matchAt(u"[ \\t]*#\\+begin_verse", start)) return false;
        const auto wrapper = Wrappers::starting(start, tree);
        if (!wrapper) return false;
        return nextLineStart(buffer, start) <= point && point < wrapper->closeLine;
    }
    case SyntaxKind::footnoteDefinition: {
        for (const auto& d : footnoteDefinitions(buffer, &tree))
            if (d.begin == context->offset()) {
                // From the contents on, the usual object rules apply.
                if (d.contentsBegin && point >= *d.contentsBegin) return objectAllows(path, point);
                break;
            }
        // Before the contents, or without any, a blank must follow point: right after "[fn:1]" and
        // before a space passes, inside the label does not.
        return point < buffer.length() && isWhitespaceUnit(buffer.unitAt(point));
    }
    default: {
        // Other elements take no reference in their own text. The loop drops their trailing blank
        // lines, and points on those lines pass.
        std::int64_t e = std::min(context->range().end, buffer.length());
        while (e > 0 && isWhitespaceUnit(buffer.unitAt(e - 1))) --e;
        return point >= nextLineStart(buffer, e);
    }
    }
}

// ---------------------------------------------------------------------------
// Creation and navigation

void endOfMetaDataFull(EmacsBuffer& buffer) {
    // Moves point past a heading's planning line, property drawer, clock lines and other drawers,
    // to where the section's own text starts. createFootnoteDefinition calls it with point on the
    // section's heading.
    try {
        buffer.backToHeading();
    } catch (const EmacsBuffer::UserError&) {
        // Before the first heading: go on from point.
    }
    auto nextLine = [&] { buffer.setPoint(nextLineStart(buffer, buffer.point())); };
    nextLine();
    // The planning line is tested before the property drawer, since the two tests run once each
    // and in this order.
    if (buffer.looking(u"^[ \\t]*(CLOSED|DEADLINE|SCHEDULED):", false, false)) nextLine();
    if (auto m = buffer.looking(
            u"^[ \\t]*:PROPERTIES:[ \\t]*\\r?\\n(?:[ \\t]*:\\S+:(?:[ \\t].*)?[ \\t]*\\r?\\n)*?[ \\t]*:END:[ \\t]*$", true,
            true)) {
        buffer.setPoint((*m)[0]->end);
        buffer.forwardLine(1);
    }
    // The next heading follows at once, so the section is empty and point must not go beyond.
    if (buffer.bolp() && buffer.headingLevel(buffer.point())) return;
    // Drawers are searched no further than the next heading, so an ":END:" in a later section
    // cannot close one here.
    const std::int64_t limit = buffer.saveExcursion([&] {
        buffer.outlineNextHeading();
        return buffer.point();
    });
    // Each pass either moves at least one line on or returns, so the loop ends.
    while (buffer.point() < buffer.length()) {
        if (buffer.looking(u"[ \\t]*$|^[ \\t]*CLOCK:", false, false)) {
            nextLine();
        } else if (buffer.looking(u"[ \\t]*:[-_\\w]+:[ \\t]*$", false, false)) {
            if (limit < buffer.point()) return;
            const std::int64_t drawer = buffer.point();
            if (!buffer.searchForward(u"^[ \\t]*:END:[ \\t]*$", limit, true)) {
                // A drawer without its end line is treated as ordinary text, and point goes back
                // to where it opened.
                buffer.setPoint(drawer);
                return;
            }
            nextLine();
        } else {
            return;
        }
    }
}

// Deletes every section with the footnote title, text included, then writes a fresh heading at the
// end. Callers must have taken out the definitions they want to keep. Point ends after the new
// heading, where insertDefinitionText goes on.
void clearFootnoteSection(EmacsBuffer& buffer) {
    const std::u16string pattern = u"^\\*+ +" + EmacsBuffer::regexEscape(sectionTitle()) + u"[ \\t]*$";
    buffer.setPoint(0);
    while (auto m = buffer.searchForward(pattern)) {
        const std::int64_t start = buffer.lineStart((*m)[0]->start);
        buffer.setPoint(start);
        const std::int64_t end = buffer.endOfSubtree(true);
        buffer.deleteRegion(start, end);
        // The search resumes where the section was, because the text after it has moved there.
        buffer.setPoint(start);
    }
    buffer.setPoint(buffer.length());
    // Brings the end of the text to one form: "abc", "abc\n" and "abc\n\n" all become "abc\n\n"
    // before the heading, so repeated runs do not pile up blank lines.
    buffer.skipBackward(EmacsBuffer::whitespace());
    if (buffer.point() > 0) {
        buffer.setPoint(nextLineStart(buffer, buffer.point()));
        if (buffer.eolp()) buffer.insert(u"\n");
    }
    buffer.deleteRegion(buffer.point(), buffer.length());
    const std::int64_t noted = buffer.point();
    buffer.skipBackward(EmacsBuffer::whitespace());
    const std::int64_t p = std::min(nextLineStart(buffer, buffer.point()), noted);
    buffer.setPoint(noted);
    // No line between the last text and point means the blank line is still missing.
    if (buffer.countLines(p, noted) == 0) buffer.insert(u"\n");
    buffer.insert(u"* " + sectionTitle() + u"\n");
}

// Places an empty definition ahead of those already in the first footnote section, creating the
// section if there is none. The excursion restores point, so callers use the returned offset to go
// to the definition.
std::int64_t createFootnoteDefinition(EmacsBuffer& buffer, std::u16string_view label) {
    return buffer.saveExcursion([&] {
        buffer.setPoint(0);
        if (buffer.searchForward(u"^\\*+[ \\t]+" + EmacsBuffer::regexEscape(sectionTitle()) + u"[ \\t]*$")) {
            endOfMetaDataFull(buffer);
            if (buffer.point() > 0 && buffer.unitAt(buffer.point() - 1) != u'\n') buffer.insert(u"\n");
        } else {
            clearFootnoteSection(buffer);
        }
        // Reuses blank lines already there. In "* Footnotes\n\n[fn:1] a" point goes from 13 back
        // to 12, and the new line is written there with the blank line below it. Without a blank
        // line, point stays at the same offset and a newline is inserted first.
        const std::int64_t q = buffer.point();
        buffer.skipBackward(EmacsBuffer::whitespace());
        buffer.setPoint(std::min(q, nextLineStart(buffer, buffer.point())));
        if (buffer.point() == q) buffer.insert(u"\n");
        const std::int64_t start = buffer.point();
        buffer.insert(u"[fn:" + std::u16string(label) + u"] \n");
        return start;
    });
}

// The label must be followed by "]" or ":", which covers definitions and inline references alike
// and keeps label 1 from matching "[fn:12]". Without a match point stays at the given offset.
void gotoFootnoteDefinition(EmacsBuffer& buffer, std::u16string_view label, std::int64_t at) {
    buffer.setPoint(at);
    if (auto m = buffer.matchAt(u"\\[fn:" + EmacsBuffer::regexEscape(label) + u"[\\]:]", at))
        buffer.setPoint((*m)[0]->end);
}

// Gives the smallest free number, so gaps are filled: 1, 2 and 4 in use give 3.
std::u16string footnoteUniqueLabel(const std::vector<std::u16string>& labels) {
    const std::unordered_set<std::u16string> taken(labels.begin(), labels.end());
    // At most labels.size() + 1 candidates are tried.
    for (std::int64_t n = 1;; ++n)
        if (!taken.contains(number(n))) return number(n);
}

void newFootnote(EmacsBuffer& buffer) {
    const std::u16string label = footnoteUniqueLabel(footnoteLabels(buffer));
    // Checked before the first edit, so a refusal leaves the text unchanged.
    if (!footnoteReferenceAllowed(buffer)) throw EmacsBuffer::UserError(u"Cannot insert a footnote here");
    buffer.insert(u"[fn:" + label + u"]");
    // Comes after the reference is inserted, so the returned offset fits the text that holds both.
    const std::int64_t at = createFootnoteDefinition(buffer, label);
    gotoFootnoteDefinition(buffer, label, at);
}

// Prefers the nearest reference behind point and falls back to the first one ahead. Called from a
// definition, it thus finds the body reference above it, or one below when the definition comes
// first.
void gotoPreviousFootnoteReference(EmacsBuffer& buffer, std::u16string_view label) {
    std::vector<FootnoteReference> references;
    for (auto& r : footnoteReferences(buffer))
        if (r.label == label) references.push_back(std::move(r));
    // Counts "[fn:" and the label. One more unit takes in the character after the label, so for
    // "[fn:ab]" at 10 point must be at 17 or later.
    const auto n = static_cast<std::int64_t>(4 + label.size());
    for (auto it = references.rbegin(); it != references.rend(); ++it)
        if (it->begin + n + 1 <= buffer.point()) {
            buffer.setPoint(it->begin);
            return;
        }
    for (const auto& r : references)
        if (r.begin >= buffer.point()) {
            buffer.setPoint(r.begin);
            return;
        }
    throw EmacsBuffer::UserError(u"Cannot find reference of footnote \"" + std::u16string(label) + u"\"");
}

// ---------------------------------------------------------------------------
// Maintenance

std::vector<FootnoteReference> collectFootnoteReferences(EmacsBuffer& buffer, bool anonymous) {
    // Returns references in reading order: each body reference is followed by those in its
    // definition, and theirs in turn. If the body cites a and then b, and a's definition cites c,
    // the order is a, c, b.
    std::vector<FootnoteReference> kept;
    for (auto& r : footnoteReferences(buffer))
        if (anonymous || r.label) kept.push_back(std::move(r));

    // Per definition label, the labels of the references inside it.
    std::unordered_map<std::u16string, std::vector<std::optional<std::u16string>>> nested;
    std::unordered_map<std::u16string, size_t> lastWithLabel;
    std::optional<size_t> lastAnonymous;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].definition) nested[*kept[i].definition].push_back(kept[i].label);
        // Later references overwrite earlier ones, so a label leads to its last reference in the
        // text.
        if (kept[i].label)
            lastWithLabel[*kept[i].label] = i;
        else
            lastAnonymous = i;
    }

    std::vector<FootnoteReference> out;
    std::vector<bool> added(kept.size(), false);
    // A reference leads to the references inside its definition, depth first;
    // an explicit stack keeps long chains of definitions off the call stack.
    struct Frame {
        const std::vector<std::optional<std::u16string>>* labels;
        size_t next;
    };
    for (size_t top = 0; top < kept.size(); ++top) {
        // References inside definitions are not starting points; they are added only when a chain
        // from the body reaches them.
        if (kept[top].definition) continue;
        out.push_back(kept[top]);
        added[top] = true;
        std::vector<Frame> stack;
        auto enter = [&](size_t i) {
            // An anonymous reference has no separate definition to go into.
            if (!kept[i].label) return;
            if (auto it = nested.find(*kept[i].label); it != nested.end()) stack.push_back({&it->second, 0});
        };
        enter(top);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // All references in this definition are done, so the walk returns to the one that led
            // here.
            if (frame.next >= frame.labels->size()) {
                stack.pop_back();
                continue;
            }
            const auto& label = (*frame.labels)[frame.next++];
            std::optional<size_t> found;
            if (label) {
                if (auto it = lastWithLabel.find(*label); it != lastWithLabel.end()) found = it->second;
            } else {
                found = lastAnonymous;
            }
            // Skipping references already added ends the walk when two definitions cite each
            // other.
            if (!found || added[*found]) continue;
            out.push_back(kept[*found]);
            added[*found] = true;
            // This may grow the stack and invalidate `frame`, so it has to stay the last step of
            // the pass.
            enter(*found);
        }
    }
    return out;
}

// Returns the first definition of each label, label and text together, the last one in the text
// coming first. With `remove` set, the same regions are cut from the buffer; repeated definitions
// stay in place.
std::vector<CollectedFootnote> collectFootnoteDefinitions(EmacsBuffer& buffer, bool remove) {
    std::vector<CollectedFootnote> out;
    std::vector<TextRange> regions;
    std::unordered_set<std::u16string> seen;
    for (const auto& d : footnoteDefinitions(buffer)) {
        if (!seen.insert(d.label).second) continue;
        const TextRange region{definitionRegionStart(buffer, d), d.end};
        out.push_back({d.label, trimmed(buffer.slice(region))});
        regions.push_back(region);
    }
    // Deleting from the back keeps the offsets of the earlier regions valid.
    if (remove)
        for (auto it = regions.rbegin(); it != regions.rend(); ++it) buffer.deleteRegion(it->start, it->end);
    std::reverse(out.begin(), out.end());
    return out;
}

// Numbers all-digit labels by first appearance in reading order and leaves others, such as "note",
// untouched. References 3, 1, 3 turn label 3 into 1 and label 1 into 2.
void renumberFootnotes(EmacsBuffer& buffer) {
    static const Regex digits(u"^[0-9]+$");
    std::vector<FootnoteReference> numbered;
    for (auto& r : collectFootnoteReferences(buffer, false))
        if (digits.matchesWhole(*r.label)) numbered.push_back(std::move(r));
    // The mapping is complete before any label is written, and old labels are looked up in it, so
    // swapping two numbers cannot mix them up.
    std::unordered_map<std::u16string, std::u16string> renamed;
    std::int64_t given = 0;
    for (const auto& r : numbered)
        if (!renamed.contains(*r.label)) renamed.emplace(*r.label, number(++given));

    // New labels may be longer or shorter than the old ones; markers follow the shifts where the
    // stored offsets would not.
    std::vector<EmacsBuffer::MarkerRef> markers;
    for (const auto& r : numbered) markers.push_back(buffer.marker(r.begin, false));
    for (size_t i = 0; i < numbered.size(); ++i) {
        buffer.setPoint(markers[i]->position);
        setLabel(buffer, renamed.at(*numbered[i].label));
    }
    for (const auto& m : markers) buffer.release(m);

    buffer.setPoint(0);
    // Definitions are found by their label at a line start. Each is passed once, so the label read
    // here is still the old one.
    while (auto m = buffer.searchForward(uR"(^\[fn:([0-9]+)\])")) {
        const TextRange old = *(*m)[1];
        const std::u16string label(buffer.slice(old));
        const auto it = renamed.find(label);
        // A numbered definition that no collected reference names takes the next number after
        // those given out.
        const std::u16string fresh = it != renamed.end() ? it->second : number(++given);
        buffer.replace(old, fresh);
        // Continues after the closing bracket: a label at 4 replaced by "12" leads to 7.
        buffer.setPoint(old.start + static_cast<std::int64_t>(fresh.size()) + 1);
    }
}

// Rewrites the section in the order the references are read, with labels unchanged. Definitions
// that no plain reference names follow at the end.
void sortFootnotes(EmacsBuffer& buffer) {
    // Throws before anything is removed, so a refused sort leaves the text as it was.
    requireOnlyDefinitionsInSection(buffer);
    // Must be collected while the definitions are still in the text, since references inside them
    // are followed through them.
    const auto references = collectFootnoteReferences(buffer, false);
    const auto definitions = collectFootnoteDefinitions(buffer, true);
    clearFootnoteSection(buffer);
    std::unordered_set<std::u16string> handled;
    for (const auto& r : references) {
        // Inline references hold their own text and need no entry. They are not marked as handled
        // either, so a separate definition with the same label is still written below.
        if (r.contents || !handled.insert(*r.label).second) continue;
        const auto d = std::find_if(definitions.begin(), definitions.end(),
                                    [&](const CollectedFootnote& c) { return c.label == *r.label; });
        insertDefinitionText(buffer, d != definitions.end() ? d->text : notFound(*r.label));
    }
    for (const auto& d : definitions)
        if (!handled.contains(d.label)) insertDefinitionText(buffer, d.text);
}

// Turns all footnotes into numbered references with separate definitions, in reading order.
// References are rewritten first, inline texts are cut out as entries, and then the section is
// rebuilt from them and the old definitions.
void normalizeFootnotes(EmacsBuffer& buffer) {
    requireOnlyDefinitionsInSection(buffer);
    // A footnote's identity while normalising: the label it was written with,
    // or the number an anonymous one was given.
    using Key = std::variant<std::u16string, std::int64_t>;
    struct Entry {
        Key key;
        std::u16string text;
    };

    const auto references = collectFootnoteReferences(buffer, true);
    std::vector<EmacsBuffer::MarkerRef> markers;
    for (const auto& r : references) markers.push_back(buffer.marker(r.begin, false));
    std::int64_t n = 0;
    std::unordered_map<std::u16string, std::u16string> renamed;
    std::vector<Key> keys;
    std::deque<Entry> entries;
    for (size_t i = 0; i < references.size(); ++i) {
        const auto& r = references[i];
        std::u16string fresh;
        if (r.label) {
            // Further references with the same label reuse its number; an anonymous one gets a new
            // number each time.
            auto it = renamed.find(*r.label);
            if (it == renamed.end()) it = renamed.emplace(*r.label, number(++n)).first;
            fresh = it->second;
            keys.emplace_back(*r.label);
        } else {
            fresh = number(++n);
            keys.emplace_back(n);
        }
        buffer.setPoint(markers[i]->position);
        setLabel(buffer, fresh);
        if (r.contents) {
            // setLabel left point after the new label, so an inline text starts here with its
            // colon. "[fn:a:hi]" has become "[fn:1:hi]"; 5..8 is ":hi", and cutting it leaves
            // "[fn:1]".
            const std::int64_t from = buffer.point();
            const std::int64_t to = from + r.contents->length() + 1;
            if (from < buffer.length() && buffer.unitAt(from) == u':' && to <= buffer.length()) {
                const std::u16string written(buffer.slice(from, to));
                buffer.deleteRegion(from, to);
                // Inline texts go to the front, so the lookup below meets them before a separate
                // definition with the same label, which then ends up among the leftovers.
                entries.push_front({keys.back(), u"[fn:" + fresh + u"] " + trimmed(std::u16string_view(written).substr(1))});
            }
        }
    }
    for (const auto& m : markers) buffer.release(m);

    // Collected after the references were rewritten, so the texts hold the new numbers inside,
    // while their own labels are still the old ones that the keys use.
    for (auto& d : collectFootnoteDefinitions(buffer, true)) entries.push_back({Key(d.label), std::move(d.text)});
    clearFootnoteSection(buffer);

    std::set<Key> handled;
    // Entries written under a reference; any other entry, including a second
    // definition of a label already written, is kept with a fresh number, so
    // that normalising never drops a definition's text.
    std::set<const Entry*> written;
    static const Regex leadingLabel(uR"(^\[fn:(.*?)\])");
    for (size_t i = 0; i < keys.size(); ++i) {
        const Key& key = keys[i];
        // A footnote cited several times is written once, at its first reference.
        if (!handled.insert(key).second) continue;
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
        std::u16string text;
        if (const auto* label = std::get_if<std::u16string>(&key)) {
            const std::u16string& fresh = renamed.at(*label);
            if (entry == entries.end()) {
                text = notFound(fresh);
            } else {
                // Pointers can serve as identity because `entries` is not changed any more from
                // here on.
                written.insert(&*entry);
                text = entry->text;
                // A collected definition still opens with its old label, which gives way to the
                // number its references now carry.
                if (auto m = leadingLabel.matchAt(text, 0); m && m->matched(1))
                    text.replace(static_cast<size_t>(m->start(1)), static_cast<size_t>(m->end(1) - m->start(1)), fresh);
            }
        } else {
            // The entry is missing when no inline text was cut out for this footnote; the
            // placeholder then takes its place.
            if (entry != entries.end()) written.insert(&*entry);
            text = entry == entries.end() ? notFound(number(std::get<std::int64_t>(key))) : entry->text;
        }
        insertDefinitionText(buffer, text);
    }
    static const Regex anyLabel(uR"((?m)^\[fn:[-_\w]+\])");
    for (const auto& e : entries) {
        if (written.contains(&e)) continue;
        // Counting goes on from the last number given, so leftovers cannot clash with a footnote
        // already written.
        insertDefinitionText(buffer, anyLabel.replaceAll(e.text, u"[fn:" + number(++n) + u"]"));
    }
}

// Removes the footnote at point with all its references and definitions, and returns the message
// to show. A reference at point is tried before the definition around it, so inside a definition
// the cited footnote goes, not the enclosing one.
std::u16string deleteFootnote(EmacsBuffer& buffer) {
    const std::int64_t point = buffer.point();
    std::optional<std::u16string> label;
    for (const auto& r : footnoteReferences(buffer)) {
        if (r.begin > point || point >= r.end) continue;
        // Without a label nothing else can belong to it, so just this reference is deleted.
        if (!r.label) {
            buffer.deleteRegion(r.begin, r.end);
            return u"Anonymous footnote removed";
        }
        label = r.label;
        break;
    }
    // Point anywhere in a definition counts here, not only on its label.
    if (!label)
        for (const auto& d : footnoteDefinitions(buffer))
            if (d.begin <= point && point < std::max(d.end, d.begin + 1)) {
                label = d.label;
                break;
            }
    if (!label) throw EmacsBuffer::UserError(u"Don't know which footnote to remove");

    // Each deletion shortens the text, so both loops end.
    std::int64_t references = 0;
    while (true) {
        // Each deletion shifts offsets and may change how the text parses, so the list is read
        // anew every time.
        const auto all = footnoteReferences(buffer);
        const auto r = std::find_if(all.begin(), all.end(), [&](const FootnoteReference& x) { return x.label == label; });
        if (r == all.end()) break;
        buffer.deleteRegion(r->begin, r->end);
        ++references;
    }
    std::int64_t definitions = 0;
    while (true) {
        const auto all = footnoteDefinitions(buffer);
        const auto d = std::find_if(all.begin(), all.end(), [&](const FootnoteDefinition& x) { return x.label == *label; });
        if (d == all.end()) break;
        // Takes the blank lines above the definition along, so that no gap is left behind.
        buffer.deleteRegion(definitionRegionStart(buffer, *d), d->end);
        ++definitions;
    }
    return number(definitions) + u" definition(s) of and " + number(references) + u" reference(s) of footnote " +
           *label + u" removed";
}

} // namespace quivane
