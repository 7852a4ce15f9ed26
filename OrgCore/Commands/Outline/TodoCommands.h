#pragma once

// Stepping through and setting the TODO keyword of a heading, and the buffer
// operations on the current entry's keyword that other commands share.

#include <cstdint>
#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

struct OrgSettings;

// The TODO keyword of the current entry's heading; point does not move.
std::optional<std::u16string> todoKeyword(EmacsBuffer& buffer);
// Replaces the keyword of the current entry's heading, or removes it; realigns
// the tags and recounts the parent's cookies (no logging). Point stays.
void setTodoKeyword(EmacsBuffer& buffer, const std::optional<std::u16string>& keyword);
// Where the current entry ends: the start of the next heading line of any
// level, or the end of the text. Point does not move.
std::int64_t entryEnd(EmacsBuffer& buffer);

// Moves the heading to the next keyword of its own sequence.
class TodoCycle final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.todo.cycle"; }
    std::u16string title() const override { return u"Cycle TODO State"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

    // The keyword after `current`: none -> the first keyword; the last of its
    // sequence -> none; in a type sequence straight to the first done keyword
    // unless the command is repeated.
    static std::optional<std::u16string> next(const std::optional<std::u16string>& current,
                                              const OrgSettings& settings, bool repeated);
};

// Moves to the next or previous keyword of the flat list of all keywords.
class TodoShift final : public OrgCommand {
public:
    explicit TodoShift(bool right) : right_(right) {}
    bool right() const { return right_; }

    std::u16string id() const override { return right_ ? u"org.todo.next" : u"org.todo.previous"; }
    std::u16string title() const override { return right_ ? u"Next TODO Keyword" : u"Previous TODO Keyword"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool right_;
};

// Sets a keyword by name, or removes it, with the blocking check and logging.
class SetTodo final : public OrgCommand {
public:
    explicit SetTodo(std::optional<std::u16string> keyword) : keyword_(std::move(keyword)) {}
    const std::optional<std::u16string>& keyword() const { return keyword_; }

    std::u16string id() const override { return u"org.todo.set"; }
    std::u16string title() const override { return u"Set TODO Keyword"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::optional<std::u16string> keyword_;
};

} // namespace quivane
