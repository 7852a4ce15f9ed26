#pragma once

// Promoting and demoting one heading line, subtree moves and level changes,
// moving the caret between headings, and inserting new headings.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"

namespace quivane {

struct OrgSettings;

// A caret left at the end of the stars or of the TODO keyword moves past the
// following space (one is added at the end of the line).
void fixPositionAfterPromote(LineBuffer& line, const OrgSettings& settings);

// One star less on the heading line at the caret; the body and the
// subheadings keep their levels.
class PromoteHeading final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.heading.promote"; }
    std::u16string title() const override { return u"Promote Heading"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

// One star more on the heading line at the caret.
class DemoteHeading final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.heading.demote"; }
    std::u16string title() const override { return u"Demote Heading"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

// --- Buffer operations on subtrees ---

// Moves the current subtree past |n| siblings (down for n > 0), keeping the
// caret's display column on the moved heading line.
void moveSubtree(EmacsBuffer& buffer, std::int64_t n);
// Adds `d` stars to the current heading line (removes for negative `d`) and
// realigns its tags.
void changeLevel(EmacsBuffer& buffer, std::int64_t d);
// After a level change: point at the end of the stars or of the keyword
// moves past the following space.
void fixPositionAfterPromote(EmacsBuffer& buffer);
// Moves to the |n|-th sibling after (n > 0) or before (n < 0) the current
// heading; stays on the current heading when there is none.
void forwardHeadingSameLevel(EmacsBuffer& buffer, std::int64_t n);
// The start of the next heading line from point (point after its stars and
// space), or nothing with point at the end of the text.
std::optional<std::int64_t> searchHeadingForward(EmacsBuffer& buffer);

// The commands of this family that run one buffer operation.
class OutlineCommand : public OrgCommand {
public:
    enum class Kind {
        moveSubtreeUp,
        moveSubtreeDown,
        promoteSubtree,
        demoteSubtree,
        nextHeading,
        previousHeading,
        forwardSameLevel,
        backwardSameLevel,
        upHeading,
    };
    explicit OutlineCommand(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }

    std::u16string id() const override;
    std::u16string title() const override;
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    Kind kind_;
};

#define QUIVANE_OUTLINE_COMMAND(Name, K)                                                                               \
    class Name final : public OutlineCommand {                                                                         \
    public:                                                                                                            \
        Name() : OutlineCommand(Kind::K) {}                                                                            \
    };
QUIVANE_OUTLINE_COMMAND(MoveSubtreeUp, moveSubtreeUp)
QUIVANE_OUTLINE_COMMAND(MoveSubtreeDown, moveSubtreeDown)
QUIVANE_OUTLINE_COMMAND(PromoteSubtree, promoteSubtree)
QUIVANE_OUTLINE_COMMAND(DemoteSubtree, demoteSubtree)
QUIVANE_OUTLINE_COMMAND(NextHeading, nextHeading)
QUIVANE_OUTLINE_COMMAND(PreviousHeading, previousHeading)
QUIVANE_OUTLINE_COMMAND(ForwardSameLevel, forwardSameLevel)
QUIVANE_OUTLINE_COMMAND(BackwardSameLevel, backwardSameLevel)
QUIVANE_OUTLINE_COMMAND(UpHeading, upHeading)
#undef QUIVANE_OUTLINE_COMMAND

// --- Heading insertion ---

// Whether a new heading here gets empty lines around it: it does when the
// heading it goes next to is preceded by one. Point is kept.
bool blankBeforeHeading(EmacsBuffer& buffer);
// Makes exactly `n` empty lines precede point's line, keeping point's column.
void emptyLinesBeforeCurrent(EmacsBuffer& buffer, std::int64_t n);
// With `blank`, an empty line before a heading that follows point's line.
void addBlankAfter(EmacsBuffer& buffer, bool blank);
// What inserting a heading asks of the folds, by the offsets of its buffer:
// whether a hidden range holds an offset, and whether one that is not empty
// starts at one.
struct HeadingFolds {
    std::function<bool(std::int64_t)> holds;
    std::function<bool(std::int64_t)> startsAt;
    // Asked of the context's hidden ranges, which are read whole only to
    // tell a range starting at an offset from an outer one holding it: a
    // large file folds hundreds of thousands of drawers. The context must
    // outlive the answers.
    static HeadingFolds of(const EditContext& context);
};
// Inserts a sibling heading of the entry at point and leaves point where its
// title goes; after the subtree with `respectContent` or inside folded text.
void insertHeading(EmacsBuffer& buffer, bool respectContent, const HeadingFolds& folds);

class InsertHeading final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.heading.insert"; }
    std::u16string title() const override { return u"Insert Heading"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class InsertHeadingAfterSubtree final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.heading.insert-after-subtree"; }
    std::u16string title() const override { return u"Insert Heading After Subtree"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class InsertTodoHeading final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.heading.insert-todo"; }
    std::u16string title() const override { return u"Insert TODO Heading"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
