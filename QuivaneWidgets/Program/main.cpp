// quivane-widgets [--kind today|up-next|habits]... [--family small|medium|large|inline|circular]
//                 [--preview] [--placeholder] [--now ISO8601] [--appearance light|dark]
//                 [--render OUT.png] [--dump]
//
// The Today, Up Next and Habits widgets, read from the agenda and habit
// snapshots in the widgets folder: one frameless window each, or with
// --render one entry painted to a PNG, or with --dump the timelines and
// every entry's texts, colours and links as JSON. A click opens its link
// with the desktop, which hands "quivane:" links to the running quivane.

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ISODate.h"
#include "QuivaneWidgets/QuivaneWidgets.h"
#include "QuivaneWidgets/WidgetPainter.h"
#include "QuivaneWidgets/WidgetWindow.h"

using namespace quivane;

namespace {

int usage() {
    std::fputs("usage: quivane-widgets [--kind today|up-next|habits]... "
               "[--family small|medium|large|inline|circular] [--preview] [--placeholder] [--now ISO8601] "
               "[--appearance light|dark] [--render OUT.png] [--dump]\n",
               stderr);
    return 2;
}

Instant systemNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    std::vector<WidgetKind> kinds;
    std::optional<WidgetFamily> family;
    QuivaneWidgets::Source source = QuivaneWidgets::Source::timeline;
    std::optional<Instant> fixedNow;
    std::optional<ColorScheme> scheme;
    std::optional<std::string> render;
    bool dump = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--kind" && hasValue) {
            const auto kind = QuivaneWidgets::kindNamed(utf8ToUtf16(argv[++i]));
            if (!kind) return usage();
            kinds.push_back(*kind);
        } else if (arg == "--family" && hasValue) {
            family = familyNamed(utf8ToUtf16(argv[++i]));
            if (!family) return usage();
        } else if (arg == "--preview") {
            source = QuivaneWidgets::Source::preview;
        } else if (arg == "--placeholder") {
            source = QuivaneWidgets::Source::placeholder;
        } else if (arg == "--now" && hasValue) {
            fixedNow = ISODate::parse(argv[++i]);
            if (!fixedNow) return usage();
        } else if (arg == "--appearance" && hasValue) {
            const std::string_view value = argv[++i];
            if (value == "light")
                scheme = ColorScheme::light;
            else if (value == "dark")
                scheme = ColorScheme::dark;
            else
                return usage();
        } else if (arg == "--render" && hasValue) {
            render = argv[++i];
        } else if (arg == "--dump") {
            dump = true;
        } else {
            return usage();
        }
    }
    if (kinds.empty())
        for (const WidgetInfo& w : QuivaneWidgets::widgets())
            kinds.push_back(w.kind);
    for (WidgetKind kind : kinds)
        if (family && !QuivaneWidgets::lays(kind, *family)) {
            std::fprintf(stderr, "The %s widget has no %s size.\n",
                         utf16ToUtf8(QuivaneWidgets::info(kind).displayName).c_str(),
                         utf16ToUtf8(familyName(*family)).c_str());
            return 2;
        }
    // With --now the widgets run from that moment on, as if the clock had been set to it.
    const auto started = std::chrono::steady_clock::now();
    const auto clock = [fixedNow, started]() -> Instant {
        if (!fixedNow) return systemNow();
        return *fixedNow + std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - started);
    };
    const std::filesystem::path folder = widgetsFolder();
    const CalendarContext calendar = CalendarContext::systemZone();

    if (dump) {
        std::string out = QuivaneWidgets::dump(kinds, family, scheme.value_or(ColorScheme::light), source,
                                               folder, clock(), calendar);
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (render && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quivane-widgets"));
    QApplication::setDesktopFileName(QStringLiteral("quivane-widgets"));
    std::setlocale(LC_ALL, "C");
    if (render) {
        const WidgetKind kind = kinds.front();
        const WidgetFamily f = family.value_or(QuivaneWidgets::info(kind).defaultFamily);
        const Instant now = clock();
        const auto entries = QuivaneWidgets::views(kind, f, scheme.value_or(ColorScheme::light), source,
                                                   folder, now, calendar);
        const QImage image = WidgetPainter::render(entries.at(QuivaneWidgets::current(entries, now)).view, f);
        if (!image.save(QString::fromStdString(*render), "PNG")) {
            std::fprintf(stderr, "Can't write %s\n", render->c_str());
            return 1;
        }
        return 0;
    }
    std::vector<std::unique_ptr<WidgetWindow>> windows;
    int x = 24;
    for (WidgetKind kind : kinds) {
        WidgetWindow::Options options;
        options.kind = kind;
        options.family = family.value_or(QuivaneWidgets::info(kind).defaultFamily);
        options.source = source;
        options.folder = folder;
        options.scheme = scheme;
        options.calendar = calendar;
        auto window = std::make_unique<WidgetWindow>(options, clock, [](const QString& url) {
            QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
        });
        window->move(x, 24);
        x += window->width() + 16;
        window->show();
        windows.push_back(std::move(window));
    }
    return QApplication::exec();
}
