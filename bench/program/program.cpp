// The whole program under a person's hands: the optimised quivane opens the
// 10 MB corpus in a workspace of its own on an X display, and this driver
// types into it, pauses, scrolls and lets it autosave, sending every key and
// wheel turn as an X event through XTest. The times come from the program's
// own signposts (QUIVANE_PERF names the file they go to): a key or wheel
// turn to the painted frame, the start to the first screen, saves and
// refreshes, and the main-thread watchdog's stalls. The memory is read from
// /proc while it runs.
//
// bench_program QUIVANE [WORKDIR]  (DISPLAY must name a display with a window manager)
//
// BENCH_PROGRAM_MB=N opens a corpus of N MB instead of 10 (a large-file run);
// the typing then waits until the main thread has been quiet for a while
// after the first screen, and the stalls until then are listed.
// BENCH_PROGRAM_FILE=PATH opens a copy of that file instead of a generated
// corpus (a file of another shape); its size in megabytes stands for
// BENCH_PROGRAM_MB, so anything but about 10 MB is run as a large file.
// BENCH_PROGRAM_KEYS=N types N keys instead of 500.
// BENCH_PROGRAM_FOLDER says where the corpus lies and how it opens: "named"
// (the default) in a workspace folder named on the command line with it;
// "kept" in a workspace folder remembered from an earlier run, with only the
// file named; "handed" in a remembered folder, the program started without
// a file and the file handed to it by a second quivane once its window is
// up, while its first pass indexes the folder; "none" in a folder of no
// workspace, the file opened alone.
// BENCH_PROGRAM_DUTIES=1 turns on the tray's rows of today, so that the
// reminders' and widgets' passes run after the edits (the virtual display has
// no notification service for the reminders themselves); the driver then
// waits after the typing for the pass that includes the last key and gives
// how long after that key it ended.
// BENCH_PROGRAM_PLAIN names the peer, bench_plain_editor: once quivane has
// ended it opens the same corpus, and its first screen, memory and keys in
// the middle of the text are given beside quivane's.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../OrgCorpus.h"
#include "Driver.h"

