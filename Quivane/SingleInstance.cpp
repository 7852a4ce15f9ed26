#include "Quivane/SingleInstance.h"

#include "Quivane/InstanceRequests.h"
#include "Quivane/Shared/InstanceForward.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

constexpr qint64 largestMessage = SingleInstance::largestRequest;
constexpr qsizetype mostArguments = Bounds::instanceArguments;

// A capture's answer: one line holding a JSON object, after which the server
// reads no more of the request.
void sendReply(QLocalSocket* socket, const SingleInstance::Reply& outcome) {
    const QJsonObject json{{QStringLiteral("status"), outcome.status},
                           {QStringLiteral("message"), QString::fromStdU16String(outcome.message)}};
    socket->write(QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
}

// The peer's user id from the kernel, not from anything it says.
bool sameUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &size) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}

// The socket's address, unless its path is too long for one.
std::optional<sockaddr_un> socketAddress(const std::string& name) {
    sockaddr_un address{};
    if (name.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return address;
}

} // namespace

std::optional<QString> SingleInstance::socketPath() {
    const std::optional<std::string> path = InstanceForward::socketPath();
    if (!path) {
        return std::nullopt;
    }
    return QString::fromStdString(*path);
}

bool SingleInstance::forward(const std::vector<std::string>& arguments) {
    QJsonArray list;
    for (const std::string& argument : arguments) {
        list.append(QString::fromStdString(argument));
    }
    return InstanceForward::send(QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString(), forwardPatience);
}

std::optional<SingleInstance::Reply> SingleInstance::capture(const Capture& request, std::chrono::milliseconds wait) {
    const std::optional<QString> path = socketPath();
    if (!path) {
        return std::nullopt;
    }
    QLocalSocket socket;
    socket.connectToServer(*path);
    // Only a missing socket, or one that refuses connections (left by a
    // program that died), means no program runs: anything else is a
    // running program that could not take this capture, and a second one
    // started beside it would work on the same folders. A program with its
    // queue full is waited for as an open request waits.
    if (!socket.waitForConnected(forwardPatience * 1000)) {
        if (socket.error() == QLocalSocket::ServerNotFoundError ||
            socket.error() == QLocalSocket::ConnectionRefusedError) {
            return std::nullopt;
        }
        return Reply{1, u"quivane isn't answering"};
    }
    QJsonObject capture{{QStringLiteral("text"), QString::fromStdU16String(request.text)}};
    if (request.templateKey) {
        capture.insert(QStringLiteral("template"), QString::fromStdU16String(*request.templateKey));
    }
    // One line out, one line back.
    socket.write(QJsonDocument(QJsonObject{{QStringLiteral("capture"), capture}}).toJson(QJsonDocument::Compact) +
                 '\n');
    socket.flush();
    QByteArray answer;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!answer.contains('\n') && elapsed.elapsed() < wait.count() && answer.size() <= largestMessage) {
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(100)) {
            answer.append(socket.readAll());
        } else if (socket.state() != QLocalSocket::ConnectedState) {
            break;
        }
    }
    const QJsonDocument document = QJsonDocument::fromJson(answer.left(answer.indexOf('\n')));
    const QJsonObject reply = document.object();
    if (!document.isObject() || !reply.value(QStringLiteral("status")).isDouble() ||
        !reply.value(QStringLiteral("message")).isString()) {
        return Reply{1, u"quivane didn't answer the capture"};
    }
    return Reply{reply.value(QStringLiteral("status")).toInt() == 0 ? 0 : 1,
                 reply.value(QStringLiteral("message")).toString().toStdU16String()};
}

bool SingleInstance::accepted(const std::string& argument) {
    return !refusal(argument);
}

std::optional<std::u16string> SingleInstance::refusal(const std::string& argument) {
    return InstanceRequests::refusal(argument);
}

