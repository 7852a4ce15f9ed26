#pragma once

// What the note commands ask of the document session: the focused file, the
// text of a file (its open buffer's, else the file's), edits run as commands
// on a file, and saving and closing open files. The window hands in the
// program's document session behind this; tests hand in fakes.

#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

class NoteSession {
  public:
    virtual ~NoteSession() = default;

    // The file of the focused pane.
    virtual std::optional<std::u16string> focusedPath() const = 0;
    // The open buffer's text, else the file's decoded text.
    virtual std::optional<std::u16string> text(const std::u16string& path) const = 0;
    virtual std::vector<std::u16string> openPaths() const = 0;
    // The whole text replaced as one undoable command run on the file at
    // offset 0 (opened for the edit when it isn't open); the failed step's
    // sentence, or nothing when it was applied. Fails when the file no
    // longer holds `oldText`.
    virtual std::optional<std::u16string> replaceText(const std::u16string& path,
                                                      const std::u16string& oldText,
                                                      const std::u16string& newText, Instant now) = 0;
    // Saves the open document of the path; false when saving failed.
    virtual bool save(const std::u16string& path) = 0;
    // Closes the buffer of the path.
    virtual void kill(const std::u16string& path) = 0;
};

} // namespace quivane
