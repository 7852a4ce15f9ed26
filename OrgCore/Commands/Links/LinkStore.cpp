/*
 * Builds links that lead back to the caret's place: a file link with a search text, an ID link or
 * a denote link. store goes from the most exact place to the least, trying a target around the
 * caret, then preciseTarget, then the file alone. storeID and storeDenote give nothing when there
 * is no ID or identifier to build on. Both read properties through an EntryBuffer, a working
 * buffer placed on the entry, and return only a link, never an edit.
 */
#include "OrgCore/Commands/Links/LinkStore.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::Links {

namespace {

bool isBlankText(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return isWhiteSpaceScalar(c); });
}

// The line holding `offset` (limited to the text), without its line feed.
std::pair<std::int64_t, std::u16string_view> lineAt(std::u16string_view text, std::int64_t offset) {
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    // The search starts one unit back, so an offset just after a line feed belongs to the new
    // line: in "ab\ncd" offset 2 gives "ab" and offset 3 gives "cd". At 0 there is no unit before,
    // and at - 1 would wrap round to a search of the whole text.
    const auto before = at == 0 ? std::u16string_view::npos : text.rfind(u'\n', at - 1);
    const std::size_t start = before == std::u16string_view::npos ? 0 : before + 1;
    auto end = text.find(u'\n', at);
    if (end == std::u16string_view::npos) end = text.size();
    return {static_cast<std::int64_t>(start), text.substr(start, end - start)};
}

// The containers namedElement looks inside. A node of another kind ends its descent and is taken
// whole.
bool descends(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::document:
    case SyntaxKind::zerothSection:
    case SyntaxKind::section:
    case SyntaxKind::plainList:
    case SyntaxKind::item:
    case SyntaxKind::drawer:
    case SyntaxKind::footnoteDefinition: return true;
    default: return false;
    }
}

// A buffer over the context's text with point on the entry's heading line, or
// at 0 for the file level.
struct EntryBuffer {
    EmacsBuffer buffer;
    bool inHeading = false;

    // The caret is limited to the text before the buffer takes it as its point.
    explicit EntryBuffer(const EditContext& context)
        : buffer(context.sharedText(), std::clamp<std::int64_t>(context.caret(), 0, static_cast<std::int64_t>(context.text().size())),
                 context.tree().settings(), context.options(), context.now(), context.calendar()) {
        inHeading = buffer.outlineLevel() > 0;
        if (inHeading) {
            buffer.backToHeading();
        } else {
            buffer.setPoint(0);
        }
    }
};

} // namespace

std::optional<std::u16string> targetAtCaret(const EditContext& context) {
    const std::u16string_view text = context.text();
    const auto [start, line] = lineAt(text, context.caret());
    const std::int64_t caret = std::clamp<std::int64_t>(context.caret(), 0, static_cast<std::int64_t>(text.size())) - start;
    static const Regex pattern(u"[^<]<<([^<>]+)>>[^>]");
    std::int64_t from = 0;
    while (from <= static_cast<std::int64_t>(line.size())) {
        const auto match = pattern.search(line, from);
        // Matches come from left to right, so once one starts after the caret no later one can
        // hold it.
        if (!match || match->start() > caret) return std::nullopt;
        // The match includes the unit on each side of the brackets, and both ends count: in "a
        // <<x>> b" it runs from 1 to 8, and carets 1 to 8 give "x".
        if (match->end() >= caret) return std::u16string(match->group(line, 1));
        // Goes on from one past the start and not from the end: in "<<x>> <<y>>" the blank between
        // belongs to both matches, and skipping it would lose the second.
        from = match->start() + 1;
    }
    return std::nullopt;
}

// Goes down from the root to the element holding `position`, then looks at the keywords attached
// above it. The offset returned is the start of the first attached keyword, not of the name line
// or the element.
std::optional<std::pair<std::u16string, std::int64_t>> namedElement(std::int64_t position, const OrgTree& tree) {
    SyntaxNode current = tree.root();
    const std::int64_t documentEnd = current.range().end;
    std::vector<SyntaxNode> children;
    std::size_t element = 0;
    for (;;) {
        children = current.children();
        std::optional<std::size_t> holding;
        for (std::size_t i = 0; i < children.size() && !holding; ++i) {
            const TextRange r = children[i].range();
            // Ranges leave out their end, so a position between two nodes belongs to the second.
            // At the end of the document there is no second, and the node that ends there is
            // taken.
            if ((r.start <= position && position < r.end) || (position == documentEnd && r.end == position))
                holding = i;
        }
        if (!holding) return std::nullopt;
        const SyntaxNode& child = children[*holding];
        if (child.kind() == SyntaxKind::affiliatedKeyword) {
            // On a keyword line, the element meant is the one after the whole run of keywords. It
            // has to begin exactly where the last keyword ends; otherwise the keywords are
            // attached to nothing.
            std::size_t next = *holding;
            while (next < children.size() && children[next].kind() == SyntaxKind::affiliatedKeyword)
                ++next;
            if (next == children.size() || children[next].range().start != children[next - 1].range().end)
                return std::nullopt;
            element = next;
            break;
        }
        if (descends(child.kind())) {
            current = child;
            continue;
        }
        element = *holding;
        break;
    }
    std::size_t first = element;
    // Goes back only over keywords that touch one another, so a gap ends the group. With none
    // attached, `first` stays equal to `element` and the loop below does not run.
    while (first > 0 && children[first - 1].kind() == SyntaxKind::affiliatedKeyword &&
           children[first - 1].range().end == children[first].range().start)
        --first;
    static const Regex nameLine(u"^[ \\t]*#\\+NAME:[ \\t]*(.*?)[ \\t]*\\n?$", Regex::caseInsensitive);
    // Runs from the keyword nearest the element upwards, so of several names the lowest one that
    // is not empty wins.
    for (std::size_t k = element; k-- > first;) {
        const std::u16string text = children[k].text();
        const auto match = nameLine.search(text);
        if (!match || match->start() != 0) continue;
        const auto name = match->group(text, 1);
        if (!name.empty()) return std::make_pair(std::u16string(name), children[first].range().start);
    }
    return std::nullopt;
}

