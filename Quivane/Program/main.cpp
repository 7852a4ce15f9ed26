#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QApplication>
#include <QTimer>
#include <QUrl>

#include "OrgApp/Perf/Perf.h"
#include "Quivane/EditorAdapter.h"
#include "Quivane/DockIcon.h"
#include "Quivane/MainWindow.h"
#include "Quivane/Updates.h"
#include "Quivane/PerfApplication.h"
#include "Quivane/QuitSignals.h"
#include "Quivane/QuivaneApp.h"
#include "Quivane/SingleInstance.h"

namespace {

// Paths are made absolute here, so that a running program given them by a
// second invocation finds them whatever its own folder.
std::vector<std::string> normalised(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1) {
            arguments.push_back(argument);
        } else {
            std::error_code error;
            arguments.push_back(std::filesystem::absolute(argument, error).lexically_normal().string());
        }
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Whole texts, their encodings and file contents are megabytes each and
    // come and go with saves and refreshes: mapped on their own, they go back
    // to the system when freed. (By default the allocator raises this limit
    // after the first such block is freed and keeps later ones in its heap.)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    const std::vector<std::string> arguments = normalised(argc, argv);
    // A running program takes the files and URLs; this one has nothing more to do.
    if (!arguments.empty() && quivane::SingleInstance::forward(arguments)) {
        return 0;
    }
    quivane::PerfApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quivane"));
    QApplication::setDesktopFileName(QStringLiteral("quivane"));
    // Nothing of ours reads the process locale; Qt sets it, the C library's stays "C".
    std::setlocale(LC_ALL, "C");

    quivane::Perf::watchMainThreadIfAsked();
    // Some grammars take a quarter of a second to load: that happens now,
    // beside reading the files, instead of inside the first styled stretch.
    quivane::EditorAdapter::preloadCodeGrammars();
    quivane::QuivaneApp app;
    quivane::QuitSignals quitSignals([&app] { app.terminateNow(); });
    quivane::SingleInstance instance;
    instance.listen([&app](const std::vector<std::string>& received) { app.open(received); });
    app.open(arguments);
    quivane::DockIcon::start(app.settings());
    app.updates().start();
    app.showMainWindow();
    return QApplication::exec();
}
