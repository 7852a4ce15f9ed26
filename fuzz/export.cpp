// libFuzzer target: the HTML, plain-text and LaTeX exporters over arbitrary
// Org text. Each writer may refuse with a sentence (nesting too deep, say);
// anything else is a finding, and the HTML must come out well formed. The
// walk of the document's sections in runs on several threads must write what
// the walk on one thread writes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

namespace {

bool wellFormed(const std::u16string& html) {
    std::u16string copy = html;
    HTMLExport::makeWellFormed(copy);
    return copy == html;
}

// The body, notes and contents a renderer on `workers` threads writes, or
// how it gave up.
std::u16string walked(std::u16string_view text, unsigned workers) {
    HTMLRenderer r(OrgSettings::defaults(), ExportOptions::parse(text, ExportOptions::org()));
    r.workers = workers;
    try {
        auto html = r.document(text);
        return html + r.tableOfContents();
    } catch (const RegexError&) {
        return u"gave up";
    } catch (const UserError&) {
        return u"refused";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    const OrgSettings& settings = OrgSettings::defaults();
    const std::chrono::system_clock::time_point now{};
    try {
        const std::u16string html =
            HTMLExport::page(source.text, u"Fuzz", settings, std::nullopt, now, false, std::nullopt, u"en");
        if (!wellFormed(html)) {
            std::fprintf(stderr, "export: the HTML page is not well formed\n");
            std::abort();
        }
    } catch (const UserError&) {
    }
    if (walked(source.text, 1) != walked(source.text, 3)) {
        std::fprintf(stderr, "export: the walk in runs differs from the walk on one thread\n");
        std::abort();
    }
    try {
        (void)ASCIIExport::document(source.text, settings, std::nullopt, now, ASCIIExport::Charset::utf8,
                                    false, u"Fuzz", u"en", true);
    } catch (const UserError&) {
    }
    try {
        (void)LaTeXExport::document(source.text, settings, std::nullopt, now, false, u"Fuzz", u"en", u"UTC", true);
    } catch (const UserError&) {
    }
    return 0;
}
