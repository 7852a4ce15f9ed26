/*
 * Declares the command objects for timestamps and planning. Five of the six classes stand for a
 * pair of commands: a bool given to the constructor picks the member of the pair, and id() and
 * title() are derived from it, so two instances with opposite flags are two distinct commands. The
 * flag has no setter and run() is const, so a command keeps no state between runs; what it works
 * on arrives in the EditContext, and its outcome leaves as a CommandStep.
 */
#pragma once

// The commands that insert and change timestamps and set, remove and
// evaluate planning information.

#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// Inserts a stamp read from a typed date at point, or replaces the stamp
// there keeping its repeater and warning.
void timestampCommand(EmacsBuffer& buffer, std::u16string_view answer, bool inactive);

class InsertTimestamp final : public OrgCommand {
public:
    explicit InsertTimestamp(bool inactive) : inactive_(inactive) {}
    bool inactive() const { return inactive_; }
    // The id depends on the flag alone, so both variants can be held side by side without
    // clashing. The same holds for the other flagged commands below.
    std::u16string id() const override { return inactive_ ? u"org.timestamp.inactive" : u"org.timestamp.active"; }
    std::u16string title() const override {
        return inactive_ ? u"Insert Inactive Timestamp" : u"Insert Timestamp";
    }
    // Accepts any context, since an insertion needs no existing stamp.
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

private:
    bool inactive_;
};

class SetPlanning final : public OrgCommand {
public:
    explicit SetPlanning(bool deadline) : deadline_(deadline) {}
    bool deadline() const { return deadline_; }
    std::u16string id() const override { return deadline_ ? u"org.deadline" : u"org.schedule"; }
    std::u16string title() const override { return deadline_ ? u"Set Deadline" : u"Schedule"; }
    // Unlike insertion, this depends on the context, so the answer holds only for the context
    // passed in.
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool deadline_;
};

class RemovePlanning final : public OrgCommand {
public:
    explicit RemovePlanning(bool deadline) : deadline_(deadline) {}
    bool deadline() const { return deadline_; }
    std::u16string id() const override { return deadline_ ? u"org.deadline.remove" : u"org.schedule.remove"; }
    std::u16string title() const override { return deadline_ ? u"Remove Deadline" : u"Remove Schedule"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool deadline_;
};

// The direction is fixed per instance; the part of the stamp to change is not stored here.
class ShiftTimestamp final : public OrgCommand {
public:
    explicit ShiftTimestamp(bool up) : up_(up) {}
    bool up() const { return up_; }
    std::u16string id() const override { return up_ ? u"org.timestamp.up" : u"org.timestamp.down"; }
    std::u16string title() const override {
        return up_ ? u"Increase Timestamp Part" : u"Decrease Timestamp Part";
    }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool up_;
};

// Kept apart from ShiftTimestamp, with ids of its own, so that both pairs can be offered together.
class ShiftTimestampDay final : public OrgCommand {
public:
    explicit ShiftTimestampDay(bool later) : later_(later) {}
    bool later() const { return later_; }
    std::u16string id() const override {
        return later_ ? u"org.timestamp.day-later" : u"org.timestamp.day-earlier";
    }
    std::u16string title() const override {
        return later_ ? u"Timestamp One Day Later" : u"Timestamp One Day Earlier";
    }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool later_;
};

class EvaluateTimeRange final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.timestamp.evaluate-range"; }
    std::u16string title() const override { return u"Evaluate Time Range"; }
    // Offered everywhere, so run() cannot assume that the context holds a range.
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
