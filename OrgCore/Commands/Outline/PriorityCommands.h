#pragma once

// Setting, raising and lowering the priority cookie ("[#A]") of the heading
// at the caret, within the document's priority range.

#include <cstdint>
#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"

namespace quivane {

// A priority range of this many values or more would make a menu, a walk or a
// list of allowed values of absurd size: the commands refuse it.
inline constexpr std::int64_t priorityRangeLimit = 1000;

// Sets the priority given, or asks for it; a space removes the cookie.
class SetPriority final : public OrgCommand {
public:
    explicit SetPriority(std::optional<char32_t> value = std::nullopt) : value_(value) {}
    const std::optional<char32_t>& value() const { return value_; }

    std::u16string id() const override;
    std::u16string title() const override;
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::optional<char32_t> value_;
};

// Raising (towards the highest priority) and lowering the cookie; past either
// end of the range the cookie goes away.
class PriorityChange : public OrgCommand {
public:
    explicit PriorityChange(bool up) : up_(up) {}
    bool up() const { return up_; }

    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

    // A decimal integer's value, else the code point of a single scalar.
    static std::optional<std::int64_t> value(std::u16string_view text);
    // The decimal form (numeric settings) or the character of a value;
    // nothing for a value that is no character.
    static std::optional<std::u16string> label(std::int64_t value, bool numeric);
    // Commits the heading line with the new cookie (absent: removed).
    static CommandStep write(const std::optional<std::u16string>& cookie, const HeadingLine& line,
                             const EditContext& context);

private:
    bool up_;
};

class PriorityUp final : public PriorityChange {
public:
    PriorityUp() : PriorityChange(true) {}
    std::u16string id() const override { return u"org.priority.up"; }
    std::u16string title() const override { return u"Raise Priority"; }
};

class PriorityDown final : public PriorityChange {
public:
    PriorityDown() : PriorityChange(false) {}
    std::u16string id() const override { return u"org.priority.down"; }
    std::u16string title() const override { return u"Lower Priority"; }
};

// The caret is on a heading line: the test the line commands share.
std::optional<HeadingLine> headingLineAtCaret(const EditContext& context);

} // namespace quivane
