#include "OrgCore/Commands/Columns/ColumnEdit.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "OrgCore/Commands/Clock/DynamicBlocks.h"
#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Commands/Outline/SparseTree.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "OrgCore/Commands/Outline/PropertyValues.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Commands/Time/TimestampCommands.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

constexpr std::u16string_view lineBreakMessage = u"Invalid property value: line breaks are not allowed";

// Strips tabs and Unicode space separators, but not line breaks, which SetColumnValue refuses
// before it trims.
std::u16string trimmed(std::u16string_view text) {
    const auto space = [](char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::u16string(text);
}

bool hasLineBreak(std::u16string_view text) {
    const auto scalars = toScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), isLineBreakScalar);
}

// The context with the caret put at `offset`.
EditContext caretAt(const EditContext& context, std::int64_t offset) {
    // Everything but the selection is carried over, answers included. The tag callback holds its
    // own copy of the context, so it doesn't depend on the original still being there.
    return EditContext(context.revision(), context.sharedText(), context.tree(), {TextRange{offset, offset}},
                       context.now(), context.calendar(), context.answers(), context.hidden(), context.options(),
                       [context] { return context.knownTags(); }, context.lastCommand());
}

std::optional<std::int64_t> headingStart(const EditContext& context) {
    const auto heading = entryHeading(context.caret(), context.tree());
    if (!heading) return std::nullopt;
    return heading->range().start;
}

// Expects the caret on the start of the heading line, which the caller arranges with caretAt.
CommandStep setTitle(const EditContext& context, const std::u16string& value) {
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        const std::int64_t start = buffer.point();
        const auto m =
            buffer.lookingAt(u"^(\\*+)(?: +(" + buffer.keywordAlternation() +
                             u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))?\?(?:[ \\t]+(:[[:alnum:]_@#%:]+:))?[ \\t]*$");
        if (!m) return;
        if ((*m)[4]) {
            // An unchanged title leaves the buffer without an edit.
            if (buffer.slice(*(*m)[4]) == value) return;
            buffer.replace(*(*m)[4], value);
        } else {
            const auto after = (*m)[3] ? (*m)[3] : (*m)[2] ? (*m)[2] : (*m)[1];
            buffer.setPoint(after->end);
            buffer.insert(u" " + value);
        }
        // The new title has shifted the tags, so they are aligned again.
        alignTagsOnLine(buffer, start);
        buffer.setPoint(start);
    });
}

} // namespace

bool SetColumnValue::applies(const EditContext& context) const { return headingStart(context).has_value(); }

