// libFuzzer target: the TOML reader of config.toml and keymap.toml. Any text
// either reads as tables or fails with "line N: ..."; a table read must read
// the same again after its keys are written back with `quoted`.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    try {
        const std::vector<TOML::Table> tables = TOML::parse(source.text);
        if (tables.empty()) {
            std::fprintf(stderr, "toml: no root table\n");
            std::abort();
        }
        for (const auto& table : tables)
            for (const auto& key : table.keys) {
                const auto back = TOML::parse(TOML::quoted(key) + u" = 1\n");
                if (back.size() != 1 || back[0].keys.size() != 1 || back[0].keys[0] != key) {
                    std::fprintf(stderr, "toml: a quoted key does not read back\n");
                    std::abort();
                }
            }
    } catch (const TOML::ParseError&) {
    }
    return 0;
}
