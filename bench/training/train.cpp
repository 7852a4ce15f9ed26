// The workload an optimised build learns its parser's branches from: the
// parser and the tree built with counters in every branch parse Org text of
// the kinds people keep, and the compiler then lays out the real parser for
// the ways these texts took (which branch falls through, what is inlined,
// which loops unroll). It runs once per build, in a few seconds.
//
// The texts are the notes under bench/notes and examples/ (real files: few
// headings, short paragraphs, lists, tables, timestamps), each parsed many
// times since they are small, and a generated document of a few megabytes
// parsed twice, which takes the threaded way of a large file. Only their
// proportions matter: counts are relative.
//
// Usage: quivane-profile-train FOLDER...

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "bench/OrgCorpus.h"

using namespace quivane;

namespace {

// Every .org file under a folder, one text each; unreadable ones are passed by.
void gather(const std::filesystem::path& folder, std::vector<std::u16string>& texts) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error) || entry.path().extension() != ".org") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string utf8{std::istreambuf_iterator<char>(in), {}};
        if (!utf8.empty()) texts.push_back(utf8ToUtf16(utf8));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::u16string> notes;
    for (int i = 1; i < argc; ++i) gather(argv[i], notes);
    if (notes.empty()) {
        std::fprintf(stderr, "quivane-profile-train: no .org files under the folders given\n");
        return 1;
    }
    const OrgSettings& settings = OrgSettings::defaults();
    // Small files are what most parses of a session are: they carry most of
    // the weight, beside two parses of a large file. A file opened is parsed
    // from its decoded text, shared with the tree (whose nodes then point
    // into it), and a file edited from a copy of its new text: the notes are
    // parsed both ways, the large file as it is opened.
    std::vector<SharedUnits> shared;
    for (const auto& text : notes) shared.push_back(std::make_shared<const std::u16string>(text));
    std::int64_t parsed = 0;
    for (int round = 0; round < 200; ++round)
        for (std::size_t k = 0; k < notes.size(); ++k) {
            const OrgTree tree =
                round % 2 == 0 ? OrgParser::parse(shared[k], settings) : OrgParser::parse(notes[k], settings);
            parsed += tree.green()->length();
        }
    const SharedUnits large =
        std::make_shared<const std::u16string>(utf8ToUtf16(bench::OrgCorpus().generate(4'000'000)));
    for (int round = 0; round < 2; ++round) parsed += OrgParser::parse(large, settings).green()->length();
    return parsed > 0 ? 0 : 1;
}
