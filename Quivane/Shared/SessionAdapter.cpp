#include "Quivane/Shared/SessionAdapter.h"

#include <filesystem>

#include "Quivane/Shared/AfterFrame.h"

namespace quivane {

SessionAdapter::SessionAdapter(std::unique_ptr<DocumentSession> session) : session_(std::move(session)) {
    connect(session_.get(), &DocumentSession::panesChanged, this, &ShellSession::panesChanged);
    connect(session_.get(), &DocumentSession::focusedChanged, this, &ShellSession::focusedChanged);
    connect(session_.get(), &DocumentSession::openPathsChanged, this, &ShellSession::openPathsChanged);
    // The first key after a save makes its file dirty again, and the marks
    // that follow (the tabs' dots, the mode line's, the title's, the menus'
    // states) are set and laid out after the frame that shows the letter
    // instead of before it. Whoever asks `dirtyPaths` meanwhile has the new
    // answer; the news of it follows a moment later, once.
    dirtyFollows_ = new AfterFrame(this);
    connect(session_.get(), &DocumentSession::dirtyPathsChanged, this,
            [this] { dirtyFollows_->post([this] { Q_EMIT dirtyPathsChanged(); }); });
    connect(session_.get(), &DocumentSession::lastErrorChanged, this, [this] {
        if (session_->lastError()) {
            Q_EMIT lastErrorChanged();
        }
    });
}

SessionAdapter::~SessionAdapter() = default;

namespace {

// Paths from outside (links, the command line, a second invocation) name
// only regular files here: reading a FIFO or a device would never end.
bool refused(DocumentSession& session, const std::u16string& path) {
    std::error_code error;
    const std::filesystem::path file(path);
    if (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error)) {
        session.setLastError(u"Can't open " + path + u": it is not a regular file.");
        return true;
    }
    return false;
}

} // namespace

void SessionAdapter::open(const std::u16string& path) {
    if (!refused(*session_, path)) {
        session_->open(path);
    }
}

void SessionAdapter::open(const std::u16string& path, const Pane& pane) {
    if (!refused(*session_, path)) {
        session_->open(path, pane);
    }
}

void SessionAdapter::reveal(std::int64_t offset) {
    const auto& pane = session_->focused();
    pane->setRevealRequest(EditorPane::RevealRequest{session_->clampedOffset(offset, *pane), ++requestID_});
}

bool SessionAdapter::isDirty() const {
    const std::optional<std::u16string> path = session_->path();
    return path && session_->dirtyPaths().contains(*path);
}

std::optional<std::u16string> SessionAdapter::takeLastError() {
    std::optional<std::u16string> error = session_->lastError();
    if (error) {
        session_->setLastError(std::nullopt);
    }
    return error;
}

} // namespace quivane
