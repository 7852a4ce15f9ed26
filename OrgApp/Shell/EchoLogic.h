#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrgApp/Shell/ShellClock.h"

namespace quivane {

class AppCommands;

// What the main line of the echo area shows: a prompt wins over the pending
// keys, which win over the last message.
enum class EchoLine { fast, prompt, pendingKeys, message, empty };
EchoLine echoLine(const AppCommands& hub);
// The pending keys as shown ("C-c-"), or the message; empty for the prompt forms.
std::u16string echoLineText(const AppCommands& hub);

// The part of the answer that completion works on: after the last separator.
std::u16string completionQuery(std::u16string_view answer, std::optional<char32_t> separator);
// The candidates matching the query, best first; equal scores keep their order,
// and an empty query keeps every candidate in its given order.
std::vector<std::u16string> filteredChoices(const std::vector<std::u16string>& choices, std::u16string_view answer,
                                            std::optional<char32_t> separator);
// The answer with `choice` completed into it: the whole answer without a
// separator, else the last separated part, closed with the separator.
std::u16string completeAnswer(std::u16string_view answer, const std::u16string& choice,
                              std::optional<char32_t> separator);

// The which-key grid shows only once a prefix has stayed unchanged for
// 0.6 seconds; it goes at once when the prefix changes or ends.
class HintDelay {
public:
    static constexpr std::int64_t delayMilliseconds = 600;
    HintDelay(std::shared_ptr<ShellClock> clock, std::function<void()> changed);
    void pendingKeysChanged(const std::optional<std::u16string>& keys);
    bool showing() const { return showing_; }

private:
    void set(bool showing);
    std::shared_ptr<ShellClock> clock_;
    std::function<void()> changed_;
    std::shared_ptr<std::int64_t> generation_ = std::make_shared<std::int64_t>(0);
    bool showing_ = false;
};

} // namespace quivane
