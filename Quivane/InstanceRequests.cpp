#include "Quivane/InstanceRequests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace quivane::InstanceRequests {

namespace {

bool acceptedURL(const std::string& argument) {
    const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    if (url.scheme() == QStringLiteral("file")) {
        return url.isLocalFile();
    }
    if (url.scheme() == QStringLiteral("quivane")) {
        const QString host = url.host();
        // "focus" hides workspace folders from the agenda; the program takes
        // only folders inside its workspace from it.
        return host == QStringLiteral("entry") || host == QStringLiteral("capture") ||
               host == QStringLiteral("agenda") || host == QStringLiteral("clock") ||
               host == QStringLiteral("focus");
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

} // namespace

std::optional<std::u16string> refusal(const std::string& argument) {
    // A path holding U+0000 (in a URL also percent-encoded) would reach the
    // system cut short, naming another file than the one it spells.
    const std::u16string nul =
        u"Another program asked to open a path holding a NUL character, which would name "
        u"another file than the one it spells; nothing was opened.";
    if (argument.find('\0') != std::string::npos) {
        return nul;
    }
    if (argument.starts_with('/')) {
        return std::nullopt;
    }
    if (QByteArray::fromPercentEncoding(QByteArray::fromStdString(argument)).contains('\0')) {
        return nul;
    }
    if (!acceptedURL(argument)) {
        return u"Another program asked for something quivane takes only from itself; only files, and links "
               u"that "
               u"open or capture, are taken from other programs.";
    }
    return std::nullopt;
}

std::optional<Open> readOpen(const QByteArray& request, qsizetype mostArguments) {
    const QJsonDocument document = QJsonDocument::fromJson(request);
    if (!document.isArray() || document.array().size() > mostArguments) {
        return std::nullopt;
    }
    Open open;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) {
            continue;
        }
        const std::string argument = value.toString().toStdString();
        if (std::optional<std::u16string> why = refusal(argument)) {
            open.refused.push_back(std::move(*why));
        } else {
            open.arguments.push_back(argument);
        }
    }
    return open;
}

std::optional<Capture> readCapture(const QByteArray& line) {
    const QJsonObject capture =
        QJsonDocument::fromJson(line).object().value(QStringLiteral("capture")).toObject();
    const QJsonValue text = capture.value(QStringLiteral("text"));
    const QJsonValue key = capture.value(QStringLiteral("template"));
    if (!text.isString() || (!key.isUndefined() && !key.isString())) {
        return std::nullopt;
    }
    Capture out{text.toString().toStdU16String(), std::nullopt};
    if (key.isString()) {
        out.templateKey = key.toString().toStdU16String();
    }
    return out;
}

} // namespace quivane::InstanceRequests