namespace {

using namespace quivane::bench::driver;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The resident size, and what it is made of: anonymous pages (the heaps,
// thread stacks) against pages of mapped files (the libraries, fonts), and
// the pages no other process shares.
struct Memory {
    long rssKiB = 0;
    long peakKiB = 0;
    long anonymousKiB = 0;
    long privateKiB = 0;
    long fileKiB() const { return rssKiB - anonymousKiB; }
};

Memory memoryOf(pid_t pid) {
    Memory m;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::string key;
    long value = 0;
    std::string line;
    std::ifstream status(folder + "/status");
    while (std::getline(status, line)) {
        std::istringstream in(line);
        in >> key >> value;
        if (key == "VmRSS:") m.rssKiB = value;
        if (key == "VmHWM:") m.peakKiB = value;
    }
    // The rollup is read at another moment than the status: its own total
    // is the one the parts add up to.
    std::ifstream rollup(folder + "/smaps_rollup");
    while (std::getline(rollup, line)) {
        std::istringstream in(line);
        if (!(in >> key >> value)) continue;
        if (key == "Rss:") m.rssKiB = value;
        if (key == "Anonymous:") m.anonymousKiB = value;
        if (key == "Private_Clean:" || key == "Private_Dirty:") m.privateKiB += value;
    }
    return m;
}

// The resident size alone, from the status: cheap enough to read often.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, key;
    long value = 0;
    while (std::getline(status, line)) {
        std::istringstream in(line);
        if (in >> key >> value && key == "VmRSS:") return value;
    }
    return 0;
}

void printMemory(const char* when, const Memory& m) {
    std::printf("  %-28s %4.0f MB: %4.0f MB anonymous, %4.0f MB file-backed; %4.0f MB private\n", when,
                m.rssKiB / 1024.0, m.anonymousKiB / 1024.0, m.fileKiB() / 1024.0, m.privateKiB / 1024.0);
}

// What the plain widget did with the same file: its first screen, its
// keys by kind and its memory.
struct Peer {
    double firstScreenSeconds = 0;
    std::map<std::string, std::vector<double>> keys;
    Memory opened;
    long peakKiB = 0;
};

// BENCH_PROGRAM_PLAIN names the plain widget's program (bench_plain_editor):
// it opens the corpus after quivane has ended, on the same display, and is
// sent letters, Returns and BackSpaces in the middle of its text at the
// same pace. Nothing when it is not named.
std::optional<Peer> plainPeer(const fs::path& corpus, const fs::path& perf, std::vector<std::string> environment,
                              XDisplay& display) {
    const char* plain = std::getenv("BENCH_PROGRAM_PLAIN");
    if (!plain || !*plain) return std::nullopt;
    std::erase_if(environment, [](const std::string& e) { return e.rfind("QUIVANE_PERF=", 0) == 0; });
    environment.push_back("QUIVANE_PERF=" + perf.string());
    fs::remove(perf);
    const Started started = startPainted("the plain widget", fs::path(plain).filename().string(),
                                         {fs::absolute(plain).string(), corpus.string()}, environment, perf,
                                         display, 300s);
    const pid_t pid = started.pid;
    const XRectangle* frame = &started.frame;
    Peer peer;
    peer.firstScreenSeconds = started.firstScreenSeconds;
    std::this_thread::sleep_for(3s);
    peer.opened = memoryOf(pid);
    display.click(frame->x + frame->width * 6 / 10, frame->y + frame->height * 45 / 100);
    std::this_thread::sleep_for(500ms);
    const std::size_t first = readLog(perf).intervals.size();
    std::vector<std::string> kinds;
    const char letters[] = "the quick brown fox";
    for (std::size_t k = 0; k < 60; ++k) {
        if (k % 4 == 3) {
            display.key(XK_Return);
            kinds.emplace_back("Return");
        } else if (k % 4 == 2) {
            display.key(XK_BackSpace);
            kinds.emplace_back("BackSpace");
        } else {
            const char c = letters[k % (sizeof letters - 1)];
            display.key(c == ' ' ? XK_space : static_cast<KeySym>(c));
            kinds.emplace_back("letter");
        }
        std::this_thread::sleep_for(125ms);
    }
    std::this_thread::sleep_for(1s);
    peer.peakKiB = memoryOf(pid).peakKiB;
    stopProgram(pid);
    const Log log = readLog(perf);
    std::size_t k = 0;
    for (std::size_t i = first; i < log.intervals.size(); ++i) {
        if (log.intervals[i].name != "key.painted") continue;
        if (k < kinds.size()) peer.keys[kinds[k]].push_back(log.intervals[i].ms);
        ++k;
    }
    return peer;
}

struct Sent {
    std::string group; // "letter", "Return", "Backspace", "chord"
    std::string when;  // "typing", "after pause", "during autosave", "after C-x C-s"
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: bench_program QUIVANE [WORKDIR]");
    const fs::path program = fs::absolute(argv[1]);
    const fs::path work =
        argc > 2 ? fs::absolute(argv[2]) : fs::temp_directory_path() / "quivane-bench-program";
    fs::remove_all(work);
    fs::create_directories(work / "workspace");
    fs::create_directories(work / "data");
    fs::create_directories(work / "config");
    std::string folder = "named";
    if (const char* where = std::getenv("BENCH_PROGRAM_FOLDER")) folder = where;
    if (folder != "named" && folder != "kept" && folder != "handed" && folder != "none")
        fail("BENCH_PROGRAM_FOLDER must be named, kept, handed or none");
    if (folder == "none") fs::create_directories(work / "alone");
    const fs::path corpus = work / (folder == "none" ? "alone" : "workspace") / "corpus.org";
    if (folder == "kept" || folder == "handed") {
        // The folders list as the program writes it: the bookmark is the
        // path in Base64.
        const std::string path = (work / "workspace").string();
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string base64;
        for (std::size_t i = 0; i < path.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, path.size() - i);
            std::uint32_t bits = 0;
            for (std::size_t k = 0; k < 3; ++k)
                bits = bits << 8 | (k < n ? static_cast<unsigned char>(path[i + k]) : 0u);
            for (std::size_t k = 0; k < 4; ++k)
                base64 += k <= n ? digits[(bits >> (18 - 6 * k)) & 63] : '=';
        }
        std::ofstream(work / "data" / "roots.json", std::ios::binary)
            << "[{\"bookmark\":\"" << base64 << "\",\"path\":\"" << path << "\"}]";
    }
    std::size_t megabytes = 10;
    if (const char* size = std::getenv("BENCH_PROGRAM_MB")) {
        const long asked = std::atol(size);
        if (asked < 1 || asked > 4096) fail("BENCH_PROGRAM_MB must be a number of megabytes from 1 to 4096");
        megabytes = static_cast<std::size_t>(asked);
    }
    if (const char* given = std::getenv("BENCH_PROGRAM_FILE"); given && *given) {
        std::error_code error;
        const auto bytes = fs::file_size(given, error);
        if (error) fail(std::string("can't read the file in BENCH_PROGRAM_FILE: ") + given);
        megabytes = std::max<std::size_t>(1, static_cast<std::size_t>((bytes + (1 << 19)) >> 20));
        fs::copy_file(given, corpus, fs::copy_options::overwrite_existing);
    } else {
        std::ofstream out(corpus, std::ios::binary);
        out << quivane::bench::OrgCorpus().generate(megabytes << 20);
    }
    const fs::path perf = work / "perf.log";
    // BENCH_AGENDA_SIDEBAR=1 times the typing with the agenda sidebar shown,
    // which refreshes on every edit of the focused file. The welcome and
    // What's New sheets are marked as seen, or they would take the keys.
    const char* agenda = std::getenv("BENCH_AGENDA_SIDEBAR");
    markSheetsSeen(work / "config", agenda && std::string(agenda) == "1");
    const char* dutiesAsked = std::getenv("BENCH_PROGRAM_DUTIES");
    const bool duties = dutiesAsked && std::string(dutiesAsked) == "1";
    if (duties) {
        std::ofstream(work / "config" / "settings.json", std::ios::binary)
            << "{\"sidebarAgenda\": false, \"menuBarItem\": true, \"welcomeShown\": true, "
               "\"whatsNew.seenVersion\": \"" QUIVANE_APP_VERSION "\"}\n";
    }

