// libFuzzer target: the reader of Emacs configurations that the import
// scans, the Lisp text of an init file and the code blocks of a literate
// configuration. Any text reads as forms or fails with "line N: ...", and
// the first form's length never passes the text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OrgCore/Babel/LiterateConfig.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    for (const std::u16string& text : {source.text, Tangle::literateLisp(source.text)}) {
        try {
            (void)LispReader::read(text);
        } catch (const LispReader::ReadError& error) {
            if (error.line < 1) {
                std::fprintf(stderr, "elisp: an error before the first line\n");
                std::abort();
            }
        }
        try {
            const auto [form, taken] = LispReader::readFirst(text);
            if (taken < 0 || static_cast<std::size_t>(taken) > text.size()) {
                std::fprintf(stderr, "elisp: the first form is longer than the text\n");
                std::abort();
            }
        } catch (const LispReader::ReadError&) {
        }
    }
    return 0;
}
