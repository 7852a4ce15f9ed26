#pragma once

// Filing a filled capture template into its target file through the
// document session: an open file's buffer takes the entry (and saves it as
// its other edits), a closed file is read, changed and saved at once. Around
// it: the targets that name no file (an ID, the running clock), the whole
// capture by template key that asks the user nothing, the link to the
// focused place, and the reader that lets templates include files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrgCore/Capture/CaptureTemplate.h"
#include "OrgCore/Commands/Engine/Command.h"
#include "OrgPresentation/Display/Folding.h"

namespace quivane {

class ClockModel;
class DocumentSession;
class WorkspaceModel;

// A capture failed; `message` is the sentence shown. `needsConfirmation`: the
// message is the question to ask before filing outside the workspace
// folders, and filing again with the answer yes goes ahead.
struct CaptureError {
    std::u16string message;
    bool needsConfirmation = false;
    bool operator==(const CaptureError&) const = default;
};

// Files the text with the template into the text of the file it runs on:
// the command "internal.capture", which the user never sees.
class CapturePlacement final : public OrgCommand {
  public:
    CapturePlacement(std::u16string text, CaptureTemplate capture)
        : text_(std::move(text)), template_(std::move(capture)) {}
    std::u16string id() const override { return u"internal.capture"; }
    std::u16string title() const override { return u"Capture"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

  private:
    std::u16string text_;
    CaptureTemplate template_;
};

namespace SessionCapture {

struct Placed {
    std::u16string path;     // absolute
    std::int64_t offset = 0; // where the captured text begins
    bool operator==(const Placed&) const = default;
};
struct Resolved {
    CaptureTemplate capture;
    std::optional<std::u16string> file;
};

// What `capture` files with: the root relative template files resolve
// against, the target path when already known (it wins), the moment the
// placement works with, the workspace folders a target may lie in without
// asking, and whether the user said yes to filing outside them.
struct Filing {
    std::optional<std::u16string> root;
    std::optional<std::u16string> file;
    Instant now;
    std::vector<std::u16string> roots;
    bool confirmed = false;
};

// A template's file name as a path: "/..." as it is, "~..." under the home
// folder, anything else below `root` (the home folder without one).
std::u16string resolve(std::u16string_view name, const std::optional<std::u16string>& root);

// The target file of a template (empty for ID and clock targets).
std::u16string targetFile(const CaptureTemplate& capture);

// Turns ID and running-clock targets into a file (and, for the clock, its
// heading); other targets pass unchanged, without a file.
std::variant<Resolved, CaptureError> resolved(const CaptureTemplate& capture, WorkspaceModel& workspace,
                                              DocumentSession& session, const ClockModel& clock);

// Files already filled text. A missing target file is made first, with its
// folders.
std::variant<Placed, CaptureError> capture(DocumentSession& session, const std::u16string& text,
                                           const CaptureTemplate& capture, const Filing& filing);

// The whole capture by key (none or empty: the first template), every
// question answered empty; gives the template used. A target outside the
// workspace folders is refused with the question that would be asked.
std::variant<CaptureTemplate, CaptureError> capture(DocumentSession& session, const std::u16string& text,
                                                    const std::optional<std::u16string>& templateKey,
                                                    const std::vector<CaptureTemplate>& templates,
                                                    WorkspaceModel& workspace, const ClockModel& clock,
                                                    const std::u16string& clipboard,
                                                    const std::u16string& userName, Instant now);

// An Org link to the heading at the focused caret, or to the focused file;
// empty without a focused open file.
std::u16string captureAnnotation(const DocumentSession& session);
// The link for a file's path, its outline and caret (none: no selection, so
// only a heading at offset 0 counts); a path inside `home` is shown with "~".
std::u16string annotation(const std::u16string& path, const std::vector<OutlineEntry>& outline,
                          std::optional<std::int64_t> caret, std::u16string_view home);

// Templates read the files they include relative to `folder`, as UTF-8.
void readsTemplateFiles(CaptureContext& context, const std::filesystem::path& folder);

// The account's full name: the first field of its GECOS entry, else its login name.
std::u16string userName();

// The first resolved workspace root, in ascending order; none without one.
std::optional<std::u16string> firstRoot(const WorkspaceModel& workspace);
// Every resolved workspace root.
std::vector<std::u16string> roots(const WorkspaceModel& workspace);

} // namespace SessionCapture
} // namespace quivane
