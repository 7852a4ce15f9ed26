#pragma once

// The Denote naming rules applied to folders and files: which folders hold
// notes and silos, which folder a new note may go in, a free identifier, the
// writing of a new note and the name and text a note must have after its
// title, keywords or signature changed. Every call reads the preferences and
// the disk afresh.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

class SettingsStore;

namespace DenoteNote {

struct FolderChoice {
    std::u16string label;
    std::u16string path;
    bool operator==(const FolderChoice&) const = default;
};

struct Created {
    std::u16string path;
    std::u16string id;
    bool operator==(const Created&) const = default;
};

struct Renaming {
    std::u16string path;
    std::u16string text;
    bool operator==(const Renaming&) const = default;
};

std::vector<std::u16string> directories(const std::vector<std::u16string>& roots,
                                        const SettingsStore& defaults);
std::optional<std::u16string> directory(const std::vector<std::u16string>& roots,
                                        const SettingsStore& defaults);
std::vector<std::u16string> silos(const std::vector<std::u16string>& roots, const SettingsStore& defaults);
// A ":"-separated folder list, each piece trimmed and expanded against the
// first root (else the home folder); empty pieces dropped.
std::vector<std::u16string> paths(std::u16string_view text, const std::vector<std::u16string>& roots);
std::vector<FolderChoice> folderChoices(const std::vector<std::u16string>& folders);
// The folders below a folder as relative paths, hidden ones left out, sorted.
std::vector<std::u16string> subdirectories(std::u16string_view folder);
std::u16string abbreviated(std::u16string_view path);
std::set<std::u16string> identifiers(std::u16string_view folder);
// The identifier of `date`, moved on a second at a time past every one in use.
std::u16string unusedIdentifier(Instant date, const std::vector<std::u16string>& roots,
                                const CalendarContext& calendar);

// Writes a new note; throws NoteFailure ("NAME is already there", or the
// file system's sentence).
Created create(std::u16string_view title, const std::vector<std::u16string>& keywords,
               std::u16string_view folder, const std::vector<std::u16string>& roots, Instant now,
               std::u16string_view signature, std::u16string_view templateText,
               const CalendarContext& calendar);

// The path and text a note must have; computes only. `now` is the time used
// when the file's modification time can't be read.
Renaming renaming(std::u16string_view path, std::u16string_view text, std::u16string_view title,
                  const std::vector<std::u16string>& keywords, std::u16string_view signature,
                  std::optional<Instant> date, const std::vector<std::u16string>& roots, Instant now,
                  const CalendarContext& calendar);

} // namespace DenoteNote
} // namespace quivane
