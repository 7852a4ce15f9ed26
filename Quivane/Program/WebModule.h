#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrgApp/Export/PDFExportOptions.h"
#include "OrgCore/Compute/BabelJob.h"

// The headless web pages (PDF printing, dot and mermaid drawings) live in a
// module of their own, quivane-web.so beside the program, which the program
// loads the first time a page is needed. Linked into the program, the web
// engine and the GL driver its shared context loads were resident from the
// start, some seventy megabytes, though most sessions never print a page.
// The module is built by the same compiler from the same sources as the
// program and takes the program's own symbols for everything outside the
// web engine, so C++ types cross between the two as they are.
namespace quivane {

struct WebModule {
    std::optional<BabelOutput> (*diagram)(const BabelJob& job, const std::string& directory);
    void (*pdf)(
        const std::u16string& html, const std::u16string& directory, const PDFExportOptions& options,
        std::function<void(std::vector<std::uint8_t> bytes, std::optional<std::u16string> failure)> done);
};

} // namespace quivane

// The one symbol the program looks up in the module.
#define QUIVANE_WEB_MODULE_ENTRY "quivane_web_module"
extern "C" const quivane::WebModule* quivane_web_module();
