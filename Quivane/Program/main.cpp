#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <optional>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include "OrgApp/Export/WorkFolder.h"
#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Support/BackgroundJobs.h"
#include "OrgApp/Shell/FocusFilter.h"
#include "OrgApp/WidgetFiles/WidgetData.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/BabelSessions.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/Shared/DockIcon.h"
#include "Quivane/MainWindow.h"
#include "Quivane/Updates.h"
#include "Quivane/PerfApplication.h"
#include "Quivane/QuitSignals.h"
#include "Quivane/App/QuivaneApp.h"
#include "Quivane/SingleInstance.h"
#include "Quivane/Capture/CaptureScene.h"
#ifdef QUIVANE_WEB_PAGES
#include <dlfcn.h>


#include <QMetaObject>
#include <QOpenGLContext>
#include <QThread>

#include "OrgApp/Export/PageImages.h"
#include "Quivane/Program/WebModule.h"

QT_BEGIN_NAMESPACE
// Qt's own hooks for the context that the web engine's pages share; the web
// engine sets it through the same function when it is linked from the start.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE
#endif

#if defined(__SANITIZE_ADDRESS__) && defined(QUIVANE_WEB_PAGES)
// Chromium frees some of its objects in ways of its own allocator that the
// sanitizer takes for mismatched new and delete, which would end a sanitized
// program at the first PDF export or diagram. Only the program turns those two
// checks off; the unit tests keep them for our own code.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:alloc_dealloc_mismatch=0";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <fstream>
#include <set>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The GL driver that the web pages' shared context loads is
// unloaded at exit with its one-time allocations still held by it, which the
// leak check then counts against us. Kept loaded, they stay reachable.
void keepGLDriversLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> seen;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t at = line.find('/');
        if (at == std::string::npos) continue;
        const std::string path = line.substr(at);
        if (path.find("/dri/") == std::string::npos || !seen.insert(path).second) continue;
        ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}
#endif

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
            const std::string path = std::filesystem::absolute(argument, error).lexically_normal().string();
            // A name that isn't UTF-8 goes as a file URL of its very bytes:
            // handed to a running program as text it would arrive as another
            // name, and be refused as missing rather than by what it is.
            if (quivane::isValidUtf8(path)) {
                arguments.push_back(path);
            } else {
                arguments.push_back("file://" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString());
            }
        }
    }
    return arguments;
}

// `quivane capture [--template KEY] TEXT`: the capture without a window,
// which only a person typing in a terminal asks for. A "quivane://capture"
// link, which any program or web page can open, is no such request: it goes
// to the running program like any other link and opens the capture window
// on its text. None when the arguments ask for something else.
std::optional<quivane::SingleInstance::Capture> captureRequest(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "capture") {
        quivane::SingleInstance::Capture request;
        std::vector<std::string> words;
        for (int i = 2; i < argc; ++i) {
            const std::string word = argv[i];
            if (word == "--template" && i + 1 < argc) {
                request.templateKey = QString::fromLocal8Bit(argv[++i]).toStdU16String();
            } else {
                words.push_back(word);
            }
        }
        std::string text;
        for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
        request.text = QString::fromLocal8Bit(text.c_str()).toStdU16String();
        return request;
    }
    return std::nullopt;
}

// Hands the capture to the running program, starting one when none
// answers, and prints its answer: on stdout with status 0 when filed, else
// on stderr with status 1.
int runCapture(const quivane::SingleInstance::Capture& request, char** argv) {
    static int count = 1;
    QCoreApplication application(count, argv);
    // The running program waits up to five seconds for its window, then answers.
    constexpr std::chrono::seconds answerWait{15};
    std::optional<quivane::SingleInstance::Reply> reply = quivane::SingleInstance::capture(request, answerWait);
    if (!reply) {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
        for (int attempt = 0; attempt < 50 && !reply; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            reply = quivane::SingleInstance::capture(request, answerWait);
        }
    }
    if (!reply) {
        reply = quivane::SingleInstance::Reply{1, u"quivane isn't ready"};
    }
    const QByteArray text = QString::fromStdU16String(reply->message).toLocal8Bit() + '\n';
    std::fwrite(text.data(), 1, static_cast<std::size_t>(text.size()), reply->status == 0 ? stdout : stderr);
    return reply->status == 0 ? 0 : 1;
}

