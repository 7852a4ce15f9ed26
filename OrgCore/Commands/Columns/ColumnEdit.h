#pragma once

// Editing one cell of the column view: writing a value into a column of the
// entry at the caret, or stepping it through the property's allowed values.

#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

class SetColumnValue final : public OrgCommand {
public:
    SetColumnValue(std::u16string property, std::u16string value)
        : property_(std::move(property)), value_(std::move(value)) {}
    const std::u16string& property() const { return property_; }
    const std::u16string& value() const { return value_; }

    std::u16string id() const override { return u"org.columns.edit-value"; }
    std::u16string title() const override { return u"Edit Column Value"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::u16string property_;
    std::u16string value_;
};

class NextColumnValue final : public OrgCommand {
public:
    NextColumnValue(std::u16string property, std::optional<std::u16string> summary, bool previous)
        : property_(std::move(property)), summary_(std::move(summary)), previous_(previous) {}

    std::u16string id() const override {
        return previous_ ? u"org.columns.previous-value" : u"org.columns.next-value";
    }
    std::u16string title() const override { return previous_ ? u"Previous Allowed Value" : u"Next Allowed Value"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::u16string property_;
    std::optional<std::u16string> summary_;
    bool previous_;
};

} // namespace quivane

namespace quivane {

// Inserts a "columnview" block at the caret for the subtree, the file or an
// entry ID (asked under "capture") and fills it.
class InsertColumnView final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.columns.insert-dblock"; }
    std::u16string title() const override { return u"Insert Column View Table"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

// Hands the column view of the subtree at the caret, or of the file, to the
// application.
class ShowColumnView final : public OrgCommand {
public:
    explicit ShowColumnView(bool global) : global_(global) {}
    std::u16string id() const override { return global_ ? u"org.columns.global" : u"org.columns"; }
    std::u16string title() const override { return global_ ? u"Column View of File" : u"Column View"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

private:
    bool global_;
};

} // namespace quivane
