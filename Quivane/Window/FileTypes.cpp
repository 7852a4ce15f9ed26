#include "Quivane/Window/FileTypes.h"

#include <QFile>
#include <QMimeDatabase>

#include "OrgCore/Support/Utf.h"

namespace quivane::FileTypes {

bool isText(const std::u16string& path) {
    const QString file = QString::fromStdU16String(path);
    const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    if (!type.isDefault()) {
        const QString name = type.name();
        if (name.startsWith(QStringLiteral("image/")) || name.startsWith(QStringLiteral("audio/")) ||
            name.startsWith(QStringLiteral("video/"))) {
            return false;
        }
        return type.inherits(QStringLiteral("text/plain"));
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray head = in.read(8192);
    if (head.contains('\0')) {
        return false;
    }
    // A cut through the last character of the sample is not a fault.
    for (int trim = 0; trim < 4 && !head.isEmpty(); ++trim) {
        if (isValidUtf8(std::string_view(head.constData(), static_cast<std::size_t>(head.size())))) {
            return true;
        }
        head.chop(1);
    }
    return head.isEmpty();
}

} // namespace quivane::FileTypes
