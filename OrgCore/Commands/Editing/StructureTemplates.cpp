/*
 * Asks for a structure template through key menus or a typed name, then writes the block's begin
 * and end lines into the buffer. run keeps no state of its own: it looks up the answers given so
 * far and returns the next prompt, a failure or the finished edit. The menus come from groups, and
 * from secondKeys where one letter stands for several templates. insertStructureTemplate does the
 * writing and calls escapeCode for contents that must stay verbatim.
 */
#include "OrgCore/Commands/Editing/StructureTemplates.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

constexpr char32_t tab = U'\t';


// Names at most three types and marks the rest with dots: types a, b, c and d give "a, b, c, ...".
std::u16string groupLabel(const InsertStructureTemplate::Group& group) {
    std::u16string label;
    const size_t shown = std::min<size_t>(group.templates.size(), 3);
    for (size_t i = 0; i < shown; ++i) {
        if (i) label += u", ";
        label += group.templates[i].type;
    }
    if (group.templates.size() >= 4) label += u", ...";
    return label;
}

Prompt menuPrompt(std::u16string key, std::u16string message, std::vector<FastSelection::Item> items) {
    Prompt p;
    p.key = std::move(key);
    p.message = std::move(message);
    p.requireMatch = true;
    FastSelection menu;
    menu.items = std::move(items);
    p.fast = std::move(menu);
    return p;
}

// Takes the first selection alone; an empty one counts as no region, so the block then goes in at
// the caret.
CommandStep insertBlock(const EditContext& context, std::u16string type) {
    std::optional<TextRange> region;
    if (!context.selection().empty() && !context.selection().front().empty()) region = context.selection().front();
    return commitBuffer(context, [&](EmacsBuffer& b) { insertStructureTemplate(b, type, region); });
}

// Spaces up to `column` from point (none when point is there or beyond).
void indentTo(EmacsBuffer& b, std::int64_t column) {
    const std::int64_t current = b.currentColumn();
    if (current < column) b.insert(std::u16string(static_cast<size_t>(column - current), u' '));
}

// The result is a column, not a count of units, and point is put back since the caller goes on to
// test what stands before it.
std::int64_t lineIndentation(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        const std::int64_t line = b.lineStart(b.point());
        b.setPoint(line);
        b.skipForward(EmacsBuffer::blanks());
        return b.currentColumn();
    });
}

bool onlyBlanks(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

} // namespace

std::vector<InsertStructureTemplate::Group> InsertStructureTemplate::groups(
    const std::vector<StructureTemplate>& templates) {
    std::vector<Group> out;
    for (const auto& t : templates) {
        if (t.key.empty()) continue;
        const char32_t letter = toScalars(t.key).front();
        auto it = std::find_if(out.begin(), out.end(), [&](const Group& g) { return g.letter == letter; });
        if (it == out.end()) {
            out.push_back({letter, {t}});
        } else {
            it->templates.push_back(t);
        }
    }
    return out;
}

// Shorter keys choose first because they have fewer candidates. For "s", "sa" and "sab" the pairs
// are s+Tab, "sa" and, as "sa" is gone, "sb", so the result is Tab, "a", "b". An empty key, or two
// equal keys of one or two characters, leaves a template without a candidate, and the whole set is
// given up.
std::optional<std::vector<char32_t>> InsertStructureTemplate::secondKeys(
    const std::vector<StructureTemplate>& templates) {
    std::vector<std::u32string> keys;
    for (const auto& t : templates)
        keys.push_back(toScalars(t.key));
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Indices are sorted rather than the keys, so that second can be filled in list order; the
    // stable sort lets earlier templates win among keys of equal length.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].size() < keys[b].size(); });

    std::vector<std::u32string> taken;
    std::vector<char32_t> second(keys.size(), 0);
    auto isTaken = [&](const std::u32string& c) { return std::find(taken.begin(), taken.end(), c) != taken.end(); };
    for (size_t index : order) {
        const std::u32string& key = keys[index];
        std::optional<std::u32string> candidate;
        if (key.size() == 2) {
            if (!isTaken(key)) candidate = key;
        } else if (key.size() == 1) {
            const std::u32string c{key[0], tab};
            if (!isTaken(c)) candidate = c;
        } else {
            for (size_t i = 1; i < key.size() && !candidate; ++i) {
                const std::u32string c{key[0], key[i]};
                if (!isTaken(c)) candidate = c;
            }
        }
        if (!candidate) return std::nullopt;
        taken.push_back(*candidate);
        second[index] = (*candidate)[1];
    }
    return second;
}

