// libFuzzer target: keymap.toml as the key layer reads it. Any text gives a
// keymap and its problems, or fails as unreadable configuration text adding no
// problem; what it gives layers over a preset and answers the lookups the key
// layer makes with each of its own bindings.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    static const Keymap preset = KeymapPreset(KeymapPreset::emacs).keymap();
    static const Keymap::CommandSet commands{u"org.todo.cycle", u"org.heading.next", u"app.save"};
    for (const bool checked : {false, true}) {
        std::vector<std::u16string> problems;
        try {
            const Keymap user =
                checked ? Keymap(source.text, problems, commands) : Keymap(source.text, problems);
            const Keymap layered = Keymap::layered({preset, user});
            for (const KeyBinding& binding : user.bindings) {
                if (binding.keys.empty()) {
                    std::fprintf(stderr, "keymap: a binding without keys\n");
                    std::abort();
                }
                (void)layered.candidates(binding.keys, binding.mode);
                (void)layered.isPrefix(binding.keys, binding.mode);
                (void)layered.keys(binding.command, binding.mode);
            }
        } catch (const TOML::ParseError&) {
            if (!problems.empty()) {
                std::fprintf(stderr, "keymap: problems added before a failure\n");
                std::abort();
            }
        }
    }
    return 0;
}
