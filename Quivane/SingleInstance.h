#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "OrgCore/Support/Bounds.h"
#include "Quivane/Shared/InstanceForward.h"

class QSocketNotifier;

namespace quivane {

// One running program per user: a second `quivane` hands its files and URLs
// to the first over a local socket and exits. The socket lives in a private
// folder of $XDG_RUNTIME_DIR; the server talks only to peers of the same user
// id and takes only open and capture requests (files, and the "quivane" and
// org-protocol URLs that open or capture, and the focus filter's request,
// which hides workspace folders only), never anything that runs code or
// changes other settings.
// The folder is 0700, the peer's uid is checked with SO_PEERCRED, and a message
// is capped at 64 KiB and 256 arguments, so another user's program cannot
// reach the server and no sender can make it hold much.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The socket path, or none without $XDG_RUNTIME_DIR (the hand-off is then off).
    static std::optional<QString> socketPath();

    // Hands the arguments to a running program; true when one took them.
    // A program whose queue is full is waited for up to `forwardPatience`
    // seconds.
    static bool forward(const std::vector<std::string>& arguments);
    static constexpr int forwardPatience = InstanceForward::patience;

    // A text to capture without a window, and the running program's answer.
    struct Capture {
        std::u16string text;
        std::optional<std::u16string> templateKey;
    };
    struct Reply {
        int status = 1; // 0: filed
        std::u16string message;
    };
    // Sends the capture to a running program and waits up to `wait` for its
    // answer. None only when no program is running (no socket, or one that
    // refuses connections); a program that takes the connection but gives no
    // answer is a failed reply, never a reason to start another.
    static std::optional<Reply> capture(const Capture& request, std::chrono::milliseconds wait);
    // The longest request the server reads (Bounds::instanceRequestBytes).
    // A longer capture is answered with "The capture is longer than 64 KiB";
    // a longer open request is dropped.
    static constexpr qint64 largestRequest = Bounds::instanceRequestBytes;
    // Files a capture request from the socket; the reply goes back to the sender.
    std::function<void(const Capture&, std::function<void(Reply)> reply)> captureHandler;

    // Whether a request from the socket is one the server takes: an absolute
    // path, or a URL that opens (quivane entry, agenda, clock) or captures
    // (quivane capture, org-protocol capture).
    static bool accepted(const std::string& argument);
    // Why a request is not taken, as a sentence; nothing when it is.
    static std::optional<std::u16string> refusal(const std::string& argument);

    // Listens for later invocations; each accepted argument goes to `receive`.
    // The listener outlives every failure to accept a connection (at the
    // descriptor limit it waits and tries again, the socket kept in place);
    // a connection that has not sent its whole request within
    // `requestTimeout` is closed, and at most `mostConnections` are served at
    // once (later ones wait in the socket's queue).
    bool listen(std::function<void(const std::vector<std::string>&)> receive);
    ~SingleInstance() override;

    std::chrono::milliseconds requestTimeout{3000};
    int mostConnections = 16;
    // The connections being served now.
    int connections() const { return connections_; }

  private:
    void acceptPending();
    void serve(int descriptor);

    int listener_ = -1;
    QString path_;
    QSocketNotifier* notifier_ = nullptr;
    int connections_ = 0;
    std::function<void(const std::vector<std::string>&)> receive_;
};

} // namespace quivane