CommandStep InsertStructureTemplate::run(const EditContext& context) const {
    const std::vector<StructureTemplate>& templates =
        context.options().structureTemplates ? *context.options().structureTemplates : StructureTemplate::defaults();
    const auto menuGroups = groups(templates);

    const auto answer = context.answer(u"template");
    if (!answer) {
        std::vector<FastSelection::Item> items;
        for (const auto& g : menuGroups)
            items.push_back(FastSelection::option(g.letter, groupLabel(g)));
        items.push_back(FastSelection::option(tab, u"other (Tab)"));
        return CommandStep::prompt(menuPrompt(u"template", u"Insert block: [key] or Tab to type one", std::move(items)));
    }
    if (*answer == u"\t") {
        const auto type = context.answer(u"type");
        if (!type) {
            Prompt p;
            p.key = u"type";
            p.message = u"Structure type:";
            p.requireMatch = true;
            return CommandStep::prompt(std::move(p));
        }
        if (type->empty()) return CommandStep::failed(u"Empty structure type");
        return insertBlock(context, *type);
    }

    // An answer that is not exactly one scalar matches no group and ends in "Quit".
    const std::u32string letter = toScalars(*answer);
    auto group = std::find_if(menuGroups.begin(), menuGroups.end(),
                              [&](const Group& g) { return letter.size() == 1 && letter[0] == g.letter; });
    if (group == menuGroups.end()) return CommandStep::failed(u"Quit");
    // A group of one needs no second menu: the rest of its key plays no part.
    if (group->templates.size() == 1) return insertBlock(context, group->templates.front().type);

    const auto seconds = secondKeys(group->templates);
    if (!seconds)
        return CommandStep::failed(u"Could not make unique key for `" + group->templates.back().key + u"'");
    const auto second = context.answer(u"template2");
    if (!second) {
        std::vector<FastSelection::Item> items;
        for (size_t i = 0; i < group->templates.size(); ++i)
            items.push_back(FastSelection::option((*seconds)[i], group->templates[i].type));
        return CommandStep::prompt(menuPrompt(u"template2", u"Insert block: [key]", std::move(items)));
    }
    const std::u32string secondKey = toScalars(*second);
    for (size_t i = 0; i < group->templates.size(); ++i)
        if (secondKey.size() == 1 && secondKey[0] == (*seconds)[i])
            return insertBlock(context, group->templates[i].type);
    return CommandStep::failed(u"Quit");
}

// The begin line carries the whole type and the end line its first word: "src python" gives
// "#+begin_src python" and "#+end_src".
void insertStructureTemplate(EmacsBuffer& b, std::u16string_view type, std::optional<TextRange> region) {
    std::vector<std::u16string_view> pieces;
    for (size_t start = 0; start <= type.size();) {
        // With no further space the minimum is the size itself, so start ends up one past it and
        // the loop stops; runs of spaces add no empty piece.
        const size_t space = std::min(type.find(u' ', start), type.size());
        if (space > start) pieces.push_back(type.substr(start, space - start));
        start = space + 1;
    }
    const std::u16string name = pieces.empty() ? std::u16string() : std::u16string(pieces.front());
    const std::u16string lower = toLowerFull(type);
    // The whole type is compared, so "src" gets a trailing space to go on typing after, while "src
    // python" does not.
    const bool extended = lower == u"src" || lower == u"export";
    const bool verbatim = lower.starts_with(u"example") || lower.starts_with(u"export") ||
                          lower.starts_with(u"src") || lower.starts_with(u"comment");
    const bool upper = name == toUpperFull(name);

    EmacsBuffer::MarkerRef regionEnd;
    if (region) {
        // The marker follows the region's end while the begin line and the commas push it along.
        regionEnd = b.marker(region->end);
        b.setPoint(region->start);
    }
    const std::int64_t column = lineIndentation(b);
    // Starting at the line start keeps the indentation of the first wrapped line; with text before
    // point the line is split instead.
    if (onlyBlanks(b.slice(b.lineStart(b.point()), b.point()))) {
        b.setPoint(b.lineStart(b.point()));
    } else {
        b.insert(u"\n");
    }
    const auto begin = b.marker(b.point());
    indentTo(b, column);
    b.insert(upper ? u"#+BEGIN_" : u"#+begin_");
    b.insert(type);
    if (extended) b.insert(u" ");
    b.insert(u"\n");

    if (regionEnd) {
        if (verbatim) escapeCode(b, b.point(), regionEnd->position);
        b.setPoint(regionEnd->position);
        b.skipBackward(EmacsBuffer::whitespace());
        // When something other than a line end follows the contents, it is moved to a line of its
        // own: wrapping "ab" in "ab cd" leaves " cd" below the end line.
        if (!b.eolp()) {
            b.insert(u"\n");
            b.setPoint(b.point() - 1);
        }
        b.setPoint(b.lineEnd(b.point()));
        b.release(regionEnd);
    }
    if (!b.bolp()) b.insert(u"\n");
    indentTo(b, column);
    b.insert(upper ? u"#+END_" : u"#+end_");
    b.insert(name);
    const std::int64_t end = b.lineContentEnd(b.point());
    // On a blank line the leftover blanks go and its own line end closes the block; otherwise the
    // newline keeps the following text off the end line.
    if (onlyBlanks(b.slice(b.point(), end))) {
        b.deleteRegion(b.point(), end);
    } else {
        b.insert(u"\n");
    }
    if (b.point() == b.length() && !b.bolp()) b.insert(u"\n");

    // This relies on begin still marking the start of the begin line. An extended type leaves
    // point after its trailing space, the others at the first non-blank of the next line, which is
    // the end line when no region was wrapped.
    b.setPoint(begin->position);
    b.release(begin);
    if (extended) {
        b.setPoint(b.lineEnd(b.point()));
    } else {
        b.forwardLine(1);
        b.skipForward(EmacsBuffer::blanks());
    }
}

void escapeCode(EmacsBuffer& b, std::int64_t from, std::int64_t to) {
    // A marker rather than the offset, because each comma lengthens the text and the last lines
    // would otherwise fall outside the range.
    const auto end = b.marker(to);
    b.setPoint(from);
    while (b.point() < end->position) {
        if (!b.searchForward(u"^[ \\t]*(,*(?:\\*|#\\+))", end->position)) break;
        // Group 1 starts after the indentation, so "  * x" becomes "  ,* x" and ",* x" becomes
        // ",,* x".
        const std::int64_t at = b.lastMatch()[1]->start;
        b.setPoint(at);
        b.insert(u",");
        b.setPoint(b.lineEnd(b.point()));
    }
    b.release(end);
}

} // namespace quivane