// `quivane focus --hide PATH…` and `quivane focus --clear`: the request for
// the running program, or an exit status when the arguments are wrong.
std::optional<std::string> focusRequest(int argc, char** argv) {
    std::vector<std::string> rest;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        std::error_code error;
        rest.push_back(argument.starts_with("--")
                           ? argument
                           : std::filesystem::absolute(argument, error).lexically_normal().string());
    }
    return quivane::FocusFilter::request(rest);
}

// Carries out focus requests among the arguments and answers the rest.
std::vector<std::string> takeFocusRequests(quivane::QuivaneApp& app, std::vector<std::string> arguments) {
    std::erase_if(arguments, [&app](const std::string& argument) {
        if (!quivane::FocusFilter::isRequest(argument)) return false;
        std::vector<std::string> roots;
        if (quivane::WorkspaceModel* workspace = app.workspace()) roots = workspace->rootPaths();
        app.commands().show(quivane::FocusFilter::handle(argument, app.hiddenFolders(), roots));
        return true;
    });
    return arguments;
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(QUIVANE_JEMALLOC)
// The resident size in bytes, or 0 when it can't be read.
long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// When a person last pressed a key, a button or turned the wheel, in
// milliseconds of the monotonic clock.
std::atomic<std::int64_t> lastInput{std::numeric_limits<std::int64_t>::min() / 2};

std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class InputClock final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            lastInput.store(steadyMilliseconds(), std::memory_order_relaxed);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Blocks under the mapping limit freed by the workers (parsed agenda
// sources, index records, exported texts) stay in the allocator's per-thread
// heaps, mostly as free pages between live blocks, and the resident size
// only ever grows. A thread of its own hands those pages back once the
// program has grown by a few megabytes since it last did. The walk takes
// milliseconds and holds each heap's lock in turn, which a key pressed
// meanwhile would wait for: it waits for a second and a half without input, and a
// quiet program is never walked.
void returnFreedPages() {
    std::thread([] {
        pthread_setname_np(pthread_self(), "quivane-trim");
        constexpr long growth = 16L << 20;
        constexpr std::int64_t quiet = 1500;
        long settled = residentBytes();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long now = residentBytes();
            if (now < settled) settled = now;
            if (now <= settled + growth) continue;
            if (steadyMilliseconds() - lastInput.load(std::memory_order_relaxed) < quiet) continue;
            malloc_trim(0);
            settled = residentBytes();
        }
    }).detach();
}
#endif

// How long quitting waits for the work still running on workers. A job can
// be stuck for good (a read from a network folder that hangs, a program
// that ignores being told to stop): the program then ends without tearing
// down what that job may still use, its saves done before.
constexpr std::chrono::seconds workersPatience{30};

// Waits until no background job runs; ends the program here when one is stuck.
void waitForWorkers(const std::function<void()>& between, int status) {
    if (quivane::BackgroundJobs::program()->finish(workersPatience, between) &&
        QThreadPool::globalInstance()->waitForDone(static_cast<int>(workersPatience.count() * 1000)))
        return;
    std::fprintf(stderr, "quivane: background work did not end within %lld seconds; quitting without it\n",
                 static_cast<long long>(workersPatience.count()));
    quivane::BabelSessions::shared().stopAll();
    std::fflush(nullptr);
    std::_Exit(status);
}

// Work started while the program's models are destroyed (a big value freed
// on a worker) ends before the application object and the globals go.
class LastWorkers {
  public:
    explicit LastWorkers(const int& status) : status_(status) {}
    LastWorkers(const LastWorkers&) = delete;
    LastWorkers& operator=(const LastWorkers&) = delete;
    ~LastWorkers() { waitForWorkers({}, status_); }

  private:
    const int& status_;
};

#ifdef QUIVANE_WEB_PAGES
// What the module calls that nothing else in the program does: referenced
// here, it is linked into the program and exported to the module with the
// rest (the "web-module" test checks that nothing the module needs is missing).
[[gnu::used]] const decltype(&quivane::PageImages::inliningImages) keptForWebModule =
    &quivane::PageImages::inliningImages;

constexpr std::u16string_view webModuleMissing = u"The web pages module is missing from the app.";

// The web pages' module, loaded on the main thread the first time a page is
// asked for; null when it can't be loaded (the reason goes to stderr).
const quivane::WebModule* loadWebModule() {
    // The pages share a GL context of the program's, which the web engine
    // makes itself only when it is loaded before the application exists.
    // It is set even when it can't be created (no GL on the platform, as
    // offscreen): the web engine then draws in software, but without any
    // context it fails on its first page.
    if (!qt_gl_global_share_context()) {
        auto* shared = new QOpenGLContext;
        shared->setFormat(QSurfaceFormat::defaultFormat());
        const bool created = shared->create();
        qt_gl_set_global_share_context(shared);
#if defined(__SANITIZE_ADDRESS__)
        if (created) keepGLDriversLoaded();
#else
        (void)created;
#endif
    }
    const QString folder = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {folder + QStringLiteral("/quivane-web.so"),
                                     folder + QStringLiteral("/../lib/quivane/quivane-web.so")}) {
        const QByteArray path = candidate.toLocal8Bit();
        if (::access(path.constData(), R_OK) != 0) continue;
        void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "quivane: %s\n", ::dlerror());
            return nullptr;
        }
        auto entry =
            reinterpret_cast<const quivane::WebModule* (*)()>(::dlsym(handle, QUIVANE_WEB_MODULE_ENTRY));
        if (!entry) {
            std::fprintf(stderr, "quivane: %s\n", ::dlerror());
            return nullptr;
        }
        return entry();
    }
    std::fprintf(stderr, "quivane: quivane-web.so is not beside the program\n");
    return nullptr;
}

