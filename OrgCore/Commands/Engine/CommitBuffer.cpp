/*
 * Runs a command body on a scratch EmacsBuffer and reduces what happened to a single CommandStep.
 * Both commitBuffer overloads go through commitOn, which asks minimalEdit for the stretch that
 * differs and turns whatever is thrown into a failed or prompt step. The context is const
 * throughout, so a change exists just as the returned edit, tied to the revision it was computed
 * from. The two command classes at the end skip the buffer: they hold a finished change and check
 * that the document still matches before giving it out.
 */
#include "OrgCore/Commands/Engine/CommitBuffer.h"

#include <algorithm>
#include <vector>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"

namespace quivane {

namespace {

bool isLowSurrogate(char16_t u) { return (u & 0xFC00) == 0xDC00; }
bool isHighSurrogate(char16_t u) { return (u & 0xFC00) == 0xD800; }

// The units of a stretch with every unpaired surrogate replaced by U+FFFD.
std::u16string wellFormed(std::u16string_view units) {
    // One unit replaces one unit, so the copy keeps its length and offsets worked out for the
    // input stay right.
    std::u16string out(units);
    for (size_t i = 0; i < out.size(); ++i) {
        if (isHighSurrogate(out[i]) && i + 1 < out.size() && isLowSurrogate(out[i + 1])) {
            // Steps over the low half of a valid pair; otherwise the next turn would take it for
            // an unpaired one.
            ++i;
        } else if (isHighSurrogate(out[i]) || isLowSurrogate(out[i])) {
            out[i] = u'\uFFFD';
        }
    }
    return out;
}

} // namespace

std::optional<TextEdit> minimalEdit(std::u16string_view oldText, std::u16string_view newText,
                                    std::int64_t unchangedPrefix, std::int64_t unchangedSuffix) {
    const auto oldLength = static_cast<std::int64_t>(oldText.size());
    const auto newLength = static_cast<std::int64_t>(newText.size());
    // The hints are clamped in order, the suffix to what the prefix leaves, so the two never
    // overlap. For "aa" to "aaa" with hints 2 and 2, p is 2 and s is min(2, 0, 1) = 0.
    const std::int64_t p = std::max<std::int64_t>(0, std::min({unchangedPrefix, oldLength, newLength}));
    const std::int64_t s = std::max<std::int64_t>(0, std::min({unchangedSuffix, oldLength - p, newLength - p}));
    const auto oldMiddle = oldText.substr(static_cast<size_t>(p), static_cast<size_t>(oldLength - s - p));
    const auto newMiddle = newText.substr(static_cast<size_t>(p), static_cast<size_t>(newLength - s - p));
    const auto oldSize = static_cast<std::int64_t>(oldMiddle.size());
    const auto newSize = static_cast<std::int64_t>(newMiddle.size());

    const std::int64_t shorter = std::min(oldSize, newSize);
    std::int64_t lead = 0;
    while (lead < shorter && oldMiddle[static_cast<size_t>(lead)] == newMiddle[static_cast<size_t>(lead)]) ++lead;
    if (lead == oldSize && oldSize == newSize) return std::nullopt;
    std::int64_t trail = 0;
    // Stopping at shorter - lead keeps a unit from counting in both lead and trail. "aa" to "aaa"
    // without hints gives lead 2 and trail 0, an insertion of "a" at 2.
    while (trail < shorter - lead &&
           oldMiddle[static_cast<size_t>(oldSize - 1 - trail)] == newMiddle[static_cast<size_t>(newSize - 1 - trail)])
        ++trail;

    // Keep both ends of the edit off the inside of a surrogate pair, in the old
    // text and in the new one. The ends may move into the unchanged bounds: a
    // body that split a pair must still give a commit that reproduces its text.
    auto lowAt = [](std::u16string_view t, std::int64_t i) {
        return i < static_cast<std::int64_t>(t.size()) && isLowSurrogate(t[static_cast<size_t>(i)]);
    };
    std::int64_t start = p + lead;
    std::int64_t oldEnd = p + oldSize - trail;
    std::int64_t newEnd = p + newSize - trail;
    while (start > 0 && (lowAt(oldText, start) || lowAt(newText, start))) --start;
    // Both ends are equally far from the end of their texts, with equal units after them, so they
    // must move together. Changing D83D DE00 to D83E DE00 gives trail 1 and an end at 1, on the
    // low half; the step to 2 replaces the whole pair. lowAt is false at the end of a text, which
    // stops the loop.
    while (lowAt(oldText, oldEnd) || lowAt(newText, newEnd)) {
        ++oldEnd;
        ++newEnd;
    }
    const auto replacement = newText.substr(static_cast<size_t>(start), static_cast<size_t>(newEnd - start));
    return TextEdit{{start, oldEnd}, wellFormed(replacement)};
}

namespace {

CommandStep commitOn(const EditContext& context, const std::function<void(EmacsBuffer&)>& body,
                     const OrgTree* textTree) {
    // Building the buffer is inside the try as well, so a failure to make the context's text also
    // comes back as a failed step.
    try {
        EmacsBuffer buffer(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                           context.now(), context.calendar());
        // Must come before the body runs: the tree describes the text as the context holds it,
        // which the body may change.
        if (textTree) buffer.setOriginalTree(*textTree);
        body(buffer);

        EditResult result;
        result.baseRevision = context.revision();
        std::int64_t point = buffer.point();
        // With equal texts the commit has no edits but still carries the selection and the
        // message.
        if (auto edit = minimalEdit(context.text(), buffer.text(), buffer.unchangedPrefix(),
                                    buffer.unchangedSuffix())) {
            // Lines a command adds to a CR LF document end in CR LF.
            if (usesCRLF(context.text())) endLinesInCRLF(context.text(), *edit, point);
            result.edits.push_back(std::move(*edit));
        }
        result.selection = std::vector<TextRange>{TextRange{point, point}};
        if (buffer.message) result.effects.push_back(Effect::message(*buffer.message));
        return CommandStep::commit(std::move(result));
    } catch (const EmacsBuffer::UserError& e) {
        return CommandStep::failed(e.message());
    } catch (const EmacsBuffer::Ask& ask) {
        return CommandStep::prompt(ask.prompt());
    } catch (const std::exception& e) {
        return CommandStep::failed(utf8ToUtf16(e.what()));
    } catch (...) {
        return CommandStep::failed(u"The command failed.");
    }
}

} // namespace

CommandStep commitBuffer(const EditContext& context, const std::function<void(EmacsBuffer&)>& body) {
    return commitOn(context, body, nullptr);
}

CommandStep commitBuffer(const EditContext& context, const std::function<void(EmacsBuffer&)>& body,
                         const OrgTree& textTree) {
    return commitOn(context, body, &textTree);
}

// Compares revisions, not text: the stored offsets are known to fit just the revision they were
// computed for.
bool PrecomputedEdit::applies(const EditContext& context) const {
    return context.revision() == result_.baseRevision;
}

CommandStep PrecomputedEdit::run(const EditContext& context) const {
    if (!applies(context)) return CommandStep::failed(std::u16string(fileChangedMessage));
    return CommandStep::commit(result_);
}

bool ReplaceText::applies(const EditContext& context) const { return context.text() == old_; }

CommandStep ReplaceText::run(const EditContext& context) const {
    if (!applies(context)) return CommandStep::failed(std::u16string(fileChangedMessage));
    EditResult result;
    // The match was on text, so the current revision is the right base even if the document has
    // been changed and changed back since this command was made.
    result.baseRevision = context.revision();
    result.edits = TextEdit::between(old_, new_);
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
