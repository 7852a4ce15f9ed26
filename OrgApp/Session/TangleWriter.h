#pragma once

// Writing what a tangle run produced, and the line that reports it. A file
// whose bytes already equal its tangled text is left alone (no write, no
// mode, no folder), so tangling an unchanged document again writes nothing.
// Every other file goes through the reviewed, atomic writing of TangleFiles:
// targets outside the Org file's folder or Org files are written only once
// the user confirmed the question, and no symbolic link is followed into a
// place the review did not see.

#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Commands/Tangle/Tangle.h"
#include "OrgCore/Support/UserError.h"

namespace quivane::TangleWriter {

// Why writing stopped (or, for a mode, what went wrong after writing).
class Failure : public UserError {
  public:
    explicit Failure(std::u16string message);
    const std::u16string& message() const { return message_; }
    bool operator==(const Failure& other) const { return message_ == other.message_; }

  private:
    std::u16string message_;
};

// What to ask before writing: the files that land outside the Org file's
// folder or are Org files, among those that would change. None: nothing to ask.
std::optional<std::u16string> question(const Tangle::Output& output, const std::u16string& source);

// Writes the files in output order and returns the paths of all that are
// now up to date. `confirmed` answers the question above. Throws Failure at
// the first file that can't be written (earlier files stay written), or
// after the last when a mode could not be set (naming only the first).
std::vector<std::u16string> write(const Tangle::Output& output, const std::u16string& source,
                                  bool confirmed = false);

// "Tangled N code blocks from NAME" ("block" for one).
std::u16string message(const Tangle::Output& output, const std::u16string& source);

} // namespace quivane::TangleWriter