const quivane::WebModule* webModule() {
    // Diagrams may be drawn from a worker; the module and its context are
    // made on the main thread, as the pages are. Only the main thread ever
    // initialises the module, so a worker waiting for it holds no lock the
    // main thread could wait on in turn.
    if (QThread::currentThread() != qApp->thread()) {
        const quivane::WebModule* module = nullptr;
        QMetaObject::invokeMethod(
            qApp, [&module] { module = webModule(); }, Qt::BlockingQueuedConnection);
        return module;
    }
    static const quivane::WebModule* const module = loadWebModule();
    return module;
}
#endif

} // namespace

#ifdef QUIVANE_JEMALLOC
// Read by jemalloc before its first allocation. Threads of its own give
// freed pages back to the system a quarter of a second after they were last
// used, instead of whenever some later allocation happens to pass by; a
// quiet program shrinks too. Each worker has a heap of its own, and a pass
// that has just ended (a save, an agenda, an index record) left tens of
// megabytes of freed pages in it when they were kept for a second.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:250,muzzy_decay_ms:0";
int mallctl(const char* name, void* oldValue, std::size_t* oldLength, void* newValue, std::size_t newLength);
}

namespace {

// The main thread's heap keeps its freed pages for a second, so that what
// one key lets go is reused by the next keys without being faulted in again.
void keepMainThreadPagesLonger() {
    unsigned heap = 0;
    std::size_t length = sizeof heap;
    if (mallctl("thread.arena", &heap, &length, nullptr, 0) != 0) return;
    const std::string decay = "arena." + std::to_string(heap) + ".dirty_decay_ms";
    ssize_t kept = 1000;
    mallctl(decay.c_str(), nullptr, nullptr, &kept, sizeof kept);
}

} // namespace
#endif

