#include "QuivaneQuickLook/PreviewProvider.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::PreviewProvider {

namespace {

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// Setup files are read only from the previewed file's folder or below it,
// judged on their real paths, so that neither "../" nor a symbolic link
// leaves the folder.
SetupFile::Reader confinedReader(const std::string& folder) {
    return [folder](const std::u16string& name) -> std::optional<std::u16string> {
        const std::optional<std::string> real = realPath(utf16ToUtf8(name));
        if (!real || folder.empty()) return std::nullopt;
        const std::string prefix = folder == "/" ? folder : folder + "/";
        if (real->rfind(prefix, 0) != 0) return std::nullopt;
        return SetupFile::readFile(utf8ToUtf16(*real));
    };
}

} // namespace

std::u16string readText(const std::string& path) {
    const std::string bytes = readRegularFileOrThrow(path, maxFileBytes);
    std::string_view view(bytes);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    if (!isValidUtf8(view)) throw FileReadError("it is not valid UTF-8");
    return utf8ToUtf16(view);
}

std::u16string fallbackTitle(const std::string& path) {
    return utf8ToUtf16(std::filesystem::path(path).stem().string());
}

std::u16string page(const std::string& path, std::chrono::system_clock::time_point now) {
    const std::u16string text = readText(path);
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    const std::u16string path16 = utf8ToUtf16(absolute);
    const std::string folder = realPath(std::filesystem::path(absolute).parent_path().string()).value_or("");
    const OrgSettings settings =
        SetupFile::resolvingSetupFiles(OrgSettings::defaults(), text, path16, confinedReader(folder));
    ExportPolicy policy;
    policy.confined = true;
    return HTMLExport::page(text, fallbackTitle(path), settings, path16, now, false, std::nullopt, u"en",
                            policy);
}

QImage thumbnail(const std::u16string& html, int size, int width) {
    QTextDocument document;
    document.setHtml(QString::fromStdU16String(html));
    document.setTextWidth(width);
    const int height = width;
    QImage screen(width, height, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        context.clip = QRectF(0, 0, width, height);
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
    }
    const int side = std::max(1, size);
    return screen.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace quivane::PreviewProvider
