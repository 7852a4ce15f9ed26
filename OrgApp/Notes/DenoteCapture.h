#pragma once

// The capture window's Denote questions: for a capture template marked as a
// Denote note template, the questions the user's Denote preferences ask (a
// title first, then keywords, folder, date, template and signature as
// configured), and the note written from their answers.

#include <string>
#include <utility>
#include <vector>

#include "OrgApp/Notes/DenoteNote.h"
#include "OrgCore/Capture/CaptureTemplate.h"

namespace quivane {

class SettingsStore;

struct DenoteCapture {
    std::vector<Capture::Question> questions;
    std::vector<std::u16string> steps;
    std::vector<std::u16string> roots;
    std::vector<DenoteNote::FolderChoice> folders;
    std::vector<std::pair<std::u16string, std::u16string>> templates;
    CalendarContext calendar = CalendarContext::systemZone();

    // `roots` are the workspace folders, `paths` the workspace's files (for
    // the known keywords).
    DenoteCapture(const std::vector<std::u16string>& roots, const std::vector<std::u16string>& paths,
                  const SettingsStore& defaults);

    // Writes the note from the answers, one per question in order; gives its
    // path. Throws NoteFailure ("No folder for new notes", "NAME is already
    // there", or the file system's sentence).
    std::u16string create(const std::vector<std::u16string>& answers, Instant now) const;
};

} // namespace quivane
