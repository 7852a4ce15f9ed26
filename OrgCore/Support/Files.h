#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Support/UserError.h"

namespace quivane {

// The bytes of a regular file, or nothing. The file is opened without
// blocking, so that a FIFO never waits for a writer, and anything but a
// regular file reads as nothing, as does a file longer than `cap` bytes.
std::optional<std::string> readRegularFile(const std::string& path,
                                           std::int64_t cap = std::numeric_limits<std::int64_t>::max());

// A file given to a program to read whole could not be read; the sentence
// says why ("No such file or directory", "it is not a regular file", ...).
class FileReadError : public UserError {
  public:
    enum class Reason { missing, notRegular, tooLarge, system };
    explicit FileReadError(const std::string& sentence) : FileReadError(Reason::system, sentence) {}
    FileReadError(Reason reason, const std::string& sentence) : UserError(sentence), reason_(reason) {}
    Reason reason() const { return reason_; }
    // The sentence with the file's `name` as its subject: "keymap.toml is
    // not a regular file", "keymap.toml is larger than 4 MiB, the most a
    // configuration file may hold", "keymap.toml can't be read: Permission
    // denied".
    std::string about(std::string_view name) const;

  private:
    Reason reason_;
};

// readRegularFile that says why it refused: throws FileReadError with the
// system's reason, or with "it is not a regular file" or "it is larger than
// N MiB" (`cap` in whole MiB).
std::string readRegularFileOrThrow(const std::string& path, std::int64_t cap);

// The refusal of a file past `bound`, as its sentence: "it is larger than
// 4 MiB, the most a configuration file may hold".
std::string tooLargeFor(const Bounds::FileBound& bound);

// The one reader of files that other programs or people may write: the
// same, with the size refusal naming the bound ("it is larger than 4 MiB,
// the most a configuration file may hold").
std::string readBoundedFile(const std::string& path, const Bounds::FileBound& bound);
// The first `count` bytes of a file (all of it when it is shorter), opened
// and refused as by readBoundedFile: for telling a file's kind by its start
// without reading the rest, however large it is.
std::string readFileStart(const std::string& path, std::size_t count);
// The refusal readBoundedFile would give for what is at `path` now, told
// from its status alone (nothing is opened, so a named pipe never waits);
// nothing for a regular file within the bound.
std::optional<FileReadError> boundedFileRefusal(const std::string& path, const Bounds::FileBound& bound);

// What the program keeps about a user's notes (the index, the folders list,
// settings, caches, recovery copies, widget snapshots, trust) is readable by
// that user alone: its folders 0700 and its files 0600. What a person exports,
// publishes or tangles is theirs to share and keeps the umask.
namespace PrivateFiles {

// Every change of mode goes through a descriptor opened without following
// a link, never by a name checked before, so a link planted meanwhile is
// never followed; only `folder` itself, when it is a link the user made
// (a data folder pointed elsewhere), is followed to the folder it names.

// Creates `folder` and its missing parents, each new one 0700, and makes
// `folder` itself 0700 when it is this user's (an older version, or another
// program, may have made it 0755). 0 or the error number of the creation.
int makeFolder(const std::string& folder);
// Every item below `folder` that this user owns made private: folders 0700,
// files 0600. Links below it are never followed, and `folder` itself is
// made private as by makeFolder (which it also creates).
void tightenTree(const std::string& folder);
// Creates an empty `file` 0600 when nothing is there, so that a writer that
// keeps a file's mode (a replacement, SQLite's journals) keeps it private;
// an existing file of this user becomes 0600.
void makeFile(const std::string& file);
// An existing `file` of this user made 0600; nothing is created.
void tightenFile(const std::string& file);

} // namespace PrivateFiles

// Renames `from` to `to` without ever replacing what is at `to`: 0, or the
// error number (EEXIST when the name is taken). Where the file system lacks
// RENAME_NOREPLACE, a file moves by a second link, which refuses a taken
// name just as atomically; a folder cannot move safely that way and keeps
// the original error.
int renameNoReplace(const std::string& from, const std::string& to);

} // namespace quivane
