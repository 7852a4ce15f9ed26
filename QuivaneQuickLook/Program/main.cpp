// quivane-preview [--now ISO8601] FILE
// quivane-preview [--now ISO8601] --thumbnail SIZE OUT.png FILE
//
// Prints an Org file as an HTML page, or paints the page's first screen to a
// PNG for a file manager's thumbnailer. Nothing is written on failure.

#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QGuiApplication>
#include <QImage>

#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ISODate.h"
#include "QuivaneQuickLook/PreviewProvider.h"

namespace {

int usage() {
    std::fputs("usage: quivane-preview [--now ISO8601] [--thumbnail SIZE OUT.png] FILE\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    auto now = std::chrono::system_clock::now();
    std::string file, out;
    int size = 0;
    bool thumbnail = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--now" && i + 1 < argc) {
            const auto at = quivane::ISODate::parse(argv[++i]);
            if (!at) return usage();
            now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(*at);
        } else if (arg == "--thumbnail" && i + 2 < argc) {
            const std::string_view text = argv[++i];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
            if (error != std::errc() || end != text.data() + text.size() || size < 1 || size > 4096)
                return usage();
            out = argv[++i];
            thumbnail = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            return usage();
        } else if (file.empty()) {
            file = arg == "--" && i + 1 < argc ? argv[++i] : std::string(arg);
        } else {
            return usage();
        }
    }
    if (file.empty()) return usage();
    std::u16string html;
    try {
        html = thumbnail ? quivane::PreviewProvider::firstScreenPage(file, now)
                         : quivane::PreviewProvider::page(file, now);
    } catch (const quivane::UserError& failure) {
        std::fprintf(stderr, "Can't read %s: %s\n", file.c_str(), failure.what());
        return 1;
    }
    if (!thumbnail) {
        const std::string bytes = quivane::utf16ToUtf8(html);
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A thumbnailer runs without a display.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    std::setlocale(LC_ALL, "C");
    const QImage image = quivane::PreviewProvider::thumbnail(html, size);
    if (!image.save(QString::fromStdString(out), "PNG")) {
        std::fprintf(stderr, "Can't write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
