#pragma once

#include <string>

#include "OrgDocument/DocumentState.h"

namespace quivane {

// Whether asking an open document of the session for its model now would
// copy that model: a reader on another thread (an agenda's or the backlinks'
// gathering) still holds the model of an older version, which a large
// file's document would copy whole on the main thread. A reader that can
// wait looks again a little later instead; nothing says when the other one
// lets go, but its gathering lasts a few seconds at most. The same holds
// while the model of a file just opened is being made on a worker: asked
// for now, a huge file's would be made a second time, on the main thread.
template <typename Session> bool modelsHeldElsewhere(const Session& session) {
    if (session.makingModels()) return true;
    bool held = false;
    session.readOpenDocuments([&held](const std::u16string&, const DocumentState& state) {
        held = held || state.updatingModelCopies();
    });
    return held;
}

// How long such a reader waits before it looks again.
constexpr int heldModelRetry = 250; // milliseconds

} // namespace quivane
