#include "OrgCore/Commands/Outline/SectionWindow.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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
    if (2 * (to - from) > length) return std::nullopt;
    std::vector<TextRange> selection;
    for (const TextRange& r : context.selection()) {
        if (r.start < from || r.end > to) return std::nullopt;
        selection.push_back({r.start - from, r.end - from});
    }
    auto text = std::make_shared<const std::u16string>(context.units(from, to));
    if (usesCRLF(*text) != usesCRLF(context.line(0).units)) return std::nullopt;
    const OrgTree tree(GreenNode::make(SyntaxKind::document, std::move(sections)),
                       context.tree().sharedSettings());
    const EditContext window(
        context.revision(), text, tree, std::move(selection), context.now(), context.calendar(), context.answers(), {},
        context.options(), [context] { return context.knownTags(); }, context.lastCommand());
    CommandStep step = run(window);
    if (step.isPrompt()) return step;
    const EditResult* result = step.editResult();
    if (!result) return std::nullopt;
    for (const Effect& effect : result->effects)
        if (!effect.as<Effect::Message>()) return std::nullopt;
    EditResult moved = *result;
    for (TextEdit& edit : moved.edits) edit.range = {edit.range.start + from, edit.range.end + from};
    if (moved.selection)
        for (TextRange& r : *moved.selection) r = {r.start + from, r.end + from};
    return CommandStep::commit(std::move(moved));
}

} // namespace quivane
