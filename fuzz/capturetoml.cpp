// libFuzzer target: capture.toml as the capture window reads it. Any text
// gives templates (the built-in ones when it yields none) and its problems;
// every template read has a key, and the key menu and labels are made for
// any prefix of one.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OrgApp/Capture/CaptureTemplates.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

// The reader never asks where the configuration folder is; the one function
// of the settings it names is given here so that nothing more is linked.
std::filesystem::path quivane::UserConfig::directory() {
    return "/nonexistent";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    const CaptureTemplates::Loaded loaded = CaptureTemplates::read(source.text);
    if (loaded.templates.empty()) {
        std::fprintf(stderr, "capture.toml: no templates\n");
        std::abort();
    }
    for (const CaptureTemplate& capture : loaded.templates) {
        if (capture.key.empty()) {
            std::fprintf(stderr, "capture.toml: a template without a key\n");
            std::abort();
        }
        (void)CaptureTemplates::label(capture, loaded.groups);
        for (std::size_t n = 0; n <= capture.key.size(); ++n)
            (void)CaptureTemplates::menu(loaded.templates, loaded.groups,
                                         std::u16string_view(capture.key).substr(0, n));
    }
    return 0;
}
