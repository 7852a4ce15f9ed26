#include "OrgCore/Commands/Engine/EditContext.h"

#include <stdexcept>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

namespace {

void checkRanges(const std::vector<TextRange>& ranges, std::int64_t length, const char* what) {
    for (const auto& r : ranges) {
        if (r.start < 0 || r.end > length || r.end < r.start)
            throw InvalidPosition(std::string("Internal error: a ") + what + " range [" + std::to_string(r.start) +
                                  ", " + std::to_string(r.end) + ") does not fit a text of length " +
                                  std::to_string(length) + ".");
    }
}

} // namespace

EditContext::EditContext(std::int64_t revision, std::shared_ptr<const std::u16string> text, OrgTree tree,
                         std::vector<TextRange> selection, Instant now, CalendarContext calendar,
                         std::map<std::u16string, std::u16string> answers, std::vector<TextRange> hidden,
                         EditingOptions options, TagSource knownTags, std::optional<std::u16string> lastCommand)
    : revision_(revision), text_(text ? std::move(text) : std::make_shared<const std::u16string>()),
      tree_(std::move(tree)), selection_(std::move(selection)), now_(now), calendar_(std::move(calendar)),
      answers_(std::move(answers)), hidden_(std::move(hidden)), options_(std::move(options)),
      knownTags_(std::move(knownTags)), lastCommand_(std::move(lastCommand)) {
    const auto length = static_cast<std::int64_t>(text_->size());
    if (!tree_.green() || tree_.green()->length() != length)
        throw std::invalid_argument("Internal error: the tree of an edit context does not cover its text.");
    checkRanges(selection_, length, "selection");
    checkRanges(hidden_, length, "hidden");
}

std::optional<std::u16string> EditContext::answer(const std::u16string& key) const {
    if (auto it = answers_.find(key); it != answers_.end()) return it->second;
    return std::nullopt;
}

EditContext EditContext::answering(const std::u16string& key, std::u16string answer) const {
    EditContext next = *this;
    next.answers_[key] = std::move(answer);
    return next;
}

} // namespace quivane
