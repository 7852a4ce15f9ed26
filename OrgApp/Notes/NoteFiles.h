#pragma once

// The file-system and text helpers every note command shares: the one error
// sentence for a failed system call, writes that never replace a note,
// moves that never replace one either, walks that skip hidden names and do
// not follow folder links, the C-locale strftime of note names, and the
// comparisons user answers and file lists go through.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// The note error: a sentence for the user, compared by it.
class NoteFailure : public UserError {
  public:
    explicit NoteFailure(const std::u16string& description);
    const std::u16string& description() const { return description_; }
    friend bool operator==(const NoteFailure& a, const NoteFailure& b) {
        return a.description_ == b.description_;
    }

  private:
    std::u16string description_;
};

namespace NoteFiles {

// The sentence of a failed system call on a path: the C library's text for
// the error number, then the last path component in brackets, e.g.
// "Permission denied (notes)". Always in English.
std::u16string describe(int errorNumber, std::u16string_view path);
// The sentence an exception carries (a UserError's own, else a fixed one).
std::u16string describe(const std::exception& error);

// The last path component ("" for "/").
std::u16string lastComponent(std::u16string_view path);
// The folder part, without a trailing "/" (the path itself when it has none).
std::u16string parentFolder(std::u16string_view path);
// `folder` + "/" + `name`, with one "/" between them.
std::u16string joined(std::u16string_view folder, std::u16string_view name);
// "~" and "~/..." from the home folder, a relative path inside `base`.
std::u16string expand(std::u16string_view path, std::u16string_view base);

// Spaces and tabs trimmed from both ends (no other blanks).
std::u16string trimBlanks(std::u16string_view text);
// Pieces between every "," (and ":" with `colons`) and every white-space
// character; empty pieces dropped.
std::vector<std::u16string> splitKeywords(std::u16string_view text, bool colons);
// Whether an answer names a label: both compared in NFC.
bool sameLabel(std::u16string_view a, std::u16string_view b);
// The one ordering of names and paths: NFC code points.
bool orderLess(std::u16string_view a, std::u16string_view b);
void sortNames(std::vector<std::u16string>& names);

// Whether anything (a file, folder or dangling link) is at the path.
bool exists(std::u16string_view path);
// The folder and its missing parents; throws NoteFailure.
void makeFolders(std::u16string_view path);
// A new file holding the text as UTF-8; refuses to replace anything: an item
// at the path gives NoteFailure("NAME is already there"). Other failures
// throw NoteFailure with `describe`, and leave no file behind.
void createExclusive(std::u16string_view path, std::u16string_view text);
// The text written to a hidden file beside the path, flushed, then renamed
// over it (`noReplace`: only onto a free name, else "NAME is already there").
// A failure leaves the old file as it was and no temporary behind.
void writeAtomic(std::u16string_view path, std::u16string_view text, bool noReplace = false);
// Moves a file onto a free name only; throws NoteFailure.
void moveNoReplace(std::u16string_view from, std::u16string_view to);
// The file as UTF-8 text; nothing when unreadable or not UTF-8.
std::optional<std::u16string> readText(std::u16string_view path);
// The modification time; nothing when it can't be read.
std::optional<Instant> modified(std::u16string_view path);
// Symbolic links resolved as far as the path exists.
std::u16string resolved(std::u16string_view path);

// Every entry below a folder, as a path relative to it, with whether it is a
// folder. Folder links are listed but not entered; `skipHidden` leaves out
// names beginning with "." (and what is below them); names that are not
// UTF-8 are passed over. A folder that can't be read gives nothing.
void walk(std::u16string_view folder, bool skipHidden,
          const std::function<void(const std::u16string& relative, bool isFolder)>& visit);

// C strftime of a moment in the process's time zone with the C locale's
// names; a result longer than 255 bytes is "".
std::u16string strftime(std::u16string_view format, Instant instant);

} // namespace NoteFiles
} // namespace quivane
