#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QLocalServer;

namespace quivane {

// One running program per user: a second `quivane` hands its files and URLs
// to the first over a local socket and exits. The socket lives in a private
// folder of $XDG_RUNTIME_DIR; the server talks only to peers of the same user
// id and takes only open and capture requests (files, and the "quivane" and
// org-protocol URLs that open or capture), never anything that runs code or
// changes settings.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket path, or none without $XDG_RUNTIME_DIR (the hand-off is then off).
    static std::optional<QString> socketPath();

    // Hands the arguments to a running program; true when one took them.
    static bool forward(const std::vector<std::string>& arguments);

    // Whether a request from the socket is one the server takes: an absolute
    // path, or a URL that opens (quivane entry, agenda, clock) or captures
    // (quivane capture, org-protocol capture).
    static bool accepted(const std::string& argument);

    // Listens for later invocations; each accepted argument goes to `receive`.
    bool listen(std::function<void(const std::vector<std::string>&)> receive);

private:
    QLocalServer* server_ = nullptr;
    std::function<void(const std::vector<std::string>&)> receive_;
};

} // namespace quivane