bool SingleInstance::listen(std::function<void(const std::vector<std::string>&)> receive) {
    const std::optional<QString> path = socketPath();
    if (!path) {
        return false;
    }
    const std::string name = path->toStdString();
    const std::optional<sockaddr_un> found = socketAddress(name);
    if (!found) {
        return false;
    }
    const sockaddr_un& address = *found;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    const auto bound = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    };
    if (!bound()) {
        // A socket left by a program that died refuses connections: it is
        // stale. One that answers belongs to a running program.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool answered =
            probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        const int why = errno;
        if (probe >= 0) {
            ::close(probe);
        }
        if (answered || why != ECONNREFUSED || ::unlink(name.c_str()) != 0 || !bound()) {
            ::close(fd);
            return false;
        }
    }
    if (::chmod(name.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        ::unlink(name.c_str());
        return false;
    }
    listener_ = fd;
    path_ = *path;
    receive_ = std::move(receive);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

SingleInstance::~SingleInstance() {
    if (listener_ >= 0) {
        delete notifier_;
        notifier_ = nullptr;
        ::close(listener_);
        listener_ = -1;
        ::unlink(path_.toStdString().c_str());
    }
}

void SingleInstance::acceptPending() {
    while (connections_ < mostConnections) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            serve(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors or memory: the waiting connection stays
            // queued, and the listener tries again a little later instead of
            // spinning on it now.
            notifier_->setEnabled(false);
            QTimer::singleShot(250, this, [this] {
                notifier_->setEnabled(connections_ < mostConnections);
                acceptPending();
            });
        }
        return;
    }
    // Full: the next connection that ends makes room.
    notifier_->setEnabled(false);
}

void SingleInstance::serve(int descriptor) {
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    ++connections_;
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QObject::destroyed, this, [this] {
        --connections_;
        if (connections_ < mostConnections && notifier_) {
            notifier_->setEnabled(true);
        }
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!sameUser(socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    deadline->start(requestTimeout);
    auto buffer = std::make_shared<QByteArray>();
    auto finished = std::make_shared<bool>(false);
    auto overflowed = std::make_shared<bool>(false);
    auto finish = [this, socket, buffer, finished, overflowed, deadline] {
        if (*finished) {
            return;
        }
        *finished = true;
        // A request cut off by the deadline or grown too large is dropped
        // whole, unread: its connection was aborted, and reading a closed
        // connection only complains on standard error.
        const bool complete = deadline->isActive() && !*overflowed;
        deadline->stop();
        if (!complete) {
            return;
        }
        if (socket->isOpen() && socket->bytesAvailable() > 0) {
            buffer->append(socket->readAll());
        }
        if (buffer->size() > largestMessage) {
            return;
        }
        const std::optional<InstanceRequests::Open> open = InstanceRequests::readOpen(*buffer, mostArguments);
        if (!open) {
            return;
        }
        // The sender has gone by now: what was not taken is said in the log.
        for (const std::u16string& why : open->refused) {
            qWarning("%s", qPrintable(QString::fromStdU16String(why)));
        }
        if (!open->arguments.empty() && receive_) {
            receive_(open->arguments);
        }
    };
    // A capture is one line holding a JSON object, answered on the same
    // connection; open requests are an array the peer ends by closing.
    auto answer = [this, socket, buffer, finished, deadline] {
        const qsizetype end = buffer->indexOf('\n');
        if (*finished || buffer->isEmpty() || buffer->front() != '{' || end < 0) {
            return;
        }
        *finished = true;
        deadline->stop();
        const std::optional<InstanceRequests::Capture> capture =
            InstanceRequests::readCapture(buffer->left(end));
        QPointer<QLocalSocket> peer(socket);
        const auto reply = [peer](Reply outcome) {
            if (!peer) {
                return;
            }
            sendReply(peer, outcome);
            peer->disconnectFromServer();
        };
        if (!capture || !captureHandler) {
            reply(Reply{1, u"quivane can't capture that"});
            return;
        }
        captureHandler(Capture{capture->text, capture->templateKey}, reply);
    };
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, finished, overflowed, answer] {
        if (*overflowed) {
            // The rest of a refused capture is read and dropped until its
            // sender, who has the answer, closes the connection.
            socket->readAll();
            return;
        }
        buffer->append(socket->readAll());
        if (buffer->size() > largestMessage) {
            *overflowed = true;
            // A capture is answered, so that its sender neither waits in vain
            // nor takes the silence for a missing program and starts one.
            if (buffer->front() == '{' && !*finished) {
                buffer->clear();
                // The sentence users and scripts know says "KB" for the 1,024-byte unit.
                sendReply(socket, Reply{1, u"The capture is longer than " +
                                                   utf8ToUtf16(std::to_string(largestMessage >> 10)) + u" KB"});
                return;
            }
            socket->abort();
            return;
        }
        answer();
    });
    connect(socket, &QLocalSocket::disconnected, this, finish);
    if (socket->state() == QLocalSocket::UnconnectedState) {
        finish();
        socket->deleteLater();
    }
}

} // namespace quivane
