#include "OrgCore/Commands/Editing/CaretContexts.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Engine/UnitWalk.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/Wrappers.h"

namespace quivane::KeyContext {

namespace {

std::unique_ptr<EmacsBuffer> scratch(const EditContext& context) {
    const std::int64_t caret =
        std::min<std::int64_t>(context.caret(), static_cast<std::int64_t>(context.text().size()));
    return std::make_unique<EmacsBuffer>(context.sharedText(), caret, OrgSettings::defaults(),
                                         EditingOptions::org(), context.now(), context.calendar());
}

// A buffer over units of the caret's line alone, its point where the caret
// is: for the contexts that only that line decides, asked at every prefix
// key, which would otherwise make the whole text of a large file each time.
// Offsets in it are from `from`. The line is read only as far as each
// context looks, so that a key in a line of megabytes reads kilobytes.
std::unique_ptr<EmacsBuffer> lineBuffer(const EditContext& context, std::int64_t from, std::u16string units) {
    const std::int64_t caret = std::min<std::int64_t>(context.caret() - from, static_cast<std::int64_t>(units.size()));
    return std::make_unique<EmacsBuffer>(std::make_shared<const std::u16string>(std::move(units)), caret,
                                         OrgSettings::defaults(), EditingOptions::org(), context.now(),
                                         context.calendar());
}

// How far a context reads on either side of the caret, or from the line's
// start: more than any timestamp or line prefix it matches can take.
constexpr std::int64_t reach = 4096;

// The units of the caret's line from at most `reach` before the caret to at
// most `reach` after it: a timestamp the caret is in lies within them.
std::unique_ptr<EmacsBuffer> aroundCaret(const EditContext& context) {
    const std::int64_t caret = std::clamp<std::int64_t>(context.caret(), 0, context.length());
    std::int64_t from = std::max<std::int64_t>(0, caret - reach);
    std::u16string units = context.units(from, caret + reach);
    const auto at = static_cast<std::size_t>(caret - from);
    if (const auto feed = units.rfind(u'\n', at == 0 ? 0 : at - 1); feed != std::u16string::npos && feed < at) {
        units.erase(0, feed + 1);
        from += static_cast<std::int64_t>(feed) + 1;
    }
    if (const auto feed = units.find(u'\n', static_cast<std::size_t>(caret - from)); feed != std::u16string::npos)
        units.resize(feed + 1);
    return lineBuffer(context, from, std::move(units));
}

// The first `reach` units of the caret's line (its line feed included when
// it comes within them), for the contexts that the line's start decides.
std::unique_ptr<EmacsBuffer> lineStart(const EditContext& context) {
    const std::int64_t start = context.lineStart(context.caret());
    std::u16string units = context.units(start, start + reach);
    if (const auto feed = units.find(u'\n'); feed != std::u16string::npos) units.resize(feed + 1);
    return lineBuffer(context, start, std::move(units));
}

bool heading(const EditContext& context) {
    const std::int64_t caret = context.caret();
    const auto node = entryHeading(caret, context.tree());
    if (!node) return false;
    const HeadingLine line(*node);
    return line.start <= caret && caret <= line.contentEnd;
}

bool speed(const EditContext& context) {
    if (!context.options().useSpeedCommands) return false;
    for (const auto& r : context.selection())
        if (!r.empty()) return false;
    // At the start of a heading's line: the units around the caret alone
    // tell, at every key.
    const std::int64_t caret = context.caret();
    if (caret > context.length()) return false;
    UnitWalk walk(context);
    if (caret > 0 && walk.at(caret - 1) != u'\n') return false;
    return walk.headingAt(caret);
}

// The elements that hold the last line of the text when it ends them.
bool endsAtTextEnd(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::table:
    case SyntaxKind::tableRow:
    case SyntaxKind::tableEl:
    case SyntaxKind::plainList:
    case SyntaxKind::item:
    case SyntaxKind::block:
    case SyntaxKind::dynamicBlock:
    case SyntaxKind::drawer:
    case SyntaxKind::propertyDrawer:
    case SyntaxKind::footnoteDefinition:
    case SyntaxKind::latexEnvironment: return true;
    default: return false;
    }
}

} // namespace

// A loop: the depth of the tree never turns into stack depth. Each step
// reads the children's lengths and makes a view of the one holding the caret
// only: the document's root has thousands of children, and the key layer
// asks this at every key.
std::optional<SyntaxNode> enclosing(const EditContext& context, SyntaxKind kind) {
    std::int64_t caret = context.caret();
    // A caret at the end of a text without a final line break stands on the
    // text's last line, in the element that ends there: a table or a list
    // item as the file's last line takes its keys as it does with a line
    // after it. Inline objects keep their end outside them.
    if (caret > 0 && caret == context.length() && endsAtTextEnd(kind)) {
        const char16_t last = UnitWalk(context).at(caret - 1);
        if (last != u'\n' && last != u'\r') --caret;
    }
    SyntaxNode node = context.tree().root();
    while (auto next = node.childContaining(caret)) {
        if (next->kind() == kind) return next;
        node = *next;
    }
    return std::nullopt;
}

bool holds(const std::u16string& name, const EditContext& context) {
    if (name == u"heading") return heading(context);
    if (name == u"table") return enclosing(context, SyntaxKind::table).has_value();
    if (name == u"table-el") return enclosing(context, SyntaxKind::tableEl).has_value();
    if (name == u"item") return enclosing(context, SyntaxKind::item).has_value();
    if (name == u"region") {
        for (const auto& r : context.selection())
            if (!r.empty()) return true;
        return false;
    }
    if (name == u"timestamp") {
        auto buffer = aroundCaret(context);
        return atTimestamp(*buffer).has_value();
    }
    if (name == u"tblfm") {
        // The caret's line alone decides: a formula line counts with or
        // without a table above it, as C-c C-c treats it.
        auto buffer = lineStart(context);
        const std::int64_t start = buffer->lineStart(buffer->point());
        return buffer->matchAt(u"[ \\t]*#\\+TBLFM: *(.*)", start, buffer->lineEnd(start), true).has_value();
    }
    if (name == u"src") {
        const auto block = enclosing(context, SyntaxKind::block);
        return block && DocumentModel::isSrcBlock(*block);
    }
    if (name == u"fold-line") return Wrappers::toggleable(context.caret(), context.tree()).has_value();
    if (name == u"dblock") {
        auto buffer = lineStart(context);
        return buffer
            ->matchAt(u"^[ \\t]*#\\+(?:BEGIN|begin):[ \\t]+(\\S+)([ \\t]+(.*))?",
                      buffer->lineStart(buffer->point()))
            .has_value();
    }
    if (name == u"property") {
        // Only a line that reads as a property's is looked at in its drawer,
        // which takes the text around it.
        auto line = lineStart(context);
        static const std::u16string keyLine = u"^[ \\t]*:(\\S+?)\\+?:(?:[ \\t]|$)";
        if (!line->matchAt(keyLine, 0, line->lineContentEnd(0)).has_value()) return false;
        auto buffer = scratch(context);
        return propertyAtPoint(*buffer).has_value();
    }
    if (name == u"speed") return speed(context);
    return false;
}

} // namespace quivane::KeyContext
