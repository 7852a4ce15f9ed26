// The key typed after a pause, as a person waits for it: the optimised
// quivane with the 10 MB corpus in a workspace folder, and beside it in the
// same rounds a plain Qt program showing the same file in a QPlainTextEdit
// (bench_plain_editor), each sent the same X events through XTest. Keys go
// in bursts at about eight a second; after each burst a pause of 1.3 s, as
// long as the autosave waits and a little more, so that the first key after
// it lands while the autosave and the outline set to work. Both programs
// time a key from the X server's time of its press to the end of the window
// update that painted it.
//
// bench_program_pause QUIVANE PLAIN [WORKDIR]  (DISPLAY must name a display with a window manager)
//
// BENCH_PAUSE_ROUNDS=N runs N rounds of each program (3 unless told).

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

constexpr double pauseSeconds = 1.3;
constexpr int bursts = 24, burstKeys = 6;

struct Contestant {
    std::string name;
    std::string wmClass;
    std::vector<std::string> arguments;
};

struct Keys {
    std::vector<double> typing, afterPause;
};

// One round of one program: started, settled, clicked into, typed at.
Keys round(const Contestant& who, const fs::path& perf, const std::vector<std::string>& baseEnvironment,
           XDisplay& display) {
    fs::remove(perf);
    std::vector<std::string> environment = baseEnvironment;
    environment.push_back("QUIVANE_PERF=" + perf.string());
    const Started started = startSettled(who.name, who.wmClass, who.arguments, environment, perf, display);
    const XRectangle* frame = &started.frame;
    const pid_t pid = started.pid;
    display.click(frame->x + frame->width * 6 / 10, frame->y + frame->height * 45 / 100);
    std::this_thread::sleep_for(500ms);
    const std::size_t first = readLog(perf).intervals.size();
    static const char letters[] = "the quick brown fox jumps over a lazy dog ";
    std::size_t letter = 0;
    std::vector<bool> afterPause;
    for (int burst = 0; burst < bursts; ++burst) {
        for (int k = 0; k < burstKeys; ++k) {
            const char c = letters[letter++ % (sizeof letters - 1)];
            display.key(c == ' ' ? XK_space : static_cast<KeySym>(c));
            afterPause.push_back(k == 0 && burst > 0);
            std::this_thread::sleep_for(125ms);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
    }
    std::this_thread::sleep_for(1s);
    stopProgram(pid);
    Keys keys;
    std::size_t k = 0;
    const Log log = readLog(perf);
    for (std::size_t i = first; i < log.intervals.size(); ++i) {
        if (log.intervals[i].name != "key.painted") continue;
        if (k < afterPause.size()) (afterPause[k] ? keys.afterPause : keys.typing).push_back(log.intervals[i].ms);
        ++k;
    }
    if (k != afterPause.size())
        std::printf("  note: %s timed %zu keys of %zu sent\n", who.name.c_str(), k, afterPause.size());
    return keys;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: bench_program_pause QUIVANE PLAIN [WORKDIR]");
    const fs::path quivane = fs::absolute(argv[1]), plain = fs::absolute(argv[2]);
    const fs::path work =
        argc > 3 ? fs::absolute(argv[3]) : fs::temp_directory_path() / "quivane-bench-program-pause";
    int rounds = 3;
    if (const char* r = std::getenv("BENCH_PAUSE_ROUNDS")) rounds = std::atoi(r);
    if (rounds < 1 || rounds > 100) fail("BENCH_PAUSE_ROUNDS must be a number from 1 to 100");
    fs::remove_all(work);
    for (const char* folder : {"workspace", "data", "config"})
        fs::create_directories(work / folder);
    const fs::path corpus = work / "workspace" / "corpus.org";
    const std::string bytes = quivane::bench::OrgCorpus().generate(std::size_t{10} << 20);
    markSheetsSeen(work / "config");
    const std::vector<std::string> environment = programEnvironment(work);

    const std::vector<Contestant> contestants = {
        {"quivane", "quivane", {quivane.string(), (work / "workspace").string(), corpus.string()}},
        {"QPlainTextEdit", plain.filename().string(), {plain.string(), corpus.string()}},
    };
    XDisplay display;
    std::map<std::string, Keys> all;
    for (int r = 0; r < rounds; ++r) {
        // The order alternates, so that neither always runs first.
        for (std::size_t c = 0; c < contestants.size(); ++c) {
            const Contestant& who = contestants[(c + std::size_t(r)) % contestants.size()];
            // quivane saves what it was sent: every round, of either program,
            // starts from the same file rather than the last round's typing.
            std::ofstream(corpus, std::ios::binary | std::ios::trunc) << bytes;
            const Keys keys = round(who, work / ("perf-" + who.name + ".log"), environment, display);
            Keys& kept = all[who.name];
            kept.typing.insert(kept.typing.end(), keys.typing.begin(), keys.typing.end());
            kept.afterPause.insert(kept.afterPause.end(), keys.afterPause.begin(), keys.afterPause.end());
        }
    }
    std::printf("a key after a pause of %.1f s: the 10 MB corpus (%ju bytes), %d rounds, %d bursts of %d keys each\n",
                pauseSeconds, static_cast<std::uintmax_t>(bytes.size()), rounds, bursts, burstKeys);
    for (const Contestant& who : contestants) {
        row(who.name + ": key after the pause", all[who.name].afterPause);
        row(who.name + ": key while typing", all[who.name].typing);
    }
    const Keys& q = all["quivane"];
    const Keys& p = all["QPlainTextEdit"];
    std::printf("quivane over QPlainTextEdit, key after the pause: p50 %.2fx, p95 %.2fx; while typing: p50 %.2fx, "
                "p95 %.2fx\n",
                percentile(q.afterPause, 50) / percentile(p.afterPause, 50),
                percentile(q.afterPause, 95) / percentile(p.afterPause, 95),
                percentile(q.typing, 50) / percentile(p.typing, 50),
                percentile(q.typing, 95) / percentile(p.typing, 95));
    return 0;
}
