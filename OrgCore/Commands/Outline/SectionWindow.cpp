#include "OrgCore/Commands/Outline/SectionWindow.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Syntax/LineEnds.h"

namespace quivane {

namespace {

// The stars opening the line at `offset`.
std::int64_t starsAt(const EditContext& context, std::int64_t offset) {
    std::int64_t n = 0;
    for (std::int64_t at = offset; at < context.length(); at += 64) {
        const std::u16string chunk = context.units(at, std::min(context.length(), at + 64));
        for (const char16_t c : chunk) {
            if (c != u'*') return n;
            ++n;
        }
    }
    return n;
}

// Where the line holding the last unit before `offset` that is not white
// space starts (as EmacsBuffer::whitespace counts it); 0 when there is none.
std::int64_t lastContentLineBefore(const EditContext& context, std::int64_t offset) {
    constexpr std::int64_t stretch = 256;
    for (std::int64_t at = offset; at > 0; at -= stretch) {
        const std::int64_t begin = std::max<std::int64_t>(0, at - stretch);
        const std::u16string units = context.units(begin, at);
        for (std::size_t i = units.size(); i > 0; --i) {
            const char16_t c = units[i - 1];
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return context.lineStart(begin + static_cast<std::int64_t>(i) - 1);
        }
    }
    return 0;
}

// The context's hidden ranges that meet [from, to), cut to it and moved
// with it: asked of the context one offset at a time, and copied only when
// a command reads them all.
EditContext::Hidden hiddenWithin(const EditContext& context, std::int64_t from, std::int64_t to) {
    const auto cut = [from, to](TextRange r) -> std::optional<TextRange> {
        if (r.start > to || r.end < from) return std::nullopt;
        return TextRange{std::max(r.start, from) - from, std::min(r.end, to) - from};
    };
    EditContext::HiddenMaker make = [context, cut] {
        auto ranges = std::make_shared<std::vector<TextRange>>();
        for (const TextRange& r : context.hidden())
            if (const auto kept = cut(r)) ranges->push_back(*kept);
        return std::shared_ptr<const std::vector<TextRange>>(std::move(ranges));
    };
    EditContext::HiddenFinder find = [context, cut, from,
                                      to](std::int64_t offset) -> std::optional<TextRange> {
        if (offset < 0 || offset >= to - from) return std::nullopt;
        const auto outer = context.hiddenAt(offset + from);
        return outer ? cut(*outer) : std::nullopt;
    };
    return EditContext::Hidden(std::move(make), std::move(find));
}

// Runs `run` on the units [from, to) of the context, with the tree `treeOf`
// makes of them and `hidden` as their hidden ranges, and moves the outcome's
// edits and selection back into place; nothing under the conditions
// runInTopSections names.
std::optional<CommandStep>
runOnWindow(const EditContext& context, std::int64_t from, std::int64_t to,
            const std::function<OrgTree(const std::shared_ptr<const std::u16string>&)>& treeOf,
            EditContext::Hidden hidden, const std::function<CommandStep(const EditContext&)>& run) {
    if (2 * (to - from) > context.length()) return std::nullopt;
    std::vector<TextRange> selection;
    for (const TextRange& r : context.selection()) {
        if (r.start < from || r.end > to) return std::nullopt;
        selection.push_back({r.start - from, r.end - from});
    }
    auto text = std::make_shared<const std::u16string>(context.units(from, to));
    if (usesCRLF(*text) != usesCRLF(context.line(0).units)) return std::nullopt;
    const EditContext window(
        context.revision(), text, treeOf(text), std::move(selection), context.now(), context.calendar(),
        context.answers(), std::move(hidden), context.options(), [context] { return context.knownTags(); },
        context.lastCommand());
    CommandStep step = run(window);
    if (step.isPrompt()) return step;
    const EditResult* result = step.editResult();
    if (!result) return std::nullopt;
    for (const Effect& effect : result->effects)
        if (!effect.as<Effect::Message>()) return std::nullopt;
    EditResult moved = *result;
    for (TextEdit& edit : moved.edits)
        edit.range = {edit.range.start + from, edit.range.end + from};
    if (moved.selection)
        for (TextRange& r : *moved.selection)
            r = {r.start + from, r.end + from};
    return CommandStep::commit(std::move(moved));
}

} // namespace

std::optional<CommandStep> runInTopSection(const EditContext& context,
                                           const std::function<CommandStep(const EditContext&)>& run,
                                           std::int64_t fromLength) {
    return runInTopSections(context, run, 0, 0, fromLength);
}

std::optional<CommandStep> runInTopSections(const EditContext& context,
                                            const std::function<CommandStep(const EditContext&)>& run,
                                            std::size_t before, std::size_t after, std::int64_t fromLength) {
    const std::int64_t length = context.length();
    const GreenNodePtr& root = context.tree().green();
    if (length == 0 || length < fromLength || !root) return std::nullopt;
    const std::int64_t caret = context.caret();
    // As the entry at the caret is found: an offset at the end counts as the
    // last character.
    const auto found = root->childEndingAfter(std::clamp<std::int64_t>(caret, 0, length - 1));
    if (!found || found->index < before) return std::nullopt;
    std::vector<GreenElement> sections;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t stars = 0;
    for (std::size_t i = found->index - before; i <= found->index + after; ++i) {
        const auto located = root->locate(i);
        if (!located) return std::nullopt;
        const auto section = located->child();
        if (!section.isNode() || section.kind != SyntaxKind::section) return std::nullopt;
        if (sections.empty()) {
            from = located->offset;
            if (before + after > 0) stars = starsAt(context, from);
        } else if (starsAt(context, located->offset) != stars) {
            return std::nullopt;
        }
        to = located->offset + section.length;
        sections.emplace_back(GreenNodePtr(section.node));
    }
    if (before + after > 0) {
        if (const auto next = root->locate(found->index + after + 1)) {
            const auto section = next->child();
            if (!section.isNode() || section.kind != SyntaxKind::section || starsAt(context, next->offset) > stars)
                return std::nullopt;
        }
    }
    // The window's own run finds the whole of its text to be one section
    // and runs on it.
    const auto sectionsTree = [&](const std::shared_ptr<const std::u16string>&) {
        return OrgTree(GreenNode::make(SyntaxKind::document, std::move(sections)),
                       context.tree().sharedSettings());
    };
    return runOnWindow(context, from, to, sectionsTree, {}, run);
}

std::optional<CommandStep> runAroundTopSection(const EditContext& context,
                                               const std::function<CommandStep(const EditContext&)>& run,
                                               std::int64_t fromLength) {
    const std::int64_t length = context.length();
    const GreenNodePtr& root = context.tree().green();
    if (length == 0 || length < fromLength || !root) return std::nullopt;
    const auto found = root->childEndingAfter(std::clamp<std::int64_t>(context.caret(), 0, length - 1));
    if (!found) return std::nullopt;
    const auto located = root->locate(found->index);
    if (!located || !located->child().isNode() || located->child().kind != SyntaxKind::section)
        return std::nullopt;
    const std::int64_t end = located->offset + located->child().length;
    const std::int64_t from = lastContentLineBefore(context, located->offset);
    const std::int64_t to =
        end < length ? end + static_cast<std::int64_t>(context.line(end).units.size()) : length;
    // The lines around the section are no section of their own: the
    // window's text is parsed, which costs what the section holds.
    const auto parsed = [&](const std::shared_ptr<const std::u16string>& text) {
        return OrgTree(OrgParser::parse(*text, context.tree().settings()).green(),
                       context.tree().sharedSettings());
    };
    return runOnWindow(context, from, to, parsed, hiddenWithin(context, from, to), run);
}

} // namespace quivane
