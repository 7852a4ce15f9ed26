#pragma once

#include <functional>
#include <optional>
#include <string>

#include "OrgApp/Session/LinkFollow.h"
#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Links/OrgLink.h"

namespace quivane {

class DocumentSession;
class WorkspaceModel;

// How the main window follows a link: the session follows it, and the
// opener acts on what is left: an address or a file for the desktop, a
// question which of several files was meant, an elisp form for its runner,
// or a message to show.
namespace LinkOpener {

using Reply = std::function<void(const std::optional<std::u16string>&)>;
// Presents a question and later calls the reply once: with the answer, or
// nothing when it was cancelled.
using Ask = std::function<void(const Prompt&, Reply)>;
// Runs an elisp link's form (asking first is the runner's part).
using Elisp = std::function<void(const std::u16string& form)>;
// Hands a URL to the desktop, through the window's guard.
using OpenExternally = std::function<void(const std::u16string& url)>;
using Follow = std::function<LinkFollow(const OrgLink&)>;

// The message to show, if any. Without `elisp` an elisp link is refused
// with a message and runs nothing.
std::optional<std::u16string> open(const OrgLink& link, DocumentSession& session,
                                   const WorkspaceModel* workspace, const Ask& ask, const Elisp& elisp,
                                   const OpenExternally& openExternally);
// The same over any way of following a link.
std::optional<std::u16string> open(const OrgLink& link, const Follow& follow, const Ask& ask,
                                   const Elisp& elisp, const OpenExternally& openExternally);

} // namespace LinkOpener
} // namespace quivane