    // The program, in a clean environment of its own folders.
    std::vector<std::string> environment = programEnvironment(work);
    environment.push_back("QUIVANE_PERF=" + perf.string());
    if (folder == "handed") {
        // The second program finds the first by a socket in the runtime
        // folder, which must be private.
        fs::create_directories(work / "runtime");
        fs::permissions(work / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::erase_if(environment, [](const std::string& e) { return e.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
        environment.push_back("XDG_RUNTIME_DIR=" + (work / "runtime").string());
    }
    std::vector<std::string> arguments = {program.string()};
    if (folder == "named") arguments.push_back((work / "workspace").string());
    if (folder != "handed") arguments.push_back(corpus.string());
    std::vector<char*> argvp, envp;
    for (auto& a : arguments)
        argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    XDisplay display;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argvp.data(), envp.data()) != 0)
        fail("can't start " + program.string());

    const auto started = Clock::now();
    const auto hasInterval = [&](const std::string& name) {
        const Log log = readLog(perf);
        return std::any_of(log.intervals.begin(), log.intervals.end(),
                           [&](const Signpost& s) { return s.name == name; });
    };
    // Without a file the first screen is the window itself.
    while (folder != "handed" && !hasInterval("start.painted")) {
        if (Clock::now() - started > 60s) fail("no first screen within a minute");
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) fail("the program ended before its first screen");
        std::this_thread::sleep_for(20ms);
    }
    const double firstScreenSeen = std::chrono::duration<double>(Clock::now() - started).count();
    std::optional<XRectangle> frame;
    while (!(frame = display.window("quivane"))) {
        if (Clock::now() - started > 60s) fail("no program window");
        std::this_thread::sleep_for(20ms);
    }
    if (folder == "handed") {
        // A second program with the same folders hands the file over and
        // ends; the file has opened when the session logs its open.
        const auto opens = [&] {
            const Log log = readLog(perf);
            return std::count_if(log.intervals.begin(), log.intervals.end(),
                                 [](const Signpost& s) { return s.name == "session.open"; });
        };
        const auto before = opens();
        std::vector<std::string> second = {program.string(), corpus.string()};
        std::vector<char*> secondArgv;
        for (auto& a : second)
            secondArgv.push_back(a.data());
        secondArgv.push_back(nullptr);
        pid_t hander = 0;
        if (posix_spawn(&hander, program.c_str(), nullptr, nullptr, secondArgv.data(), envp.data()) != 0)
            fail("can't start a second " + program.string());
        int handerStatus = 0;
        waitpid(hander, &handerStatus, 0);
        const auto handed = Clock::now();
        while (opens() == before) {
            if (Clock::now() - handed > 120s) fail("the handed file did not open within two minutes");
            std::this_thread::sleep_for(50ms);
        }
    }
    // What the program does in its first seconds after the screen (the
    // workspace's first pass, the side panes) settles before typing. A
    // large file waits until no stall was logged for five seconds.
    const auto painted = Clock::now();
    std::this_thread::sleep_for(3s);
    if (megabytes != 10) {
        std::size_t seen = readLog(perf).stalls.size();
        auto quietSince = Clock::now();
        while (Clock::now() - quietSince < 5s && Clock::now() - painted < 300s) {
            std::this_thread::sleep_for(250ms);
            const std::size_t now = readLog(perf).stalls.size();
            if (now != seen) {
                seen = now;
                quietSince = Clock::now();
            }
        }
    }
    const double settleSeconds = std::chrono::duration<double>(Clock::now() - painted).count();
    const std::vector<double> openStalls = readLog(perf).stalls;
    const Memory opened = memoryOf(pid);

