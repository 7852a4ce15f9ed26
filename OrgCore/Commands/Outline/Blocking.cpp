#include "OrgCore/Commands/Outline/Blocking.h"

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Lists/OrgList.h"
#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Parser/Settings.h"

namespace quivane {

namespace {

// Walks up line by line; s - 1 is the newline that ends the line above. Text before the first
// heading gives nothing.
std::optional<std::int64_t> headingAtOrBefore(const EmacsBuffer& buffer, std::int64_t offset) {
    std::int64_t s = buffer.lineStart(offset);
    while (true) {
        if (buffer.headingLevel(s)) return s;
        if (s == 0) return std::nullopt;
        s = buffer.lineStart(s - 1);
    }
}

// A value of "nil" counts as not set; any other value, not just "t", switches the property on.
bool propertySet(EmacsBuffer& buffer, std::u16string_view name, std::int64_t heading) {
    const auto value = localProperty(buffer, name, heading);
    return value && *value != u"nil";
}

bool isNotDone(EmacsBuffer& buffer, std::int64_t at) {
    return buffer.saveExcursion([&] {
        buffer.setPoint(at);
        const auto keyword = todoKeyword(buffer);
        if (!keyword) return false;
        const auto all = buffer.keywordsInOrder();
        // The keyword must be a known one and not a done one. A heading without a keyword is not
        // open work, so it does not block.
        return std::find(all.begin(), all.end(), *keyword) != all.end() && !buffer.settings().isDone(*keyword);
    });
}

// orgGetHeading() relies on the group numbers: 1 stars, 2 keyword, 3 priority (a capital letter or
// 0 to 64), 4 title, 5 tags. The title is matched lazily, so that trailing tags fall into group 5.
std::u16string complexHeadingPattern(const EmacsBuffer& buffer) {
    return u"^(\\*+)(?: +(" + buffer.keywordAlternation() +
           u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))?" u"?(?:[ \t]+(:[[:alnum:]_@#%:]+:))?[ \t]*$";
}

} // namespace

const std::vector<std::u16string>& forbiddenBlocks() {
    static const std::vector<std::u16string> names{u"example", u"verse", u"src", u"export"};
    return names;
}

std::optional<std::u16string> notDoneHeadingPattern(const EmacsBuffer& buffer) {
    std::u16string joined;
    for (const auto& sequence : buffer.settings().todoSequences)
        for (const auto& k : sequence.active) {
            if (!joined.empty()) joined.push_back(u'|');
            joined += EmacsBuffer::regexEscape(k.name);
        }
    // An empty alternation would match headings that have no keyword at all, so callers get no
    // pattern instead.
    if (joined.empty()) return std::nullopt;
    return u"^(\\*+)(?: +(" + joined + u"))(?: +(.*?))?[ \t]*$";
}

std::u16string orgGetHeading(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&] {
        if (auto h = headingAtOrBefore(buffer, buffer.point())) buffer.setPoint(*h);
        const std::int64_t at = buffer.point();
        if (!buffer.bolp()) return std::u16string();
        const auto m = buffer.matchAt(complexHeadingPattern(buffer), at, buffer.lineEnd(at));
        if (!m) return std::u16string();
        std::u16string out;
        for (size_t g = 2; g <= 5; ++g) {
            if (!(*m)[g]) continue;
            if (!out.empty()) out.push_back(u' ');
            out += buffer.slice(*(*m)[g]);
        }
        return out;
    });
}

bool inBlock(EmacsBuffer& buffer, const std::vector<std::u16string>& names) {
    return buffer.saveExcursion([&] {
        const std::int64_t p = buffer.point();
        // The headings on either side limit the search, so a begin line in one entry is not paired
        // with an end line in another.
        buffer.outlinePreviousHeading();
        const std::int64_t upper = buffer.point();
        buffer.setPoint(p);
        buffer.outlineNextHeading();
        const std::int64_t lower = buffer.point();
        for (const auto& name : names) {
            const std::u16string begin = u"^[ \t]*#\\+begin_" + EmacsBuffer::regexEscape(name);
            const std::u16string end = u"^[ \t]*#\\+end_" + EmacsBuffer::regexEscape(name);
            buffer.setPoint(p);
            const auto b = buffer.searchBackward(begin, upper, true);
            if (!b) continue;
            buffer.setPoint((*b)[0]->end);
            const auto e = buffer.searchForward(end, lower, true);
            // If the first end line after the begin line closes before point, point lies behind
            // the block, not in it.
            if (!e || (*e)[0]->end <= p) continue;
            buffer.setPoint((*e)[0]->start);
            // Looks for a second begin line between the one found and the end line; if there is
            // one, that end belongs to it and not to the block around point. The + 1 keeps the
            // first begin line out of the search.
            if (!buffer.searchBackward(begin, (*b)[0]->start + 1, true)) return true;
        }
        return false;
    });
}

bool hasOpenCheckbox(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&] {
        const auto h = headingAtOrBefore(buffer, buffer.point());
        if (!h) return false;
        buffer.setPoint(*h);
        buffer.outlineNextHeading();
        // The bound is the next heading, so checkboxes under child headings do not count.
        const std::int64_t bound = buffer.point();
        buffer.setPoint(*h);
        // Both "[ ]" and the partly done "[-]" are open. A counter such as "[@5]" may stand before
        // the box.
        const std::u16string pattern =
            u"^" + itemPattern(buffer) + u"(?:\\[@(?:start:)?([0-9]+|[A-Za-z])\\][ \t]*)?\\[[- ]\\]";
        while (auto m = buffer.searchForward(pattern, bound)) {
            const std::int64_t end = (*m)[0]->end;
            // inBlock() judges the place at point, and a box inside a forbidden block is skipped
            // by searching on from its end.
            buffer.setPoint(end);
            if (!inBlock(buffer, forbiddenBlocks())) return true;
            buffer.setPoint(end);
        }
        return false;
    });
}

