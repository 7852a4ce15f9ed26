#include "OrgCore/Commands/Editing/CaretContexts.h"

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

// A buffer over the caret's line alone, its point where the caret is: for
// the contexts that only that line decides, asked at every prefix key, which
// would otherwise make the whole text of a large file each time. Offsets in
// it are from the line's start.
std::unique_ptr<EmacsBuffer> caretLine(const EditContext& context) {
    EditContext::Line line = context.line(context.caret());
    const std::int64_t caret = context.caret() - line.start;
    return std::make_unique<EmacsBuffer>(std::make_shared<const std::u16string>(std::move(line.units)), caret,
                                         OrgSettings::defaults(), EditingOptions::org(), context.now(),
                                         context.calendar());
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
        auto buffer = caretLine(context);
        return atTimestamp(*buffer).has_value();
    }
    if (name == u"tblfm") {
        // The caret's line alone decides: a formula line counts with or
        // without a table above it, as C-c C-c treats it.
        auto buffer = caretLine(context);
        const std::int64_t start = buffer->lineStart(buffer->point());
        return buffer->matchAt(u"[ \\t]*#\\+TBLFM: *(.*)", start, buffer->lineEnd(start), true).has_value();
    }
    if (name == u"src") {
        const auto block = enclosing(context, SyntaxKind::block);
        return block && DocumentModel::isSrcBlock(*block);
    }
    if (name == u"fold-line") return Wrappers::toggleable(context.caret(), context.tree()).has_value();
    if (name == u"dblock") {
        auto buffer = caretLine(context);
        return buffer
            ->matchAt(u"^[ \\t]*#\\+(?:BEGIN|begin):[ \\t]+(\\S+)([ \\t]+(.*))?",
                      buffer->lineStart(buffer->point()))
            .has_value();
    }
    if (name == u"property") {
        // Only a line that reads as a property's is looked at in its drawer,
        // which takes the text around it.
        auto line = caretLine(context);
        static const std::u16string keyLine = u"^[ \\t]*:(\\S+?)\\+?:(?:[ \\t]|$)";
        if (!line->matchAt(keyLine, 0, line->lineContentEnd(0)).has_value()) return false;
        auto buffer = scratch(context);
        return propertyAtPoint(*buffer).has_value();
    }
    if (name == u"speed") return speed(context);
    return false;
}

} // namespace quivane::KeyContext
