#pragma once

// What the whole-program benchmarks share: the signpost file the program
// writes (QUIVANE_PERF), an X display driven through XTest, and the way
// figures are printed.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quivane::bench::driver {

namespace fs = std::filesystem;

[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "bench_program: %s\n", why.c_str());
    std::exit(1);
}

// One line of the signpost file.
struct Signpost {
    std::string name;
    double ms = 0;
    std::string detail;
};

struct Log {
    std::vector<Signpost> intervals;
    std::vector<double> stalls; // main thread blocked, ms
};

inline Log readLog(const fs::path& file) {
    Log log;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "interval") {
            Signpost s;
            std::string unit;
            words >> s.name >> s.ms >> unit;
            std::getline(words, s.detail);
            if (!s.detail.empty() && s.detail.front() == ' ') s.detail.erase(0, 1);
            log.intervals.push_back(std::move(s));
        } else if (kind == "log") {
            const std::string marker = "main thread blocked for ";
            const auto at = line.find(marker);
            if (at != std::string::npos) log.stalls.push_back(std::atof(line.c_str() + at + marker.size()));
        }
    }
    return log;
}

// The processor time a process has used, in clock ticks; -1 once it is gone.
inline long long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // utime and stime are the 14th and 15th fields; the state is the 3rd.
    for (int index = 3; index < 14 && fields >> field; ++index) {
    }
    long long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// Starts a program with exactly this environment.
inline pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> a = arguments, e = environment;
    std::vector<char*> argv, envp;
    for (auto& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, a.front().c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        fail("can't start " + a.front());
    return pid;
}

// Asks the program to end and waits for it, killing it after 20 s.
inline void stopProgram(pid_t pid) {
    using namespace std::chrono_literals;
    kill(pid, SIGTERM);
    int status = 0;
    const auto stopping = std::chrono::steady_clock::now();
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() - stopping > 20s) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

class XDisplay {
  public:
    XDisplay() : display_(XOpenDisplay(nullptr)) {
        if (!display_) fail("no X display (set DISPLAY)");
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) fail("the X server has no XTest");
        // A window may go between listing the clients and asking about
        // it (a tooltip, a closed window): that answer is just missing.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~XDisplay() { XCloseDisplay(display_); }

    // The frame of the program's window on the screen, once it is mapped.
    std::optional<XRectangle> window(const std::string& wmClass) {
        const std::vector<Window> mapped = windowsOf(wmClass);
        if (mapped.empty()) return std::nullopt;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, mapped.front(), &attributes)) return std::nullopt;
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display_, mapped.front(), DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(attributes.width),
                          static_cast<unsigned short>(attributes.height)};
    }

    // The mapped client windows of a class, in the window manager's order.
    std::vector<Window> windowsOf(const std::string& wmClass) {
        std::vector<Window> found;
        const Atom clients = XInternAtom(display_, "_NET_CLIENT_LIST", True);
        if (clients == None) return found;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), clients, 0, 4096, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) != Success ||
            !data)
            return found;
        const auto* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long k = 0; k < count; ++k) {
            XClassHint hint{};
            if (!XGetClassHint(display_, windows[k], &hint)) continue;
            const bool ours =
                (hint.res_name && wmClass == hint.res_name) || (hint.res_class && wmClass == hint.res_class);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            XWindowAttributes attributes{};
            if (ours && XGetWindowAttributes(display_, windows[k], &attributes) &&
                attributes.map_state == IsViewable)
                found.push_back(windows[k]);
        }
        XFree(data);
        return found;
    }
    // Asks the window manager to close a window, as its close button does.
    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2; // from a pager or a taskbar: the user's own request
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display_);
    }

    void click(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }
    void wheel(bool down) {
        const unsigned button = down ? 5 : 4;
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XFlush(display_);
    }
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display_, sym);
        if (code == 0) fail("no key code for a key symbol");
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }
    // A key with modifiers held (Control_L, Alt_L), and Shift too when the
    // symbol is on the key's shifted level ('>', '|').
    void chord(std::initializer_list<KeySym> modifiers, KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display_, sym);
        if (code == 0) fail("no key code for a key symbol");
        std::vector<KeySym> held(modifiers);
        if (XkbKeycodeToKeysym(display_, code, 0, 0) != sym) held.push_back(XK_Shift_L);
        for (const KeySym m : held)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        for (auto m = held.rbegin(); m != held.rend(); ++m)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *m), False, CurrentTime);
        XFlush(display_);
    }
    // How many presses a chord makes: the modifiers, Shift and the key.
    std::size_t presses(std::initializer_list<KeySym> modifiers, KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display_, sym);
        return modifiers.size() + 1 + (code != 0 && XkbKeycodeToKeysym(display_, code, 0, 0) != sym ? 1 : 0);
    }
    // Keys pressed with Control held down, as one chord after another.
    void controlKeys(std::initializer_list<KeySym> syms) {
        const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
        if (control == 0) fail("no key code for Control");
        XTestFakeKeyEvent(display_, control, True, CurrentTime);
        XFlush(display_);
        for (const KeySym sym : syms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            key(sym);
        }
        XTestFakeKeyEvent(display_, control, False, CurrentTime);
        XFlush(display_);
    }

  private:
    ::Display* display_;
};

