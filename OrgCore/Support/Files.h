#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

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
    using UserError::UserError;
};

// readRegularFile that says why it refused: throws FileReadError with the
// system's reason, or with "it is not a regular file" or "it is larger than
// N MiB" (`cap` in whole MiB).
std::string readRegularFileOrThrow(const std::string& path, std::int64_t cap);

// Renames `from` to `to` without ever replacing what is at `to`: 0, or the
// error number (EEXIST when the name is taken). Where the file system lacks
// RENAME_NOREPLACE, a file moves by a second link, which refuses a taken
// name just as atomically; a folder cannot move safely that way and keeps
// the original error.
int renameNoReplace(const std::string& from, const std::string& to);

} // namespace quivane
