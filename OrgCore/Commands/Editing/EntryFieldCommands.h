#pragma once

// The editable fields of one entry (TODO keyword, priority, title, tags,
// SCHEDULED and DEADLINE stamps, notes) read from a document, and commands
// that write one field back with the smallest edit: the title, the notes, and
// a replacement made against an earlier text that applies only while the
// document still holds what it replaces. Forms and inspectors construct these
// commands themselves; they are not in the command registry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Parser/Settings.h"

namespace quivane {

struct EntryFields {
    std::optional<std::u16string> todo;
    std::optional<std::u16string> priority; // "A" for [#A]
    std::u16string title;
    std::vector<std::u16string> tags;       // the heading's own, in line order
    std::optional<std::u16string> scheduled; // the text inside the stamp's brackets
    std::optional<std::u16string> deadline;
    std::u16string notes;

    bool operator==(const EntryFields&) const = default;

    // The fields of the entry holding `offset`; nothing before the first
    // heading or when the heading line cannot be read.
    static std::optional<EntryFields> read(std::u16string_view text, std::int64_t offset, const OrgSettings& settings);
};

// The body text of the entry at point after its metadata, without trailing
// blank lines; an empty range at the body's start when there is none. Point
// is unchanged.
TextRange notesRange(EmacsBuffer& buffer);

class SetHeadingTitle final : public OrgCommand {
public:
    explicit SetHeadingTitle(std::u16string title) : text_(std::move(title)) {}
    const std::u16string& text() const { return text_; }

    std::u16string id() const override { return u"org.heading.set-title"; }
    std::u16string title() const override { return u"Set Heading Title"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::u16string text_;
};

class SetEntryNotes final : public OrgCommand {
public:
    explicit SetEntryNotes(std::u16string notes) : notes_(std::move(notes)) {}
    const std::u16string& notes() const { return notes_; }

    std::u16string id() const override { return u"org.entry.set-notes"; }
    std::u16string title() const override { return u"Set Notes"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::u16string notes_;
};

class ReplaceChangedText final : public OrgCommand {
public:
    // The one edit turning `from` into `to` (never splitting a surrogate
    // pair), guarded by the text it replaces; nothing for equal texts.
    static std::optional<ReplaceChangedText> make(std::u16string_view from, std::u16string_view to);

    const TextEdit& edit() const { return edit_; }
    const std::u16string& expected() const { return expected_; }

    std::u16string id() const override { return u"org.replace-changed-text"; }
    std::u16string title() const override { return u"Replace Changed Text"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

private:
    ReplaceChangedText(TextEdit edit, std::u16string expected) : edit_(std::move(edit)), expected_(std::move(expected)) {}
    TextEdit edit_;
    std::u16string expected_;
};

} // namespace quivane
