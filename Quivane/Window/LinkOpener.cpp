/*
 * Follows a link through a caller-supplied function and turns the outcome into one action: a call
 * to a handler, a question, or a message handed back to the caller. The overload taking a session
 * only wraps that session in such a function and delegates to the other. A question ends the call
 * at once; its reply later follows the picked file through the same function, and may ask again.
 */
#include "Quivane/Window/LinkOpener.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "OrgApp/Session/DocumentSession.h"
#include "Quivane/Shared/FileTypes.h"

namespace quivane::LinkOpener {

namespace {

// Asks which of the paths was meant, by their file names in the same order;
// a name shared by several paths stands for the first of them.
void choose(const LinkFollow& outcome, const Follow& follow, const Ask& ask,
            const OpenExternally& openExternally) {
    Prompt prompt;
    prompt.key = u"file";
    prompt.message = outcome.text;
    for (const std::u16string& path : outcome.paths) {
        prompt.choices.push_back(std::filesystem::path(path).filename().u16string());
    }
    prompt.requireMatch = true;
    std::vector<std::u16string> labels = prompt.choices;
    std::vector<std::u16string> paths = outcome.paths;
    // The reply can run after this frame is gone, so it owns copies of the lists and the
    // callables.
    ask(prompt, [labels = std::move(labels), paths = std::move(paths), follow, ask,
                 openExternally](const std::optional<std::u16string>& answer) {
        if (!answer) {
            return;
        }
        // Position ties label to path: for /a/x.org and /b/y.org, the answer y.org matches at 1
        // and follows file:/b/y.org. An answer matching no label does nothing.
        for (std::size_t i = 0; i < labels.size() && i < paths.size(); ++i) {
            if (labels[i] != *answer) {
                continue;
            }
            const OrgLink link{u"file", paths[i], std::nullopt, u"file:" + paths[i], std::nullopt};
            const LinkFollow next = follow(link);
            if (next.kind == LinkFollow::Kind::openExternally) {
                if (openExternally) openExternally(next.text);
            } else if (next.kind == LinkFollow::Kind::choose) {
                choose(next, follow, ask, openExternally);
            }
            return;
        }
    });
}

} // namespace

std::optional<std::u16string> open(const OrgLink& link, const Follow& follow, const Ask& ask,
                                   const Elisp& elisp, const OpenExternally& openExternally) {
    const LinkFollow outcome = follow(link);
    switch (outcome.kind) {
    case LinkFollow::Kind::openExternally:
        if (openExternally) openExternally(outcome.text);
        return std::nullopt;
    case LinkFollow::Kind::message:
        return outcome.text;
    case LinkFollow::Kind::choose:
        // Nothing is returned for a question, because its answer may come after this call.
        choose(outcome, follow, ask, openExternally);
        return std::nullopt;
    case LinkFollow::Kind::elisp:
        // Calling an empty std::function would throw, hence the test first.
        if (!elisp) {
            return u"quivane doesn't run elisp links here";
        }
        elisp(outcome.text);
        return std::nullopt;
    case LinkFollow::Kind::shown:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::u16string> open(const OrgLink& link, DocumentSession& session,
                                   const WorkspaceModel* workspace, const Ask& ask, const Elisp& elisp,
                                   const OpenExternally& openExternally) {
    // A reply outlives this call and follows through the same session, which
    // lives as long as the program.
    DocumentSession* held = &session;
    // The workspace is held as a bare pointer too, so it must stay valid until the last reply.
    const Follow follow = [held, workspace](const OrgLink& next) {
        return held->follow(next, workspace, FileTypes::isText);
    };
    return open(link, follow, ask, elisp, openExternally);
}

} // namespace quivane::LinkOpener