    // A click in the text, a little below the middle of the window.
    display.click(frame->x + frame->width * 6 / 10, frame->y + frame->height * 45 / 100);
    std::this_thread::sleep_for(500ms);

    // 500 keys in bursts of typing, about eight keys a second; between
    // bursts a pause that lets the autosave run, its length varied so that
    // some first keys land while the save runs and some after it.
    std::vector<Sent> sent;
    const double pauses[] = {1.05, 2.5, 1.15, 1.6, 1.02, 3.0, 1.3, 1.1, 2.0, 1.05, 1.5, 1.2};
    const char letters[] = "the quick brown fox jumps over a lazy dog while notes are saved";
    std::size_t letter = 0;
    const std::size_t bursts = std::size(pauses);
    // Twice the file is saved by hand (C-x C-s) in the middle of a burst,
    // and the typing goes on: the keys after it and the stalls of the two
    // seconds after it are counted apart. The save is the first one to end
    // after the chord (the autosave waits for a pause).
    const std::size_t savingBursts[] = {2, 7};
    const std::size_t saveAtMost = 15, keysAfterSave = 12;
    struct ManualSave {
        Clock::time_point sent;
        std::size_t intervalsBefore = 0, stallsBefore = 0;
        std::optional<std::size_t> stallsAfter; // counted two seconds after the chord
    };
    std::vector<ManualSave> manualSaves;
    std::size_t total = 500;
    if (const char* keys = std::getenv("BENCH_PROGRAM_KEYS")) {
        const long asked = std::atol(keys);
        if (asked < 0 || asked > 100000) fail("BENCH_PROGRAM_KEYS must be a number of keys from 0 to 100000");
        total = static_cast<std::size_t>(asked);
    }
    const std::size_t stallsBefore = readLog(perf).stalls.size();
    const auto typingStarted = Clock::now();
    // When the last key was sent, before the pause that follows every key:
    // the passes the typing sets going count from the key itself.
    Clock::time_point lastKeySent = typingStarted;
    for (std::size_t burst = 0, done = 0; done < total; ++burst) {
        const std::size_t length = burst + 1 < bursts ? total / bursts : total - done;
        const bool saving =
            std::find(std::begin(savingBursts), std::end(savingBursts), burst) != std::end(savingBursts);
        // A short run (a large file's hundred keys) saves halfway through its bursts.
        const std::size_t saveAt = std::min(saveAtMost, length / 2);
        for (std::size_t k = 0; k < length && done < total; ++k, ++done) {
            for (ManualSave& m : manualSaves) {
                if (!m.stallsAfter && Clock::now() - m.sent >= 2s)
                    m.stallsAfter = readLog(perf).stalls.size();
            }
            if (saving && k == saveAt) {
                const Log before = readLog(perf);
                manualSaves.push_back(
                    {Clock::now(), before.intervals.size(), before.stalls.size(), std::nullopt});
                // Control, then x and s with it: three presses.
                display.controlKeys({XK_x, XK_s});
                for (int press = 0; press < 3; ++press)
                    sent.push_back({"chord", "C-x C-s"});
                std::this_thread::sleep_for(125ms);
            }
            std::string when = "typing";
            if (k == 0 && burst > 0)
                when = pauses[(burst - 1) % bursts] < 1.2 ? "during autosave" : "after pause";
            if (saving && k >= saveAt && k < saveAt + keysAfterSave) when = "after C-x C-s";
            if (k % 37 == 36) {
                display.key(XK_Return);
                sent.push_back({"Return", when});
            } else if (k % 11 == 10) {
                display.key(XK_BackSpace);
                sent.push_back({"Backspace", when});
            } else {
                const char c = letters[letter++ % (sizeof letters - 1)];
                display.key(c == ' ' ? XK_space : static_cast<KeySym>(c));
                sent.push_back({"letter", when});
            }
            lastKeySent = Clock::now();
            std::this_thread::sleep_for(125ms);
        }
        if (done < total) {
            std::this_thread::sleep_for(std::chrono::duration<double>(pauses[burst % bursts]));
        }
    }
    const double typingSeconds = std::chrono::duration<double>(Clock::now() - typingStarted).count();
    const auto lastKey = lastKeySent;
    // The pass that includes the last key's edit: the first to end after it
    // that began after it (none ends within the two seconds it waits for
    // the typing to stop). The passes that ended before it are counted a
    // second after the key: one begun earlier and writing its files then
    // ends within a few tenths of a second, and the one the key begins may
    // end as soon as the two seconds end, so the log is watched from then
    // on, through the memory's readings below as well. The program says
    // when its pass ended ("duties.current"); a program that does not is
    // taken at the end of its widgets' agenda ("agenda.refresh").
    std::optional<double> dutiesSeen;
    std::optional<double> dutiesSaid;
    std::optional<std::ptrdiff_t> dutiesBefore, refreshesBefore;
    std::optional<Clock::time_point> refreshedAt;
    const auto watchDuties = [&] {
        if (!duties || dutiesSeen || Clock::now() < lastKey + 1000ms) return;
        const Log now = readLog(perf);
        std::vector<double> ours;
        std::ptrdiff_t refreshes = 0;
        for (const Signpost& s : now.intervals) {
            if (s.name == "duties.current") ours.push_back(s.ms);
            if (s.name == "agenda.refresh") ++refreshes;
        }
        if (!dutiesBefore) {
            dutiesBefore = static_cast<std::ptrdiff_t>(ours.size());
            refreshesBefore = refreshes;
            return;
        }
        if (static_cast<std::ptrdiff_t>(ours.size()) > *dutiesBefore) {
            dutiesSeen = std::chrono::duration<double>(Clock::now() - lastKey).count();
            dutiesSaid = ours.back();
            return;
        }
        if (!refreshedAt && refreshes > *refreshesBefore) refreshedAt = Clock::now();
        // A program without the signpost: its widgets' agenda ended then.
        if (refreshedAt && Clock::now() - *refreshedAt > 15s)
            dutiesSeen = std::chrono::duration<double>(*refreshedAt - lastKey).count();
    };
    // The last autosave. The resident size is read through these two
    // seconds as well: the work a pause sets going (the autosave, the
    // agenda's refresh after it) holds megabytes while it runs, so a single
    // reading lands on it or not by chance, and the band tells a change of
    // what the program keeps from one of when that reading fell.
    std::vector<long> typedBand;
    auto nextReading = Clock::now() + 200ms;
    for (const auto until = Clock::now() + 2s; Clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        watchDuties();
        if (Clock::now() >= nextReading) {
            typedBand.push_back(residentKiB(pid));
            nextReading += 200ms;
        }
    }
    std::sort(typedBand.begin(), typedBand.end());
    const std::vector<double> allStalls = readLog(perf).stalls;
    const std::vector<double> typingStalls(
        allStalls.begin() + static_cast<std::ptrdiff_t>(std::min(stallsBefore, allStalls.size())),
        allStalls.end());
    const Memory typed = memoryOf(pid);
    while (duties && !dutiesSeen && Clock::now() - lastKey < 120s) {
        watchDuties();
        std::this_thread::sleep_for(20ms);
    }

