#pragma once

// Archiving: moving the subtree at the caret into an archive file, under a
// heading or into a year/month/day date tree, stamped with where it came from;
// and the two commands that archive in place (the ARCHIVE tag) or under an
// "Archive" sibling.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Support/UserError.h"

namespace quivane::Archive {

// Where the subtree at the caret goes: the archive file (standardised
// absolute path), the heading part of the location, and whether the location
// names the source file itself.
struct Destination {
    std::u16string path;
    std::optional<std::u16string> heading;
    bool isSameFile = false;
    bool operator==(const Destination&) const = default;
};

// A failure of archiving, with its sentence for the user.
class ArchiveError : public UserError {
public:
    explicit ArchiveError(std::u16string message);
    const std::u16string& message() const { return message_; }
    bool operator==(const ArchiveError& other) const { return message_ == other.message_; }

private:
    std::u16string message_;
};

// The edit of the source document and, for another file, the one edit that
// turns the archive text that was given (empty when none) into the new one.
struct Edits {
    EditResult source;
    std::optional<TextEdit> archive;
    bool operator==(const Edits&) const = default;
};

// The location that applies to the entry at the caret (its or an ancestor's
// ARCHIVE property, the "#+ARCHIVE:" keyword, the options' location, else
// "%s_archive::") resolved against the source path. Throws ArchiveError.
Destination destination(const EditContext& context, std::u16string_view sourcePath);

// Moves the subtree at the caret to the destination. `archiveText` is the
// archive file's text (none when it does not exist yet); it is ignored for the
// same file. Writes nothing to disk. Throws ArchiveError.
Edits run(const EditContext& context, std::u16string_view sourcePath, const Destination& destination,
          const std::optional<std::u16string>& archiveText);

// The archive time, "2024-03-05 Tue 14:07", in the context's zone.
std::u16string archiveTime(const EditContext& context);

// The question to ask before writing an archive file that lies in none of the
// given folders (a file's own ARCHIVE setting may point anywhere); nothing
// when the path is inside one of them.
std::optional<std::u16string> outsideRootsQuestion(std::u16string_view path, const std::vector<std::u16string>& roots);

} // namespace quivane::Archive

namespace quivane {

// Adds the ARCHIVE tag to the entry at the caret, or removes it.
class ToggleArchiveTag final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.archive.toggle-tag"; }
    std::u16string title() const override { return u"Toggle ARCHIVE Tag"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

// Moves the entry at the caret under its "Archive" sibling (tagged ARCHIVE),
// made when missing.
class ArchiveToSibling final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.archive.to-sibling"; }
    std::u16string title() const override { return u"Archive to Archive Sibling"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