std::optional<std::u16string> hierarchyBlocker(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&]() -> std::optional<std::u16string> {
        const auto h = headingAtOrBefore(buffer, buffer.point());
        if (!h) return std::nullopt;
        const std::int64_t level = *buffer.headingLevel(*h);
        buffer.setPoint(*h);
        // Checks descendants of every depth and stops at the first heading that is not deeper than
        // the entry.
        while (buffer.outlineNextHeading() && buffer.point() < buffer.length() && buffer.outlineLevel() > level) {
            if (isNotDone(buffer, buffer.point())) return orgGetHeading(buffer);
        }
        const auto pattern = notDoneHeadingPattern(buffer);
        if (!pattern) return std::nullopt;
        buffer.setPoint(*h);
        if (!upHeadingSafe(buffer)) return std::nullopt;
        const std::int64_t parent = buffer.point();
        // Under an ORDERED parent, an open heading between the parent and this entry has to be
        // done first. Here the whole heading line is returned, stars included.
        if (propertySet(buffer, u"ORDERED", parent)) {
            const std::int64_t e = buffer.lineEnd(parent);
            buffer.setPoint(e < buffer.length() ? e + 1 : buffer.length());
            if (auto m = buffer.searchForward(*pattern, *h)) return std::u16string(buffer.slice(*(*m)[0]));
        }
        std::int64_t a = parent;
        while (true) {
            if (!buffer.matchAt(*pattern, a, buffer.lineEnd(a))) return std::nullopt;
            const std::int64_t aLevel = *buffer.headingLevel(a);
            if (aLevel < 2) return std::nullopt;
            std::optional<std::int64_t> p;
            // The parent is the nearest heading above with fewer stars.
            for (std::int64_t s = a; s > 0;) {
                s = buffer.lineStart(s - 1);
                if (auto l = buffer.headingLevel(s); l && *l < aLevel) {
                    p = s;
                    break;
                }
            }
            if (!p) return std::nullopt;
            if (propertySet(buffer, u"ORDERED", *p)) {
                const std::int64_t e = buffer.lineEnd(*p);
                buffer.setPoint(e < buffer.length() ? e + 1 : buffer.length());
                if (auto m = buffer.searchForward(*pattern, a)) {
                    buffer.setPoint((*m)[0]->start);
                    return orgGetHeading(buffer);
                }
            }
            a = *p;
        }
    });
}

std::optional<std::u16string> todoBlockedMessage(EmacsBuffer& buffer, const std::optional<std::u16string>& from,
                                                 const std::optional<std::u16string>& to) {
    const auto& options = buffer.options();
    // Removing the keyword leaves `to` unset and is not blocked.
    if (!to || (!options.enforceTodoDependencies && !options.enforceTodoCheckboxDependencies)) return std::nullopt;
    const auto& settings = buffer.settings();
    if (!settings.isDone(*to)) return std::nullopt;
    // Going from one done state to another closes nothing new.
    if (from && settings.isDone(*from)) return std::nullopt;
    const auto h = headingAtOrBefore(buffer, buffer.point());
    if (!h) return std::nullopt;
    // NOBLOCKING on the entry itself lifts both checks, for checkboxes as well as for the
    // hierarchy.
    if (propertySet(buffer, u"NOBLOCKING", *h)) return std::nullopt;
    std::u16string reason;
    // Open checkboxes are named first; the hierarchy is searched only when there are none or their
    // check is off.
    if (options.enforceTodoCheckboxDependencies && hasOpenCheckbox(buffer)) {
        reason = u"contained checkboxes";
    } else {
        if (!options.enforceTodoDependencies) return std::nullopt;
        const auto blocker = hierarchyBlocker(buffer);
        if (!blocker) return std::nullopt;
        reason = u"\"" + *blocker + u"\"";
    }
    return u"TODO state change from " + from.value_or(u"nil") + u" to " + *to + u" blocked (by " + reason + u")";
}

bool ToggleOrderedProperty::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep ToggleOrderedProperty::run(const EditContext& context) const {
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        buffer.saveExcursion([&] {
            const std::int64_t h = buffer.backToHeading();
            const auto& tag = buffer.options().trackOrderedPropertyWithTag;
            // An ORDERED of "nil" counts as off, so toggling overwrites it with "t".
            if (propertySet(buffer, u"ORDERED", h)) {
                entryDelete(buffer, u"ORDERED");
                if (tag) {
                    auto list = SetTags::tags(buffer);
                    // Takes out every copy of the tracking tag and leaves the entry's other tags
                    // as they are.
                    list.erase(std::remove(list.begin(), list.end(), *tag), list.end());
                    SetTags::set(list, buffer);
                }
                buffer.message = u"Subtasks can be completed in arbitrary order";
            } else {
                entryPut(buffer, u"ORDERED", u"t");
                if (tag) {
                    auto list = SetTags::tags(buffer);
                    // The tag may already have been set by hand, so it is added only when absent.
                    if (std::find(list.begin(), list.end(), *tag) == list.end()) list.push_back(*tag);
                    SetTags::set(list, buffer);
                }
                buffer.message = u"Subtasks must be completed in sequence";
            }
        });
    });
}

} // namespace quivane
