#include "Quivane/SingleInstance.h"

#include <cstdlib>
#include <filesystem>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>
#include <QUrlQuery>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivane {

namespace {

constexpr qint64 largestMessage = 64 * 1024;
constexpr qsizetype mostArguments = 256;

// The peer's user id from the kernel, not from anything it says.
bool sameUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}

} // namespace

std::optional<QString> SingleInstance::socketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        return std::nullopt;
    }
    const std::filesystem::path folder = std::filesystem::path(runtime) / "quivane";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    // The folder must be ours and private, or the hand-off stays off.
    if (::chmod(folder.c_str(), 0700) != 0 || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return QString::fromStdString((folder / "instance").string());
}

bool SingleInstance::forward(const std::vector<std::string>& arguments) {
    const std::optional<QString> path = socketPath();
    if (!path) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(*path);
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    QJsonArray list;
    for (const std::string& argument : arguments) {
        list.append(QString::fromStdString(argument));
    }
    socket.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    socket.flush();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(1000);
    }
    return true;
}

bool SingleInstance::accepted(const std::string& argument) {
    if (argument.starts_with('/')) {
        return true;
    }
    const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    if (url.scheme() == QStringLiteral("file")) {
        return url.isLocalFile();
    }
    if (url.scheme() == QStringLiteral("quivane")) {
        const QString host = url.host();
        return host == QStringLiteral("entry") || host == QStringLiteral("capture") ||
               host == QStringLiteral("agenda") || host == QStringLiteral("clock");
    }
    if (url.scheme() == QStringLiteral("org-protocol")) {
        // org-protocol:/capture?..., org-protocol://capture?...: the sub-protocol follows the slashes.
        QString rest = QString::fromStdString(argument).mid(int(std::string("org-protocol:").size()));
        while (rest.startsWith(u'/')) {
            rest.remove(0, 1);
        }
        return rest.startsWith(QStringLiteral("capture?")) || rest == QStringLiteral("capture") ||
               rest.startsWith(QStringLiteral("capture/"));
    }
    return false;
}

bool SingleInstance::listen(std::function<void(const std::vector<std::string>&)> receive) {
    const std::optional<QString> path = socketPath();
    if (!path) {
        return false;
    }
    receive_ = std::move(receive);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that died refuses connections: it is stale.
    if (!server_->listen(*path)) {
        QLocalServer::removeServer(*path);
        if (!server_->listen(*path)) {
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!sameUser(socket)) {
                socket->abort();
                continue;
            }
            auto buffer = std::make_shared<QByteArray>();
            auto finished = std::make_shared<bool>(false);
            auto finish = [this, socket, buffer, finished] {
                if (*finished) {
                    return;
                }
                *finished = true;
                buffer->append(socket->readAll());
                if (buffer->size() > largestMessage) {
                    return;
                }
                const QJsonDocument document = QJsonDocument::fromJson(*buffer);
                if (!document.isArray() || document.array().size() > mostArguments) {
                    return;
                }
                std::vector<std::string> arguments;
                for (const QJsonValue& value : document.array()) {
                    if (value.isString() && accepted(value.toString().toStdString())) {
                        arguments.push_back(value.toString().toStdString());
                    }
                }
                if (!arguments.empty() && receive_) {
                    receive_(arguments);
                }
            };
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->size() > largestMessage) {
                    socket->abort();
                }
            });
            connect(socket, &QLocalSocket::disconnected, this, finish);
            if (socket->state() == QLocalSocket::UnconnectedState) {
                finish();
                socket->deleteLater();
            }
        }
    });
    return true;
}

} // namespace quivane
