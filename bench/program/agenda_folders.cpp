// Writes the folders of other shapes that bench_program_agenda times the
// agenda window over (BENCH_AGENDA_FOLDER), from the benchmarks' own corpus:
//   many       20,000 small files, 20.7 MB in all;
//   big        a file of 90 MB among 1,000 files of 10 kB, long after their dates;
//   crlf       2,000 files of 94 MB in all, with CR LF line ends;
//   deadlines  2,000 files of 10 kB and one of 100,000 headings whose
//              deadlines lie from 10 days before today to 20 after, so
//              that today warns of most of them.
//
// bench_agenda_folders SHAPE FOLDER  (FOLDER must not exist yet)

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "../OrgCorpus.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench_agenda_folders: %s\n", message.c_str());
    std::exit(1);
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) fail("can't write " + path.string());
}

std::string crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Today's date in the local zone, `days` later, as an active timestamp.
std::string stamp(int days) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_mday += days;
    t.tm_hour = 12;
    std::mktime(&t);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "<%Y-%m-%d %a>", &t);
    return buffer;
}

std::string deadlines(std::size_t count) {
    std::string text = "#+TITLE: Deadlines\n\n";
    for (std::size_t i = 0; i < count; ++i)
        text += "* TODO Deliverable " + std::to_string(i) + " :work:\n  DEADLINE: " + stamp(int(i % 31) - 10) +
                "\n  Notes on deliverable " + std::to_string(i) + ".\n";
    return text;
}

void corpusFiles(const fs::path& folder, std::size_t count, std::size_t each, std::uint64_t seed, bool crLf = false) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = quivane::bench::OrgCorpus(seed + i).generate(each);
        write(folder / ("notes-" + std::to_string(i) + ".org"), crLf ? crlf(text) : text);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: bench_agenda_folders many|big|crlf|deadlines FOLDER");
    const std::string shape = argv[1];
    const fs::path folder = argv[2];
    if (fs::exists(folder)) fail(folder.string() + " exists already");
    fs::create_directories(folder);
    if (shape == "many") {
        // Each generated file overshoots what is asked by about one entry.
        corpusFiles(folder, 20000, 700, 0x5eed);
    } else if (shape == "big") {
        write(folder / "big.org", quivane::bench::OrgCorpus(0xb16).generate(90'000'000));
        corpusFiles(folder, 1000, 10'000, 0xb17);
    } else if (shape == "crlf") {
        corpusFiles(folder, 2000, 94'000'000 / 2000, 0x5eed, true);
    } else if (shape == "deadlines") {
        write(folder / "deadlines.org", deadlines(100000));
        corpusFiles(folder, 2000, 10'000, 0x5eed);
    } else {
        fail("the shape must be many, big, crlf or deadlines");
    }
    return 0;
}
