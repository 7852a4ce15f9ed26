// The agenda window opened from outside, as a desktop shortcut or the tray
// does: a running quivane over a workspace of 2,000 files, and a second
// `quivane quivane://agenda` that hands the link over and ends. Timed as a
// person waits, from the second invocation's start to the end of the first
// window update that painted the agenda's rows (the program's
// "agenda.painted" signpost, whose end is on the steady clock this driver
// shares), beside grep over the same folder in the same round. The second
// process's own time (its start to its end, the hand-off) and the time from
// its end to the painted rows are given apart, for the first opening of a
// freshly started program and for opening again after the window was
// closed. The figures taken inside the program (the window's showing to its
// painted rows, the agenda's gathering and computing) are printed beside.
//
// bench_program_agenda QUIVANE [WORKDIR]  (DISPLAY must name a display with a window manager)
//
// BENCH_AGENDA_MB=N spreads N megabytes (20.7 unless told) over the files;
// BENCH_AGENDA_ROUNDS=N starts the program N times (5 unless told), each
// time opening the window once and again three times.
// BENCH_AGENDA_FOLDER=DIR times the window over a folder of one's own
// instead, read and never changed; BENCH_AGENDA_OPEN=FILE has the running
// program open that file too; BENCH_AGENDA_AT=indexing comes with the second
// invocation as soon as the program's window shows, its first passes still
// going, and BENCH_AGENDA_AT=cold with no program running, so that the
// second invocation starts it (timed to the painted rows, then ended).

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../OrgCorpus.h"
#include "Driver.h"

extern char** environ;

namespace {

using namespace quivane::bench::driver;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t fileCount = 2000;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// grep -rE finding the timestamps of the folder's files, its output read
// and dropped (with its output to /dev/null grep would stop at the first
// match): the peer of an agenda, which finds the same lines.
double grepMilliseconds(const fs::path& folder) {
    const std::string command = "grep -rE '[<[][0-9]{4}-[0-9]{2}-[0-9]{2}' '" + folder.string() + "'";
    const auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) fail("can't run grep");
    char buffer[1 << 16];
    while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
    }
    ::pclose(pipe);
    return milliseconds(Clock::now() - start);
}

// The "agenda.painted" signposts of a log: the interval and its end.
struct Painted {
    double ms = 0;
    Clock::time_point end;
};

std::vector<Painted> paintedAgendas(const Log& log) {
    std::vector<Painted> found;
    for (const Signpost& s : log.intervals) {
        if (s.name != "agenda.painted" || s.detail.rfind("at ", 0) != 0) continue;
        const long long ns = std::atoll(s.detail.c_str() + 3);
        found.push_back({s.ms, Clock::time_point(std::chrono::nanoseconds(ns))});
    }
    return found;
}

// One opening: the second invocation's start to its end, and to the painted rows.
struct Opening {
    double handOff = 0;  // the second process, start to end
    double painted = 0;  // the second process's start to the painted rows
    double inProcess = 0; // the window's showing to its painted rows, as the program times it
    double afterHandOff() const { return painted - handOff; }
};

class Run {
  public:
    Run(fs::path program, fs::path work, double megabytes, std::optional<fs::path> folder, std::optional<fs::path> open)
        : program_(std::move(program)), work_(std::move(work)), folder_(folder.value_or(work_ / "notes")),
          open_(std::move(open)) {
        fs::remove_all(work_);
        for (const char* f : {"notes", "data", "config", "runtime"})
            fs::create_directories(work_ / f);
        // The second program finds the first by a socket in the runtime folder, which must be private.
        fs::permissions(work_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        const auto each = static_cast<std::size_t>(megabytes * 1e6 / double(fileCount));
        for (std::size_t i = 0; !folder && i < fileCount; ++i) {
            const std::string text = quivane::bench::OrgCorpus(0x5eed + i).generate(each);
            bytes_ += text.size();
            std::ofstream(work_ / "notes" / ("notes-" + std::to_string(i) + ".org"), std::ios::binary) << text;
        }
        // The welcome and What's New sheets are marked as seen, or they would take the keys.
        markSheetsSeen(work_ / "config");
        if (folder)
            for (const auto& entry : fs::recursive_directory_iterator(*folder))
                if (entry.is_regular_file()) bytes_ += entry.file_size(), ++files_;
    }

    std::uintmax_t bytes() const { return bytes_; }
    std::size_t files() const { return files_ ? files_ : fileCount; }
    fs::path folder() const { return folder_; }

    // Starts the program over the folder and waits until its window is up
    // and it has been idle for a second and a half (its first passes done).
    // Unsettled, the program starts without the index an earlier start made
    // and is left as soon as its window shows, its first passes still going.
    void start(int round, bool settle = true) {
        prepare(round);
        if (!settle) {
            fs::remove_all(work_ / "data");
            fs::create_directories(work_ / "data");
        }
        std::vector<std::string> arguments{program_.string(), folder().string()};
        if (open_) arguments.push_back(open_->string());
        pid_ = spawn(arguments, environment_);
        const auto started = Clock::now();
        while (display_.windowsOf("quivane").empty()) {
            if (Clock::now() - started > 60s) fail("no program window within a minute");
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) fail("the program ended before its window showed");
            std::this_thread::sleep_for(settle ? 20ms : 1ms);
        }
        main_ = display_.windowsOf("quivane");
        if (!settle) return;
        // The passes a start sets going (the index, the reminders' and
        // widgets' agenda) come after a wait of their own.
        std::this_thread::sleep_for(3s);
        main_ = display_.windowsOf("quivane");
        long long before = cpuTicks(pid_);
        for (int quiet = 0; quiet < 3 && Clock::now() - started < 180s;) {
            std::this_thread::sleep_for(500ms);
            const long long now = cpuTicks(pid_);
            quiet = now - before <= 2 ? quiet + 1 : 0;
            before = now;
        }
    }

