// Typing while a long table is recalculated, as a person waits for it: the
// optimised quivane with a file of a paragraph and a table of many rows whose
// formula reads the whole column. The recalculation is started by keys
// (C-c C-c on the formula line) and left to run; letters are then typed into
// the paragraph at about eight a second, each timed from the X server's time
// of its press to the end of the window update that painted it. In the same
// rounds, alternating: the same letters in quivane with no recalculation
// running, and in a plain Qt program showing the same file in a
// QPlainTextEdit (bench_plain_editor).
//
// bench_program_recalc QUIVANE PLAIN [WORKDIR]  (DISPLAY must name a display with a window manager)
//
// BENCH_RECALC_ROWS sets the table's rows (40,000 unless told), BENCH_RECALC_ROUNDS the rounds (2).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Driver.h"

namespace {

using namespace quivane::bench::driver;
using namespace std::chrono_literals;

constexpr int letters = 96;

struct Contestant {
    std::string name;
    std::string wmClass;
    std::vector<std::string> arguments;
    bool recalculates = false;
};

struct Round {
    std::vector<double> keys;
    bool ranThroughout = false;
};

std::string fileText(int rows) {
    std::string made = "* Notes\nA paragraph to type into while the table below is worked out.\n\n";
    for (int i = 1; i <= rows; ++i) made += "| " + std::to_string(i) + " |   |\n";
    return made + "#+TBLFM: $2=vsum(@1$1..@>$1)\n";
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

Round round(const Contestant& who, const fs::path& file, const fs::path& perf,
            const std::vector<std::string>& baseEnvironment, XDisplay& display) {
    const std::string original = readFile(file);
    fs::remove(perf);
    std::vector<std::string> environment = baseEnvironment;
    environment.push_back("QUIVANE_PERF=" + perf.string());
    const Started started = startSettled(who.name, who.wmClass, who.arguments, environment, perf, display);
    const XRectangle frame = started.frame;
    display.click(frame.x + frame.width * 6 / 10, frame.y + frame.height * 45 / 100);
    std::this_thread::sleep_for(500ms);
    if (who.recalculates) {
        // To the formula line, and C-c C-c there.
        display.chord({XK_Control_L}, XK_End);
        std::this_thread::sleep_for(200ms);
        display.key(XK_Up);
        std::this_thread::sleep_for(200ms);
        display.controlKeys({XK_c, XK_c});
        // Past the moment the command waits before it leaves the work to run on.
        std::this_thread::sleep_for(1s);
    }
    // To the end of the paragraph.
    display.chord({XK_Control_L}, XK_Home);
    std::this_thread::sleep_for(200ms);
    display.key(XK_Down);
    std::this_thread::sleep_for(200ms);
    display.key(XK_End);
    std::this_thread::sleep_for(500ms);
    const std::size_t first = readLog(perf).intervals.size();
    static const char typed[] = "the quick brown fox jumps over a lazy dog ";
    for (int k = 0; k < letters; ++k) {
        const char c = typed[k % (sizeof typed - 1)];
        display.key(c == ' ' ? XK_space : static_cast<KeySym>(c));
        std::this_thread::sleep_for(125ms);
    }
    std::this_thread::sleep_for(1s);
    Round out;
    const Log log = readLog(perf);
    for (std::size_t i = first; i < log.intervals.size(); ++i)
        if (log.intervals[i].name == "key.painted") out.keys.push_back(log.intervals[i].ms);
    if (who.recalculates) {
        // Still at work when the typing ends: the typed letters saved, the table's cells still empty.
        std::this_thread::sleep_for(2s);
        const std::string saved = readFile(file);
        out.ranThroughout = saved.find("lazy") != std::string::npos && saved.find("| 1 |   |") != std::string::npos;
    }
    stopProgram(started.pid);
    std::ofstream(file, std::ios::binary) << original;
    if (out.keys.size() != static_cast<std::size_t>(letters))
        std::printf("  note: %s timed %zu keys of %d sent\n", who.name.c_str(), out.keys.size(), letters);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: bench_program_recalc QUIVANE PLAIN [WORKDIR]");
    const fs::path quivane = fs::absolute(argv[1]), plain = fs::absolute(argv[2]);
    const fs::path work =
        argc > 3 ? fs::absolute(argv[3]) : fs::temp_directory_path() / "quivane-bench-program-recalc";
    int rows = 40000, rounds = 2;
    if (const char* r = std::getenv("BENCH_RECALC_ROWS")) rows = std::atoi(r);
    if (const char* r = std::getenv("BENCH_RECALC_ROUNDS")) rounds = std::atoi(r);
    if (rows < 10 || rows > 1000000) fail("BENCH_RECALC_ROWS must be a number from 10 to 1000000");
    if (rounds < 1 || rounds > 100) fail("BENCH_RECALC_ROUNDS must be a number from 1 to 100");
    fs::remove_all(work);
    for (const char* folder : {"workspace", "data", "config"})
        fs::create_directories(work / folder);
    const fs::path file = work / "workspace" / "table.org";
    std::ofstream(file, std::ios::binary) << fileText(rows);
    std::ofstream(work / "config" / "config.toml", std::ios::binary) << "[quivane]\nkeymap = \"emacs\"\n";
    markSheetsSeen(work / "config");
    const std::vector<std::string> environment = programEnvironment(work);

    const std::vector<Contestant> contestants = {
        {"quivane recalculating", "quivane", {quivane.string(), (work / "workspace").string(), file.string()}, true},
        {"quivane idle", "quivane", {quivane.string(), (work / "workspace").string(), file.string()}, false},
        {"QPlainTextEdit", plain.filename().string(), {plain.string(), file.string()}, false},
    };
    XDisplay display;
    std::map<std::string, std::vector<double>> all;
    int throughout = 0;
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t c = 0; c < contestants.size(); ++c) {
            const Contestant& who = contestants[(c + std::size_t(r)) % contestants.size()];
            const Round got = round(who, file, work / "perf.log", environment, display);
            all[who.name].insert(all[who.name].end(), got.keys.begin(), got.keys.end());
            throughout += got.ranThroughout ? 1 : 0;
        }
    }
    std::printf("letters typed during a table's recalculation: %d rows, %d rounds of %d letters; the "
                "recalculation ran on through the typing in %d of %d rounds\n",
                rows, rounds, letters, throughout, rounds);
    for (const Contestant& who : contestants) row(who.name, all[who.name]);
    const auto& busy = all["quivane recalculating"];
    const auto& idle = all["quivane idle"];
    const auto& peer = all["QPlainTextEdit"];
    std::printf("recalculating over idle: p50 %.2fx, p95 %.2fx; over QPlainTextEdit: p50 %.2fx, p95 %.2fx\n",
                percentile(busy, 50) / percentile(idle, 50), percentile(busy, 95) / percentile(idle, 95),
                percentile(busy, 50) / percentile(peer, 50), percentile(busy, 95) / percentile(peer, 95));
    return 0;
}
