#pragma once

// Writing what a tangle run produced. A review comes first: it lists every
// file, says where each one really lands (symbolic links standing now
// followed) and asks before writing outside the Org file's folder or over
// an Org file. Writing then goes through the folders the review saw, never
// through a symbolic link put in place after it, replaces each file
// atomically and sets the mode afterwards.

#include "OrgCore/Commands/Tangle/Tangle.h"
#include "OrgCore/Support/UserError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quivane::TangleFiles {

// A refusal to write: the tangle would replace its own Org file, went
// unconfirmed, or the places it reviewed changed before writing.
class Refused : public UserError {
  public:
    explicit Refused(const std::u16string& message);
};

// One file as the review saw it.
struct Target {
    Tangle::File file;
    std::filesystem::path path;    // as tangled, standardised
    std::filesystem::path written; // where the bytes land, the links standing at review followed
    bool inside = true;            // both paths are in the Org file's folder tree
    bool orgFile = false;
    bool exists = false;
    // The text of the symbolic link that stood at `path`, when one did.
    std::optional<std::string> link;
    // The nearest folder of `written` that existed, its identity, and the
    // folders still to create below it.
    std::filesystem::path anchor;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> missing;
};

struct Review {
    std::vector<Target> targets;
    std::int64_t blocks = 0;
    // Every file the tangle writes, one a line.
    std::u16string listing;
    // The question to ask before writing, naming every file outside the
    // Org file's folder and every Org file; none when nothing needs asking.
    std::optional<std::u16string> question;
};

// Looks at every target on disk, writing nothing. Throws Refused for a
// target that is the Org file itself.
Review review(const Tangle::Output& output, const std::filesystem::path& orgFile);

// Writes every file of the review in order and returns how many were
// written. `confirmed` says the user answered the review's question yes.
// Throws Refused or FileError at the first file that can't be written;
// every target is checked against the review before the first is written.
std::size_t write(const Review& review, bool confirmed);

} // namespace quivane::TangleFiles
