#include "Quivane/Shared/SessionAdapter.h"

#include <filesystem>

namespace quivane {

SessionAdapter::SessionAdapter(std::unique_ptr<DocumentSession> session) : session_(std::move(session)) {
    connect(session_.get(), &DocumentSession::panesChanged, this, &ShellSession::panesChanged);
    connect(session_.get(), &DocumentSession::focusedChanged, this, &ShellSession::focusedChanged);
    connect(session_.get(), &DocumentSession::openPathsChanged, this, &ShellSession::openPathsChanged);
    connect(session_.get(), &DocumentSession::dirtyPathsChanged, this, &ShellSession::dirtyPathsChanged);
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
