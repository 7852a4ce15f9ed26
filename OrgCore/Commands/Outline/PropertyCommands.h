#pragma once

// Setting, deleting and cycling the properties of the entry at the caret, and
// the drawer operations they share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The contents range of the property drawer of the entry at point (of the
// file's drawer before the first heading); absent when there is no drawer or
// it holds a line that is no property line. Point is unchanged.
std::optional<TextRange> existingPropertyBlock(EmacsBuffer& buffer);
// The key of the drawer's property line that point is on, without a trailing "+".
std::optional<std::u16string> propertyAtPoint(EmacsBuffer& buffer);
// Removes every line of the entry's drawer that sets or extends `key` (any
// letter case), and the drawer when it ends up empty; true when something went.
bool entryDelete(EmacsBuffer& buffer, std::u16string_view key);
// The distinct values `key` has on property-like lines anywhere in the text,
// in order of first appearance.
std::vector<std::u16string> propertyValuesInText(std::u16string_view key, std::u16string_view text);

class SetProperty final : public OrgCommand {
public:
    SetProperty(std::u16string key, std::u16string value) : key_(std::move(key)), value_(std::move(value)) {}
    std::u16string id() const override { return u"org.property.set"; }
    std::u16string title() const override { return u"Set Property"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::u16string key_;
    std::u16string value_;
};

class ReadAndSetProperty final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.property.read-and-set"; }
    std::u16string title() const override { return u"Set Property\u2026"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class DeleteProperty final : public OrgCommand {
public:
    explicit DeleteProperty(bool globally) : globally_(globally) {}
    std::u16string id() const override {
        return globally_ ? u"org.property.delete-globally" : u"org.property.delete";
    }
    std::u16string title() const override {
        return globally_ ? u"Delete Property Everywhere\u2026" : u"Delete Property\u2026";
    }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

private:
    bool globally_;
};

class PropertyAction final : public OrgCommand {
public:
    static const FastSelection& menu();
    std::u16string id() const override { return u"org.property.action"; }
    std::u16string title() const override { return u"Property Action\u2026"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class NextAllowedValue final : public OrgCommand {
public:
    explicit NextAllowedValue(bool previous) : previous_(previous) {}
    std::u16string id() const override { return previous_ ? u"org.property.previous-value" : u"org.property.next-value"; }
    std::u16string title() const override { return previous_ ? u"Previous Allowed Value" : u"Next Allowed Value"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool previous_;
};

} // namespace quivane