int main(int argc, char** argv) {
#ifdef QUIVANE_JEMALLOC
    keepMainThreadPagesLonger();
#endif
#if defined(__GLIBC__) && !defined(QUIVANE_JEMALLOC)
    // Whole texts, their encodings and file contents are megabytes each and
    // come and go with saves and refreshes: mapped on their own, they go back
    // to the system when freed. (By default the allocator raises this limit
    // after the first such block is freed and keeps later ones in its heap.)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Without fast bins a freed small block is merged with its neighbours at
    // once. With them, the hundreds of thousands of nodes a tree, an agenda
    // or an outline lets go wait in the bins until some later free of a
    // large block merges them all in one go: tens of milliseconds inside
    // whatever key or paint happens to free it.
    mallopt(M_MXFAST, 0);
#endif
    if (const std::optional<quivane::SingleInstance::Capture> request = captureRequest(argc, argv)) {
        return runCapture(*request, argv);
    }
    std::vector<std::string> arguments;
    if (argc >= 2 && std::string(argv[1]) == "focus") {
        const std::optional<std::string> request = focusRequest(argc, argv);
        if (!request) {
            std::fprintf(stderr, "usage: quivane focus --hide FOLDER... | quivane focus --clear\n");
            return 2;
        }
        arguments.push_back(*request);
    } else {
        arguments = normalised(argc, argv);
    }
    // A running program takes the files and URLs; this one has nothing more to do.
    if (!arguments.empty() && quivane::SingleInstance::forward(arguments)) {
        return 0;
    }
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(QUIVANE_JEMALLOC)
    returnFreedPages();
#endif
#ifdef QUIVANE_WEB_PAGES
    // Chromium's own sandbox refuses to start for root; the pages stay
    // confined by their settings and request filter. (The shared GL context
    // the pages use is made when they are first needed, not here: asked for
    // before the application exists, it loads the GL driver at start.)
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
#endif
    quivane::PerfApplication application(argc, argv);
    int exitStatus = 0;
    const LastWorkers lastWorkers(exitStatus);
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(QUIVANE_JEMALLOC)
    application.installEventFilter(new InputClock(&application));
#endif
    QApplication::setApplicationName(QStringLiteral("quivane"));
    QApplication::setDesktopFileName(QStringLiteral("quivane"));
    // Nothing of ours reads the process locale; Qt sets it, the C library's stays "C".
    std::setlocale(LC_ALL, "C");

    quivane::Perf::watchMainThreadIfAsked();
    // Some grammars take a quarter of a second to load: that happens now,
    // beside reading the files, instead of inside the first styled stretch.
    quivane::EditorAdapter::preloadCodeGrammars();
    quivane::QuivaneApp app;
#ifdef QUIVANE_WEB_PAGES
    app.setWebServices(
        {[](const quivane::BabelJob& job,
            const std::string& directory) -> std::optional<quivane::BabelOutput> {
             // Only a diagram needs the pages.
             if (!job.diagram) return std::nullopt;
             const quivane::WebModule* web = webModule();
             if (!web) throw quivane::Babel::Failure(std::u16string(webModuleMissing));
             return web->diagram(job, directory);
         },
         [](const std::u16string& html, const std::u16string& directory,
            const quivane::PDFExportOptions& options,
            std::function<void(std::vector<std::uint8_t>, std::optional<std::u16string>)> done) {
             const quivane::WebModule* web = webModule();
             if (!web) return done({}, std::u16string(webModuleMissing));
             web->pdf(html, directory, options, std::move(done));
         }});
#endif
    quivane::QuitSignals quitSignals([&app] { app.terminateNow(); });
    auto instance = std::make_unique<quivane::SingleInstance>();
    instance->captureHandler = [&app](const quivane::SingleInstance::Capture& request,
                                     std::function<void(quivane::SingleInstance::Reply)> reply) {
        quivane::CaptureScene::captureText(app, request.text, request.templateKey,
                                           [reply](int status, std::u16string message) {
                                               reply(quivane::SingleInstance::Reply{status, std::move(message)});
                                           });
    };
    instance->listen(
        [&app](const std::vector<std::string>& received) { app.open(takeFocusRequests(app, received)); });
    app.open(takeFocusRequests(app, arguments));
    quivane::DockIcon::start(app.settings());
    app.updates().start();
    // Preview pages stay while something shows them; those of earlier days go.
    std::thread([] { quivane::WorkFolder::removeOlder("quivane-html-", std::chrono::hours(24)); }).detach();
    app.showMainWindow();
    // What a killed or crashed run left beside the widgets' files goes once
    // the window is up, away from the main thread: a kept agenda can be a
    // hundred megabytes to free.
    quivane::BackgroundJobs::program()->start(
        [folder = quivane::WidgetData::folder()] { quivane::WidgetData::removeLeftovers(folder); }, {});
    exitStatus = QApplication::exec();
    // A `quivane FILE` from now on starts a program of its own instead of
    // handing the file to this one, which is quitting.
    instance.reset();
    // Work on workers reads and writes the session, the models and the
    // program's globals: none of them goes before every job has ended. The
    // results are no longer taken in; the event loop is served meanwhile for
    // work that waits for the main thread.
    waitForWorkers([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }, exitStatus);
    return exitStatus;
}
