#include "OrgCore/Commands/Engine/CommitBuffer.h"

#include <algorithm>
#include <vector>

#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

bool isLowSurrogate(char16_t u) { return (u & 0xFC00) == 0xDC00; }
bool isHighSurrogate(char16_t u) { return (u & 0xFC00) == 0xD800; }

// The units of a stretch with every unpaired surrogate replaced by U+FFFD.
std::u16string wellFormed(std::u16string_view units) {
    std::u16string out(units);
    for (size_t i = 0; i < out.size(); ++i) {
        if (isHighSurrogate(out[i]) && i + 1 < out.size() && isLowSurrogate(out[i + 1])) {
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
    while (lowAt(oldText, oldEnd) || lowAt(newText, newEnd)) {
        ++oldEnd;
        ++newEnd;
    }
    const auto replacement = newText.substr(static_cast<size_t>(start), static_cast<size_t>(newEnd - start));
    return TextEdit{{start, oldEnd}, wellFormed(replacement)};
}

namespace {

bool usesCRLF(std::u16string_view text) {
    const auto lf = text.find(u'\n');
    return lf != std::u16string_view::npos && lf > 0 && text[lf - 1] == u'\r';
}

void endLinesLikeTheDocument(std::u16string_view oldText, TextEdit& edit, std::int64_t& point) {
    // Text put at a line end between the CR and the LF of a pair (or a joined
    // line) goes before the CR: the edit takes the CR in and ends its last
    // line again below.
    const auto at = static_cast<size_t>(edit.range.start);
    if (at > 0 && at < oldText.size() && oldText[at - 1] == u'\r' && oldText[at] == u'\n' &&
        (edit.replacement.empty() || edit.replacement.front() != u'\n')) {
        edit.range.start -= 1;
        if (point > edit.range.start) point -= 1;
    }
    const auto start = edit.range.start;
    const auto& r = edit.replacement;
    std::u16string out;
    out.reserve(r.size() + 8);
    std::vector<std::int64_t> added; // positions in the new text before which a CR went
    auto previous = [&]() -> char16_t {
        if (!out.empty()) return out.back();
        return start > 0 ? oldText[static_cast<size_t>(start - 1)] : u'\0';
    };
    for (size_t k = 0; k < r.size(); ++k) {
        if (r[k] == u'\n' && previous() != u'\r') {
            added.push_back(start + static_cast<std::int64_t>(k));
            out.push_back(u'\r');
        }
        out.push_back(r[k]);
    }
    // A line the edit ended (or emptied) before an old line feed ends in CR LF too.
    const auto end = static_cast<size_t>(edit.range.end);
    if (end < oldText.size() && oldText[end] == u'\n' && previous() != u'\r') {
        added.push_back(start + static_cast<std::int64_t>(r.size()));
        out.push_back(u'\r');
    }
    if (added.empty()) return;
    std::int64_t shift = 0;
    for (const std::int64_t at : added)
        if (at < point) ++shift;
    point += shift;
    edit.replacement = std::move(out);
}

} // namespace

CommandStep commitBuffer(const EditContext& context, const std::function<void(EmacsBuffer&)>& body) {
    try {
        EmacsBuffer buffer(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                           context.now(), context.calendar());
        body(buffer);

        EditResult result;
        result.baseRevision = context.revision();
        std::int64_t point = buffer.point();
        if (auto edit = minimalEdit(context.text(), buffer.text(), buffer.unchangedPrefix(),
                                    buffer.unchangedSuffix())) {
            // Lines a command adds to a CR LF document end in CR LF.
            if (usesCRLF(context.text())) endLinesLikeTheDocument(context.text(), *edit, point);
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
    result.baseRevision = context.revision();
    result.edits = TextEdit::between(old_, new_);
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