    // Scrolling: wheel turns down and back up, a few a second.
    std::size_t wheels = 0;
    for (int k = 0; k < 40; ++k, ++wheels) {
        display.wheel(k < 20);
        std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(1s);
    const Memory scrolled = memoryOf(pid);

    // Other places and ways of typing, each key timed apart: paging through
    // the folded overview and typing there, Returns in the text page by page
    // down from the top, Return inside and at the end of
    // folded headings near the top (each opens its fold) and undoing them,
    // letters after a pause at the end of the file, reached straight from
    // the undoing, and typing after M-> there (inside the last heading's
    // folded body, so the text typed stays hidden), in a list and in a table
    // (TAB).
    // Keys go at the typing pace; the presses of modifiers and of prefix
    // keys are timed too but not counted, since they paint nothing.
    const auto keyIntervals = [&] {
        const Log now = readLog(perf);
        return static_cast<std::size_t>(
            std::count_if(now.intervals.begin(), now.intervals.end(),
                          [](const Signpost& s) { return s.name == "key.painted"; }));
    };
    const std::size_t typingIntervals = keyIntervals();
    std::vector<std::string> caseKeys; // the group of each press, in order; empty: not counted
    std::vector<std::string> caseOrder;
    const auto pace = [] { std::this_thread::sleep_for(125ms); };
    const auto counted = [&](const std::string& group) {
        if (std::find(caseOrder.begin(), caseOrder.end(), group) == caseOrder.end())
            caseOrder.push_back(group);
        caseKeys.push_back(group);
    };
    const auto press = [&](const std::string& group, KeySym sym) {
        display.chord({}, sym);
        for (std::size_t k = 1; k < display.presses({}, sym); ++k)
            caseKeys.emplace_back();
        counted(group);
        pace();
    };
    const auto meta = [&](const std::string& group, KeySym sym) {
        const std::size_t modifiers = display.presses({XK_Alt_L}, sym) - 1;
        display.chord({XK_Alt_L}, sym);
        for (std::size_t k = 0; k < modifiers; ++k)
            caseKeys.emplace_back();
        counted(group);
        pace();
    };
    const auto control = [&](const std::string& group, std::initializer_list<KeySym> syms) {
        display.controlKeys(syms);
        caseKeys.emplace_back();
        for (std::size_t k = 0; k + 1 < syms.size(); ++k)
            caseKeys.emplace_back(); // a prefix key
        counted(group);
        pace();
    };
    const auto typeText = [&](const std::string& group, const std::string& text) {
        for (const char c : text)
            press(group, c == ' '   ? XK_space
                         : c == '|' ? XK_bar
                         : c == '-' ? XK_minus
                                    : static_cast<KeySym>(c));
    };
    const auto settle = [] { std::this_thread::sleep_for(1s); };

    meta("M-< (top)", XK_less);
    for (int k = 0; k < 12; ++k)
        press("PageDown", XK_Next);
    for (int k = 0; k < 6; ++k)
        press("PageUp", XK_Prior);
    control("move (C-e)", {XK_e});
    typeText("letter after paging", "paged here");
    settle();

    // Plain Returns in the text, page by page down from the top: the
    // Return at the end of a heading opens its fold, and the two after it
    // break lines of the words typed there. Every fifth place comes after a
    // pause, as a person stops to read.
    meta("M-< (top)", XK_less);
    for (int k = 0; k < 20; ++k) {
        press("PageDown", XK_Next);
        press("PageDown", XK_Next);
        control("move (C-e)", {XK_e});
        press("Return at the end of a folded heading", XK_Return);
        typeText("letter after Return", "note ");
        press("Return in the text", XK_Return);
        typeText("letter after Return", "more");
        press("BackSpace in the text", XK_BackSpace);
        press("Return in the text", XK_Return);
        typeText("letter after Return", "x");
        if (k % 5 == 4) settle();
    }
    settle();

    meta("M-< (top)", XK_less);
    for (int k = 0; k < 8; ++k) {
        control("move (C-c C-n)", {XK_c, XK_n});
        control("move (C-e)", {XK_e});
        for (int left = 0; left < 3; ++left)
            press("move (Left)", XK_Left);
        typeText("letter inside a folded heading", "ab");
        press("BackSpace inside a folded heading", XK_BackSpace);
        press("Return inside a folded heading", XK_Return);
        settle();
        control("move (C-c C-n)", {XK_c, XK_n});
        control("move (C-e)", {XK_e});
        typeText("letter at the end of a folded heading", "cd");
        press("BackSpace at the end of a folded heading", XK_BackSpace);
        press("Return at the end of a folded heading", XK_Return);
        settle();
    }
    // The Returns taken back one by one: each joins its lines again near the
    // top of the file.
    for (int k = 0; k < 15; ++k)
        control("C-/ (undo)", {XK_slash});
    // Then straight on at the end of the file, and a pause there: what
    // follows a pause (the side panes) meets edits at both ends of the file
    // at once, and the letters after it wait for whatever it does on the
    // main thread.
    meta("M-> (end)", XK_greater);
    press("Return at the end", XK_Return);
    std::this_thread::sleep_for(600ms);
    typeText("letter after a pause at the end", "after");
    settle();

    meta("M-> (end)", XK_greater);
    for (int k = 0; k < 40; ++k) {
        if (k % 10 == 9)
            press("Return at the end", XK_Return);
        else if (k % 7 == 6)
            press("BackSpace at the end", XK_BackSpace);
        else
            press("letter at the end", static_cast<KeySym>(letters[k % (sizeof letters - 1)] == ' '
                                                               ? XK_space
                                                               : letters[k % (sizeof letters - 1)]));
    }
    press("Return at the end", XK_Return);
    for (const char* item : {"- first item", "- second item", "- third item"}) {
        typeText("letter in a list", item);
        press("Return in a list", XK_Return);
    }
    press("Return at the end", XK_Return);
    typeText("letter in a table", "|a|b|c|");
    press("TAB in a table", XK_Tab);
    for (int row = 0; row < 4; ++row) {
        for (const char* cell : {"x1", "y2", "z3"}) {
            typeText("letter in a table", cell);
            press("TAB in a table", XK_Tab);
        }
    }
    settle();
    std::this_thread::sleep_for(1s);
    const Memory ended = memoryOf(pid);

    stopProgram(pid);
    const std::optional<Peer> peer = plainPeer(corpus, work / "plain.log", environment, display);

    const Log log = readLog(perf);
    std::map<std::string, std::vector<double>> groups;
    std::vector<double> keys, wheelTimes;
    std::map<std::string, std::vector<double>> cases;
    std::size_t keyIndex = 0;
    for (const Signpost& s : log.intervals) {
        if (s.name == "key.painted") {
            if (keyIndex >= typingIntervals) {
                const std::size_t k = keyIndex++ - typingIntervals;
                if (k < caseKeys.size() && !caseKeys[k].empty()) cases[caseKeys[k]].push_back(s.ms);
                continue;
            }
            keys.push_back(s.ms);
            if (keyIndex < sent.size()) {
                const Sent& k = sent[keyIndex];
                groups[k.group + " (all)"].push_back(s.ms);
                groups["any key " + k.when].push_back(s.ms);
            }
            ++keyIndex;
        } else if (s.name == "wheel.painted") {
            wheelTimes.push_back(s.ms);
        } else {
            groups["~" + s.name].push_back(s.ms);
        }
    }
    std::printf("whole program: %s on the %zu MB corpus (%ju bytes, workspace folder: %s), %zu keys in %.0f s, "
                "%zu wheel turns\n",
                program.filename().c_str(), megabytes, static_cast<std::uintmax_t>(fs::file_size(corpus)),
                folder.c_str(), sent.size(), typingSeconds, wheels);
    if (typingIntervals != sent.size())
        std::printf("  note: %zu key intervals for %zu keys sent; groups follow the order of sending\n",
                    typingIntervals, sent.size());
    std::printf("key press to painted frame:\n");
    for (const char* name : {"letter (all)", "Return (all)", "Backspace (all)", "any key typing",
                             "any key after pause", "any key during autosave", "any key after C-x C-s"})
        row(name, groups[name]);
    std::printf("other places and ways of typing (key press to painted frame):\n");
    if (keyIndex - typingIntervals != caseKeys.size())
        std::printf("  note: %zu key intervals for %zu presses; groups follow the order of pressing\n",
                    keyIndex - typingIntervals, caseKeys.size());
    for (const std::string& name : caseOrder)
        row(name, cases[name]);
    std::printf("wheel turn to painted frame:\n");
    row("wheel", wheelTimes);
    std::printf("other intervals:\n");
    for (const auto& [name, values] : groups) {
        if (name.front() == '~') row(name.substr(1), values);
    }
    const auto stalls = [](const char* label, const std::vector<double>& found) {
        std::printf("main-thread stalls of 100 ms or more %s: %zu", label, found.size());
        if (!found.empty()) std::printf(", worst %.0f ms", *std::max_element(found.begin(), found.end()));
        std::printf("\n");
    };
    stalls("from start to settled", openStalls);
    if (megabytes != 10) {
        std::printf("  settled %.1f s after the first screen; stalls:", settleSeconds);
        for (const double ms : openStalls)
            std::printf(" %.0f", ms);
        std::printf("\n");
    }
    stalls("while typing with autosave", typingStalls);
    std::vector<double> manualTimes, manualStalls;
    for (const ManualSave& m : manualSaves) {
        for (std::size_t k = m.intervalsBefore; k < log.intervals.size(); ++k) {
            if (log.intervals[k].name == "session.save") {
                manualTimes.push_back(log.intervals[k].ms);
                break;
            }
        }
        const std::size_t until = std::min(m.stallsAfter.value_or(log.stalls.size()), log.stalls.size());
        for (std::size_t k = m.stallsBefore; k < until; ++k)
            manualStalls.push_back(log.stalls[k]);
    }
    if (duties) {
        if (!dutiesSeen)
            std::printf("reminders and widgets: no pass ended within two minutes of the last key\n");
        else if (dutiesSaid)
            std::printf("reminders and widgets current after the last key: %.2f s as the driver saw it, %.2f s by "
                        "the program's signpost\n",
                        *dutiesSeen, *dutiesSaid / 1000.0);
        else
            std::printf("reminders and widgets current after the last key: %.2f s as the driver saw it (the end of "
                        "the widgets' agenda)\n",
                        *dutiesSeen);
    }
    // The first save after opening is the one that also keeps the hour's
    // recovery snapshot of the version it replaces.
    std::vector<double> saveTimes;
    for (const auto& interval : log.intervals)
        if (interval.name == "session.save") saveTimes.push_back(interval.ms);
    if (!saveTimes.empty()) {
        std::printf("first save after opening: %.0f ms\n", saveTimes.front());
        row("later saves", std::vector<double>(saveTimes.begin() + 1, saveTimes.end()));
    }
    std::printf("manual saves (C-x C-s while typing): %zu\n", manualSaves.size());
    row("C-x C-s to saved", manualTimes);
    stalls("in the two seconds after C-x C-s", manualStalls);
    stalls("in the whole run", log.stalls);
    std::printf(
        "memory (RSS): %.0f MB with the file open, %.0f MB after the keys and autosaves, %.0f MB after "
        "scrolling; high-water mark %.0f MB (%.0f MB by the time the open had settled)\n",
        opened.rssKiB / 1024.0, typed.rssKiB / 1024.0, scrolled.rssKiB / 1024.0, scrolled.peakKiB / 1024.0,
        opened.peakKiB / 1024.0);
    std::printf("memory high-water mark of the whole run: %.0f MB\n", ended.peakKiB / 1024.0);
    if (!typedBand.empty())
        std::printf("memory in the two seconds after the keys: lowest %.0f MB, median %.0f MB, highest %.0f MB "
                    "(%zu readings)\n",
                    typedBand.front() / 1024.0, typedBand[typedBand.size() / 2] / 1024.0,
                    typedBand.back() / 1024.0, typedBand.size());
    printMemory("with the file open", opened);
    printMemory("after the keys and autosaves", typed);
    printMemory("after scrolling", scrolled);
    if (folder != "handed")
        std::printf("first screen as the driver saw it: %.2f s from the start\n", firstScreenSeen);
    if (peer) {
        std::printf("the peer, a plain QPlainTextEdit program on the same file (keys in the middle of its text):\n");
        std::printf("  first screen as the driver saw it: %.2f s from the start\n", peer->firstScreenSeconds);
        for (const char* name : {"letter", "Return", "BackSpace"})
            row(std::string("plain: ") + name, peer->keys.count(name) ? peer->keys.at(name) : std::vector<double>{});
        std::printf("  memory (RSS): %.0f MB with the file open; high-water mark of its run %.0f MB\n",
                    peer->opened.rssKiB / 1024.0, peer->peakKiB / 1024.0);
    }
    return 0;
}