CommandStep SetColumnValue::run(const EditContext& context) const {
    const auto start = headingStart(context);
    if (!start) return CommandStep::failed(u"Before first headline");
    // A line break would split the heading line or the property line.
    if (hasLineBreak(value_)) return CommandStep::failed(std::u16string(lineBreakMessage));
    const std::u16string v = trimmed(value_);
    // The commands below act on the entry at the caret, so they all get the context moved to its
    // heading.
    const EditContext adjusted = caretAt(context, *start);
    const std::u16string p = toUpperFull(property_);
    static const std::u16string_view refused[] = {u"CLOCKSUM", u"CLOCKSUM_T", u"ALLTAGS",   u"BLOCKED",
                                                  u"CLOSED",   u"FILE",       u"TIMESTAMP", u"TIMESTAMP_IA"};
    if (std::find(std::begin(refused), std::end(refused), p) != std::end(refused))
        return CommandStep::failed(u"This special column cannot be edited");
    if (p == u"ITEM") return setTitle(adjusted, v);
    // An empty value clears the field: no keyword here, a space as the priority, and removal of
    // the planning entry further down.
    if (p == u"TODO") return SetTodo(v.empty() ? std::nullopt : std::optional<std::u16string>(v)).run(adjusted);
    if (p == u"PRIORITY") {
        if (v.empty()) return SetPriority(U' ').run(adjusted);
        // The value is supplied as the answer to the command's own prompt; planning dates below
        // are passed the same way.
        return SetPriority().run(adjusted.answering(u"priority", v));
    }
    if (p == u"TAGS") {
        std::vector<std::u16string> tags;
        // Empty pieces are skipped, so ":work::home:" gives "work" and "home", and "work:home"
        // gives the same. An empty value gives an empty list.
        std::u16string_view rest = v;
        while (!rest.empty()) {
            const auto colon = rest.find(u':');
            if (colon != 0) tags.emplace_back(rest.substr(0, colon));
            if (colon == std::u16string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return SetTags::set(tags, adjusted);
    }
    if (p == u"SCHEDULED" || p == u"DEADLINE") {
        const bool deadline = p == u"DEADLINE";
        if (v.empty()) return RemovePlanning(deadline).run(adjusted);
        return SetPlanning(deadline).run(adjusted.answering(u"date", v));
    }
    return SetProperty(p, v).run(adjusted);
}

bool NextColumnValue::applies(const EditContext& context) const { return headingStart(context).has_value(); }

CommandStep NextColumnValue::run(const EditContext& context) const {
    const auto start = headingStart(context);
    if (!start) return CommandStep::failed(u"Before first headline");
    const std::u16string p = toUpperFull(property_);
    if (p == u"ITEM") return CommandStep::failed(u"Cannot edit item headline from here");
    const auto& text = context.text();
    if (p == u"SCHEDULED" || p == u"DEADLINE") {
        // Planning is looked for on the line right after the heading and nowhere else. A heading
        // that ends the text has no such line.
        const auto lineEnd = text.find(u'\n', static_cast<size_t>(*start));
        const auto missing = CommandStep::failed(u"No " + p + u" in this entry");
        if (lineEnd == std::u16string::npos) return missing;
        const auto nextEnd = text.find(u'\n', lineEnd + 1);
        const std::u16string_view line =
            std::u16string_view(text).substr(lineEnd + 1, nextEnd == std::u16string::npos ? std::u16string::npos
                                                                                         : nextEnd - lineEnd - 1);
        const Regex stamp(p + u": *<");
        const auto m = stamp.search(line);
        if (!m) return missing;
        // The match ends just behind "<", so the caret lands inside the timestamp that is to be
        // shifted, even when the line holds two of them.
        const std::int64_t after = static_cast<std::int64_t>(lineEnd + 1) + m->end();
        return ShiftTimestampDay(!previous_).run(caretAt(context, after));
    }
    std::vector<std::u16string> values;
    if (auto allowed = PropertyValues::allowed(property_, *start, text, context.tree())) values = allowed->values;
    // A checkbox summary implies its two values when no allowed values are defined.
    if (values.empty() && summary_ && (*summary_ == u"X" || *summary_ == u"X/" || *summary_ == u"X%"))
        values = {u"[ ]", u"[X]"};
    if (values.empty()) return CommandStep::failed(u"Allowed values for this property have not been defined");
    // Stepping back is stepping forward through the reversed list: from 2 in 1, 2, 3 the reversed
    // list 3, 2, 1 leads to 1.
    if (previous_ && values.size() > 1) std::reverse(values.begin(), values.end());
    const DocumentModel model(context.tree());
    std::optional<std::int64_t> index;
    // ColumnView::value takes a heading by its index in the model, so the offset has to be turned
    // into one.
    for (size_t i = 0; i < model.headings.size(); ++i)
        if (model.headings[i].headingRange.start == *start) index = static_cast<std::int64_t>(i);
    if (!index) return CommandStep::failed(u"Before first headline");
    const auto current = ColumnView::value(p, *index, model, text, {});
    const auto found = std::find(values.begin(), values.end(), current);
    std::u16string next;
    // The step wraps from the last value to the first. A current value that isn't in the list
    // leads to the first one, which is the last allowed value when going back.
    if (found != values.end()) {
        if (values.size() == 1) return CommandStep::failed(u"Only one allowed value for this property");
        next = (found + 1 == values.end()) ? values.front() : *(found + 1);
    } else {
        next = values.front();
    }
    return SetColumnValue(property_, next).run(context);
}

} // namespace quivane

namespace quivane {

// The first run returns a prompt offering both fixed scopes and the IDs found in the text; the run
// with an answer inserts the block.
CommandStep InsertColumnView::run(const EditContext& context) const {
    const auto answer = context.answer(u"capture");
    if (!answer) {
        Prompt prompt;
        prompt.key = u"capture";
        prompt.message = u"Capture columns (local, global, entry with :ID: property) [local]:";
        prompt.choices = {u"global", u"local"};
        for (auto& id : SparseTreeCommand::propertyValues(u"ID", context.text())) prompt.choices.push_back(id);
        return CommandStep::prompt(std::move(prompt));
    }
    // An empty answer means the default shown in brackets in the prompt.
    const std::u16string scope = answer->empty() ? std::u16string(u"local") : *answer;
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        const std::int64_t start = createDynamicBlock(buffer, u"columnview :hlines 1 :id " + scope);
        // The update may write summaries into entries above the new block, so point is set from
        // the marker and not from `start`.
        const auto block = buffer.marker(start, true);
        updateDynamicBlock(buffer, start);
        buffer.setPoint(block->position);
        buffer.release(block);
    });
}

// Only reads: summaries that capture lists as updates aren't written into the text here. Errors
// are caught on the spot, since commitBuffer isn't involved.
CommandStep ShowColumnView::run(const EditContext& context) const {
    ColumnView::CaptureOptions options;
    options.global = global_;
    try {
        auto captured = ColumnView::capture(context.text(), context.tree(), context.caret(), options, context.now(),
                                            context.calendar());
        if (captured.view.rows.empty()) return CommandStep::failed(u"No entries for column view");
        captured.view.global = global_;
        return CommandStep::external(
            ExternalRequest{ExternalRequest::ShowColumnView{std::make_shared<const ColumnView::View>(captured.view)}});
    } catch (const EmacsBuffer::UserError& e) {
        return CommandStep::failed(e.message());
    }
}

} // namespace quivane