    // No program running: `quivane quivane://agenda` starts one, timed from
    // its start to the painted rows; the program is then ended.
    Opening openCold(int round) {
        prepare(round);
        const auto start = Clock::now();
        pid_ = spawn({program_.string(), "quivane://agenda"}, environment_);
        std::vector<Painted> painted;
        while ((painted = paintedAgendas(readLog(perf_))).empty()) {
            if (Clock::now() - start > 60s) fail("the agenda window painted no rows within a minute");
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) fail("the program ended before its agenda painted");
            std::this_thread::sleep_for(5ms);
        }
        Opening o;
        o.painted = milliseconds(painted.back().end - start);
        o.inProcess = painted.back().ms;
        end();
        return o;
    }

  private:
    void prepare(int round) {
        perf_ = work_ / ("perf-" + std::to_string(round) + ".log");
        environment_.clear();
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("QUIVANE_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
            environment_.push_back(entry);
        }
        environment_.push_back("QUIVANE_PERF=" + perf_.string());
        environment_.push_back("QUIVANE_DATA_DIR=" + (work_ / "data").string());
        environment_.push_back("QUIVANE_CONFIG_DIR=" + (work_ / "config").string());
        environment_.push_back("XDG_RUNTIME_DIR=" + (work_ / "runtime").string());
    }

  public:
    void end() {
        stopProgram(pid_);
        pid_ = 0;
    }

    // `quivane quivane://agenda`, timed to the painted rows; the window is
    // closed again afterwards.
    Opening open() {
        const std::size_t before = paintedAgendas(readLog(perf_)).size();
        const auto start = Clock::now();
        const pid_t second = spawn({program_.string(), "quivane://agenda"}, environment_);
        int status = 0;
        waitpid(second, &status, 0);
        const auto handed = Clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the second quivane failed");
        std::vector<Painted> painted;
        while ((painted = paintedAgendas(readLog(perf_))).size() == before) {
            if (Clock::now() - handed > 60s) fail("the agenda window painted no rows within a minute");
            std::this_thread::sleep_for(5ms);
        }
        Opening o;
        o.handOff = milliseconds(handed - start);
        o.painted = milliseconds(painted.back().end - start);
        o.inProcess = painted.back().ms;
        // The window the program showed beside its main window, closed as its close button does.
        std::optional<Window> agenda;
        for (const auto shown = Clock::now(); !agenda;) {
            for (const Window w : display_.windowsOf("quivane"))
                if (std::find(main_.begin(), main_.end(), w) == main_.end()) agenda = w;
            if (!agenda && Clock::now() - shown > 10s) fail("no agenda window on the screen");
            if (!agenda) std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(500ms);
        display_.close(*agenda);
        for (const auto closing = Clock::now(); display_.windowsOf("quivane").size() > main_.size();) {
            if (Clock::now() - closing > 10s) fail("the agenda window did not close");
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(700ms);
        return o;
    }

    // What the program timed itself of its gatherings and computations.
    std::map<std::string, std::vector<double>> intervals() const {
        std::map<std::string, std::vector<double>> found;
        for (const Signpost& s : readLog(perf_).intervals)
            if (s.name.rfind("agenda.", 0) == 0) found[s.name].push_back(s.ms);
        return found;
    }

  private:
    fs::path program_, work_, folder_, perf_;
    std::optional<fs::path> open_;
    std::size_t files_ = 0;
    XDisplay display_;
    std::vector<std::string> environment_;
    std::vector<Window> main_;
    pid_t pid_ = 0;
    std::uintmax_t bytes_ = 0;
};

double median(const std::vector<double>& values) {
    return percentile(values, 50);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: bench_program_agenda QUIVANE [WORKDIR]");
    const fs::path program = fs::absolute(argv[1]);
    const fs::path work =
        argc > 2 ? fs::absolute(argv[2]) : fs::temp_directory_path() / "quivane-bench-program-agenda";
    double megabytes = 20.7;
    if (const char* size = std::getenv("BENCH_AGENDA_MB")) megabytes = std::atof(size);
    if (!(megabytes >= 1 && megabytes <= 1000)) fail("BENCH_AGENDA_MB must be a number of megabytes from 1 to 1000");
    int rounds = 5;
    if (const char* r = std::getenv("BENCH_AGENDA_ROUNDS")) rounds = std::atoi(r);
    if (rounds < 1 || rounds > 100) fail("BENCH_AGENDA_ROUNDS must be a number from 1 to 100");

    std::optional<fs::path> folder, open;
    if (const char* f = std::getenv("BENCH_AGENDA_FOLDER")) folder = fs::absolute(f);
    if (const char* f = std::getenv("BENCH_AGENDA_OPEN")) open = fs::absolute(f);
    const std::string at = std::getenv("BENCH_AGENDA_AT") ? std::getenv("BENCH_AGENDA_AT") : "";
    if (!at.empty() && at != "indexing" && at != "cold") fail("BENCH_AGENDA_AT must be indexing or cold");

    Run run(program, work, megabytes, folder, open);
    // A first start indexes the folder; the rounds start over that index,
    // as a person's program does on any later day.
    run.start(0);
    run.end();

    std::vector<double> grep, firstPainted, firstHandOff, firstAfter, firstInProcess;
    std::vector<double> againPainted, againHandOff, againAfter, againInProcess;
    std::map<std::string, std::vector<double>> inside;
    for (int round = 1; round <= rounds; ++round) {
        if (at == "cold") {
            grep.push_back(grepMilliseconds(run.folder()));
            const Opening first = run.openCold(round);
            grep.push_back(grepMilliseconds(run.folder()));
            firstPainted.push_back(first.painted);
            firstInProcess.push_back(first.inProcess);
            for (auto& [name, values] : run.intervals())
                inside[name].insert(inside[name].end(), values.begin(), values.end());
            continue;
        }
        if (at == "indexing") {
            run.start(round, false);
        } else {
            run.start(round);
            grep.push_back(grepMilliseconds(run.folder()));
        }
        const Opening first = run.open();
        grep.push_back(grepMilliseconds(run.folder()));
        firstPainted.push_back(first.painted);
        firstHandOff.push_back(first.handOff);
        firstAfter.push_back(first.afterHandOff());
        firstInProcess.push_back(first.inProcess);
        for (int k = 0; k < 3; ++k) {
            const Opening again = run.open();
            againPainted.push_back(again.painted);
            againHandOff.push_back(again.handOff);
            againAfter.push_back(again.afterHandOff());
            againInProcess.push_back(again.inProcess);
        }
        for (auto& [name, values] : run.intervals())
            inside[name].insert(inside[name].end(), values.begin(), values.end());
        run.end();
    }

    std::printf("agenda window from a second invocation%s: %s over %zu files of %.1f MB (%ju bytes), %d rounds\n",
                at.empty() ? "" : (" (" + at + ")").c_str(), program.filename().c_str(), run.files(), double(run.bytes()) / 1e6,
                static_cast<std::uintmax_t>(run.bytes()), rounds);
    std::printf("first opening (a program started afresh):\n");
    row("second invocation to painted rows", firstPainted);
    row("second process, start to end (hand-off)", firstHandOff);
    row("hand-off to painted rows", firstAfter);
    std::printf("opening again (the window closed before):\n");
    row("second invocation to painted rows", againPainted);
    row("second process, start to end (hand-off)", againHandOff);
    row("hand-off to painted rows", againAfter);
    std::printf("peer, in the same rounds:\n");
    row("grep -rE over the folder", grep);
    std::printf("first opening over grep (ratio of medians): %.2fx\n", median(firstPainted) / median(grep));
    std::printf("in process (the window's showing to its painted rows):\n");
    row("first opening", firstInProcess);
    row("opening again", againInProcess);
    for (const auto& [name, values] : inside)
        if (name != "agenda.painted") row(name, values);
    return 0;
}
