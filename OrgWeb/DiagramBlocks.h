#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Compute/BabelJob.h"

namespace quivane {

// dot and mermaid blocks with a :file result, drawn inside the program when
// the dot or mmdc program is missing: Graphviz (Viz.js) or Mermaid run in a
// headless page and hand back SVG text or PNG bytes, written to the block's
// file. The page is confined as every headless page is, and stopped after
// 60 seconds.
namespace DiagramBlocks {

// The library scripts, set once at start-up; nothing means missing.
extern std::optional<std::filesystem::path> vizURL;
extern std::optional<std::filesystem::path> mermaidURL;

inline constexpr std::u16string_view timeoutMessage =
    u"The diagram took longer than 60 seconds and was stopped.";

// What :cmdline may say: -K<engine> for dot; -t/--theme and
// -b/--backgroundColor with a word for mermaid.
struct Options {
    std::u16string engine = u"dot";
    std::u16string theme = u"default";
    std::u16string background = u"white";

    // Nothing when a word is not understood (or is missing its value).
    static std::optional<Options> make(std::u16string_view language,
                                       const std::optional<std::u16string>& cmdline);
    bool operator==(const Options&) const = default;
};

// The drawing's bytes in `format` ("svg" or "png", any case; empty is png).
// Throws Babel::Failure with the sentence a user reads. Waits for the page:
// from the main thread in a local event loop, from a worker by handing the
// page to the main thread.
std::vector<std::uint8_t> draw(std::u16string_view language, const std::u16string& source,
                               const std::optional<std::u16string>& cmdline, std::u16string_view format);

// The diagram runner of the in-process runners: nothing for a job without a
// diagram; else draws it, writes the block's file and returns an empty output.
std::optional<BabelOutput> run(const BabelJob& job, const std::string& directory);

// The block's output file: :file as it stands when absolute, else in the
// block's folder (its :dir against `directory`).
std::filesystem::path outputFile(const BabelJob& job, const std::string& directory);

} // namespace DiagramBlocks
} // namespace quivane
