/*
 * Hands a URL to xdg-open and turns a failure into a readable clause. openOnDesktop() looks the
 * opener up on the search path, starts it with piped output and leaves a detached thread to wait
 * for its exit, so the caller is not blocked. Failures, early or late, go through one queued call
 * on the application object, so the callback runs from the event loop and not inside
 * openOnDesktop().
 */
#include "Quivane/Shared/DesktopOpen.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QUrl>

#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/ChildProcess.h"
#include "OrgPrograms/ProgramLookup.h"

namespace quivane {

namespace {

// xdg-open's answer: it waits for the program only where the desktop's own
// opener does, so a few seconds tell a refusal from a program that runs.
constexpr std::chrono::seconds answerWait{20};

std::optional<std::string> opener() {
    // The search path as it is now, so that a changed PATH is followed.
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        // After the last colon find() gives npos, the largest value, and std::min turns it into
        // the string's end, so the last folder is tried too.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && BabelRunner::isExecutableFile(folder + "/xdg-open")) return folder + "/xdg-open";
        start = end + 1;
    }
    return std::nullopt;
}

// The last line xdg-open wrote, without its name in front, goes into brackets after the clause:
// status 3 with "xdg-open: none" gives "no program for this kind of file was found (xdg-open:
// none)".
std::u16string reasonFor(int status, std::string said) {
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
    if (const std::size_t line = said.rfind('\n'); line != std::string::npos) said = said.substr(line + 1);
    if (said.starts_with("xdg-open: ")) said = said.substr(10);
    std::u16string reason;
    switch (status) {
    case 2: reason = u"the file is not there"; break;
    case 3: reason = u"no program for this kind of file was found"; break;
    case 4: reason = u"the program for this kind of file failed"; break;
    default: reason = u"xdg-open ended with status " + utf8ToUtf16(std::to_string(status)); break;
    }
    if (!said.empty()) reason += u" (xdg-open: " + utf8ToUtf16(said) + u")";
    return reason;
}

} // namespace

bool openOnDesktop(const QUrl& url, std::function<void(const std::u16string& reason)> failed) {
    const auto report = [failed](std::u16string reason) {
        QMetaObject::invokeMethod(
            qApp, [failed, reason] { if (failed) failed(reason); }, Qt::QueuedConnection);
    };
    const std::optional<std::string> program = opener();
    if (!program) {
        report(u"xdg-open, which opens files with the desktop's programs, is not installed");
        return false;
    }
    std::unique_ptr<ChildProcess> child;
    try {
        SpawnOptions options;
        // A local file goes as a plain path, anything else as the URL's text.
        options.argv = {*program, url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString()};
        options.environment = startupEnvironment();
        // The display the program runs on now, should it differ from the start's.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PATH"}) {
            if (const char* value = std::getenv(name)) options.environment[name] = value;
        }
        options.error = Stream::pipe();
        options.output = Stream::pipe();
        child = std::make_unique<ChildProcess>(options);
    } catch (const SpawnError& error) {
        report(u"xdg-open could not start: " + utf8ToUtf16(error.description()));
        return false;
    }
    std::thread([child = std::move(child), report] {
        Drained drained;
        std::optional<int> status;
        // An exception leaving a thread's function would end the whole program, so it stops here
        // and leaves status empty.
        try {
            status = drainUntilExit(*child, drained, std::chrono::steady_clock::now() + answerWait, {}, 4096);
        } catch (const std::exception&) {
        }
        // An empty status, after a wait that ran out or threw, is not reported as a failure.
        if (!status) {
            child->release(false); // still running: the program opened it
            return;
        }
        // Standard output is quoted only when standard error is empty.
        if (*status != 0) report(reasonFor(*status, drained.error.empty() ? drained.output : drained.error));
    }).detach();
    return true;
}

} // namespace quivane