std::optional<PreciseTarget> preciseTarget(const EditContext& context) {
    const std::u16string_view text = context.text();
    const std::int64_t caret = context.caret();
    std::optional<PreciseTarget> out;
    if (!context.selection().empty() && context.selection().front().start < context.selection().front().end) {
        const TextRange s = context.selection().front();
        const auto selected = text.substr(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end - s.start));
        out = PreciseTarget{normalize(selected, true), std::nullopt, s.start};
    } else if (auto named = namedElement(caret, context.tree())) {
        out = PreciseTarget{named->first, named->first, named->second};
    } else {
        const DocumentModel model(context.tree());
        const HeadingInfo* heading = nullptr;
        // Without a break the last heading that starts at or before the caret is kept, which
        // relies on the headings being in document order.
        for (const auto& h : model.headings)
            if (h.headingRange.start <= caret) heading = &h;
        if (heading) {
            const auto title = normalizedTitle(heading->title);
            std::optional<std::u16string> customID;
            // Keys are compared in upper case, so custom_id counts as well, and the last match
            // wins.
            for (const auto& property : heading->properties())
                if (toUpperFull(property.key) == u"CUSTOM_ID") customID = property.value;
            // The title Plan gives the search "*Plan", or "#p1" when the custom ID is p1; the
            // description is the title in both cases.
            out = PreciseTarget{customID ? u"#" + *customID : u"*" + title, title, heading->headingRange.start};
        } else {
            const auto [start, line] = lineAt(text, caret);
            std::u16string_view trimmedLine = line;
            // lineAt cuts at the line feed, so a line ending in CR LF still has its carriage
            // return here.
            while (!trimmedLine.empty() && (trimmedLine.back() == u'\r' || trimmedLine.back() == u'\n'))
                trimmedLine.remove_suffix(1);
            out = PreciseTarget{normalize(trimmedLine, true), std::nullopt, start};
        }
    }
    // A blank search text would lead nowhere; store then falls back to the link to the file alone.
    if (isBlankText(out->search)) return std::nullopt;
    return out;
}

StoredLink store(const EditContext& context, std::u16string_view path) {
    const std::u16string base = u"file:" + std::u16string(path);
    // For the path notes.org and a target x this gives file:notes.org::x, without a description.
    if (auto target = targetAtCaret(context)) return {base + u"::" + *target, std::nullopt};
    if (auto precise = preciseTarget(context)) {
        std::optional<std::u16string> description;
        if (precise->description) description = displayFormat(*precise->description);
        return {base + u"::" + precise->search, description};
    }
    return {base, std::nullopt};
}

std::optional<StoredLink> storeID(const EditContext& context, std::u16string_view fileName) {
    EntryBuffer entry(context);
    EmacsBuffer& b = entry.buffer;
    const auto id = entryProperty(b, u"ID");
    if (!id) return std::nullopt;
    const std::u16string link = u"id:" + *id;
    // Point is at the heading's start, or at 0 for the file. A search text is added only for a
    // place after that; the heading itself starts at the point, so the ID alone is enough for it.
    if (auto precise = preciseTarget(context); precise && precise->position > b.point())
        return StoredLink{link + u"::" + precise->search, precise->description};
    if (!entry.inHeading) return StoredLink{link, keyword(b, u"TITLE").value_or(std::u16string(fileName))};
    const std::u16string keywords = b.keywordAlternation();
    const std::u16string pattern = u"^\\*+" + (keywords.empty() ? std::u16string() : u"(?: (?:" + keywords + u"))?") +
                                   u"(?: \\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\])?(?: (.*?))??"
                                   u"(?:[ \\t]+(:[\\p{L}\\p{N}_@#%:]+:))?[ \\t]*$";
    const auto match = b.lookingAt(pattern);
    if (!match) return StoredLink{link, link};
    if (auto title = b.lastMatchText(1)) return StoredLink{link, std::u16string(*title)};
    return StoredLink{link, std::u16string(b.slice(*(*match)[0]))};
}

std::optional<StoredLink> storeDenote(const EditContext& context, std::u16string_view path) {
    const auto identifier = Denote::identifier(path);
    if (!identifier) return std::nullopt;
    std::u16string description;
    // The front matter's title comes first, then the one in the file name with its hyphens as
    // blanks: my-first-note becomes "my first note". With neither, the description is empty text.
    if (auto title = Denote::frontMatter(context.text()).title) {
        description = *title;
    } else if (auto slug = Denote::name(path).title) {
        description = *slug;
        std::replace(description.begin(), description.end(), u'-', u' ');
    }
    EntryBuffer entry(context);
    std::u16string link = u"denote:" + *identifier;
    // The custom ID is read only inside a heading; p1 adds "::#p1" to the link, while the
    // description stays that of the file.
    if (entry.inHeading) {
        if (auto customID = entryProperty(entry.buffer, u"CUSTOM_ID")) link += u"::#" + *customID;
    }
    return StoredLink{link, description};
}

} // namespace quivane::Links
