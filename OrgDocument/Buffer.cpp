#include "OrgDocument/Buffer.h"

#include <algorithm>

#include "OrgCore/Support/Utf.h"

namespace quivane {

StateBuffer::StateBuffer(DocumentState document) : document_(std::move(document)), options_(EditingOptions::org()) {}

CommandStep StateBuffer::perform(const OrgCommand& command, Instant now,
                                 const std::map<std::u16string, std::u16string>& answers) {
    // The selection is kept as it was set; a reload through update() may have
    // shortened the text under it, so the command sees it within the text.
    const auto length = static_cast<std::int64_t>(document_.size());
    std::vector<TextRange> selection = selection_;
    for (auto& r : selection) {
        r.start = std::clamp<std::int64_t>(r.start, 0, length);
        r.end = std::clamp<std::int64_t>(r.end, r.start, length);
    }
    // The context is gone before the commit applies, so that the document
    // edits its text in place rather than copying it.
    CommandStep step = [&] {
        const EditContext context =
            document_.context(std::move(selection), now, CalendarContext::systemZone(), answers, {}, options_);
        return command.run(context);
    }();
    if (const EditResult* result = step.editResult()) {
        if (!result->edits.empty()) {
            try {
                document_.apply(result->edits, result->baseRevision);
            } catch (const DocumentState::EditError& e) {
                return CommandStep::failed(u16(DocumentState::EditError::caseName(e.kind())));
            }
        }
        if (result->selection) selection_ = *result->selection;
    }
    return step;
}

} // namespace quivane
