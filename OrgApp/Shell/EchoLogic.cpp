#include "OrgApp/Shell/EchoLogic.h"

#include <algorithm>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/FileTree.h"

namespace quivane {

namespace {

std::u16string separatorText(char32_t separator) {
    std::u16string text;
    if (separator >= 0x10000) {
        separator -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (separator >> 10));
        text += static_cast<char16_t>(0xDC00 + (separator & 0x3FF));
    } else {
        text += static_cast<char16_t>(separator);
    }
    return text;
}

} // namespace

EchoLine echoLine(const AppCommands& hub) {
    if (const std::optional<PromptRequest>& prompt = hub.prompt()) {
        return prompt->prompt.fast ? EchoLine::fast : EchoLine::prompt;
    }
    if (hub.pendingKeys()) {
        return EchoLine::pendingKeys;
    }
    return hub.message() ? EchoLine::message : EchoLine::empty;
}

std::u16string echoLineText(const AppCommands& hub) {
    switch (echoLine(hub)) {
    case EchoLine::pendingKeys:
        return *hub.pendingKeys() + u"-";
    case EchoLine::message:
        return *hub.message();
    default:
        return {};
    }
}

std::u16string completionQuery(std::u16string_view answer, std::optional<char32_t> separator) {
    if (separator) {
        const std::u16string mark = separatorText(*separator);
        const std::size_t at = answer.rfind(mark);
        if (at != std::u16string_view::npos) {
            return std::u16string(answer.substr(at + mark.size()));
        }
    }
    return std::u16string(answer);
}

std::vector<std::u16string> filteredChoices(const std::vector<std::u16string>& choices, std::u16string_view answer,
                                            std::optional<char32_t> separator) {
    const std::u16string query = completionQuery(answer, separator);
    if (query.empty()) {
        return choices;
    }
    std::vector<std::pair<std::int64_t, const std::u16string*>> scored;
    for (const std::u16string& choice : choices) {
        if (std::optional<std::int64_t> score = FuzzyMatch::score(query, choice)) {
            scored.emplace_back(*score, &choice);
        }
    }
    // A choice typed out in full comes first: a unique buffer name such as
    // "notes.org<ws>" is also a fuzzy match of "notes.org<a/ws>", which may score higher.
    std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
        const bool aExact = *a.second == query;
        const bool bExact = *b.second == query;
        if (aExact != bExact) return aExact;
        return a.first > b.first;
    });
    std::vector<std::u16string> result;
    result.reserve(scored.size());
    for (const auto& [score, choice] : scored) {
        result.push_back(*choice);
    }
    return result;
}

std::u16string completeAnswer(std::u16string_view answer, const std::u16string& choice,
                              std::optional<char32_t> separator) {
    if (!separator) {
        return choice;
    }
    const std::u16string mark = separatorText(*separator);
    const std::size_t at = answer.rfind(mark);
    std::u16string kept = at == std::u16string_view::npos ? std::u16string() : std::u16string(answer.substr(0, at + mark.size()));
    if (kept.empty()) {
        kept = mark;
    }
    return kept + choice + mark;
}

HintDelay::HintDelay(std::shared_ptr<ShellClock> clock, std::function<void()> changed)
    : clock_(std::move(clock)), changed_(std::move(changed)) {}

void HintDelay::pendingKeysChanged(const std::optional<std::u16string>& keys) {
    // A new generation cancels the wait of the previous prefix.
    const std::int64_t generation = ++*generation_;
    set(false);
    if (!keys) {
        return;
    }
    std::weak_ptr<std::int64_t> current = generation_;
    clock_->after(delayMilliseconds, [this, current, generation] {
        std::shared_ptr<std::int64_t> alive = current.lock();
        if (alive && *alive == generation) {
            set(true);
        }
    });
}

void HintDelay::set(bool showing) {
    if (showing_ == showing) {
        return;
    }
    showing_ = showing;
    if (changed_) {
        changed_();
    }
}

} // namespace quivane