// The environment the program runs in: this one without any QUIVANE_
// setting of its own, pointed at the data and configuration folders under
// WORK (WORK/data, WORK/config).
inline std::vector<std::string> programEnvironment(const fs::path& work) {
    std::vector<std::string> environment;
    for (char** e = ::environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QUIVANE_", 0) == 0) continue;
        environment.push_back(entry);
    }
    environment.push_back("QUIVANE_DATA_DIR=" + (work / "data").string());
    environment.push_back("QUIVANE_CONFIG_DIR=" + (work / "config").string());
    return environment;
}

#ifdef QUIVANE_APP_VERSION
// The welcome and What's New sheets marked as seen in a fresh configuration
// folder, or they would take the keys; the agenda beside the editor as asked.
inline void markSheetsSeen(const fs::path& config, bool sidebarAgenda = false) {
    std::ofstream(config / "settings.json", std::ios::binary)
        << "{\"sidebarAgenda\": " << (sidebarAgenda ? "true" : "false")
        << ", \"welcomeShown\": true, \"whatsNew.seenVersion\": \"" QUIVANE_APP_VERSION "\"}\n";
}
#endif

// A program started and left until its first screen is painted, its window
// is mapped and its processor has been quiet for a second: what it does
// after its first screen settles before a person types.
struct Started {
    pid_t pid = 0;
    XRectangle frame{};
    double firstScreenSeconds = 0;
};

// A program started and left until its first screen is painted and its
// window mapped, within `limit`; how long its first screen took as seen from here.
inline Started startPainted(const std::string& name, const std::string& wmClass,
                            const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                            const fs::path& perf, XDisplay& display, std::chrono::seconds limit) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    Started out;
    out.pid = spawn(arguments, environment);
    const auto started = Clock::now();
    const auto painted = [&] {
        const Log log = readLog(perf);
        return std::any_of(log.intervals.begin(), log.intervals.end(),
                           [](const Signpost& s) { return s.name == "start.painted"; });
    };
    while (!painted()) {
        if (Clock::now() - started > limit) fail(name + " showed no text in time");
        int status = 0;
        if (waitpid(out.pid, &status, WNOHANG) == out.pid) fail(name + " ended before its first screen");
        std::this_thread::sleep_for(20ms);
    }
    out.firstScreenSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::optional<XRectangle> frame;
    while (!(frame = display.window(wmClass))) {
        if (Clock::now() - started > limit) fail("no window of " + name);
        std::this_thread::sleep_for(20ms);
    }
    out.frame = *frame;
    return out;
}

inline Started startSettled(const std::string& name, const std::string& wmClass,
                            const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                            const fs::path& perf, XDisplay& display) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    Started out = startPainted(name, wmClass, arguments, environment, perf, display, 120s);
    std::this_thread::sleep_for(3s);
    long long before = cpuTicks(out.pid);
    for (int quiet = 0; quiet < 2 && Clock::now() - started < 180s;) {
        std::this_thread::sleep_for(500ms);
        const long long now = cpuTicks(out.pid);
        quiet = now - before <= 3 ? quiet + 1 : 0;
        before = now;
    }
    return out;
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(rank));
    const auto high = static_cast<std::size_t>(std::ceil(rank));
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

inline void row(const std::string& label, const std::vector<double>& values) {
    if (values.empty()) {
        std::printf("  %-40s (none)\n", label.c_str());
        return;
    }
    std::printf("  %-40s n=%-4zu p50 %8.2f ms   p95 %8.2f ms   worst %8.2f ms\n", label.c_str(),
                values.size(), percentile(values, 50), percentile(values, 95),
                *std::max_element(values.begin(), values.end()));
}


} // namespace quivane::bench::driver
