#pragma once

// Small records that travel inside prompts and external requests. The
// subsystems that own them add their behaviour beside these fields.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quivane {

// A single-key selection menu shown with a prompt (TODO keywords, tags).
struct FastSelection {
    struct Option {
        char32_t key = 0; // 0: the option has no key
        std::u16string name;
        bool operator==(const Option&) const = default;
    };
    struct Newline {
        bool operator==(const Newline&) const = default;
    };
    using Item = std::variant<Option, Newline>;

    static Item option(char32_t key, std::u16string name) { return Option{key, std::move(name)}; }
    static Item newline() { return Newline{}; }

    std::vector<Item> items;
    bool multiple = false;
    std::vector<std::u16string> current;
    std::vector<std::u16string> inherited;

    bool operator==(const FastSelection&) const = default;
};

// A parsed link to follow.
struct OrgLink {
    std::u16string type;
    std::u16string path;
    std::optional<std::u16string> searchOption;
    std::u16string raw;
    std::optional<std::int64_t> position;
    bool operator==(const OrgLink&) const = default;
};

namespace Tangle {
// Which blocks to tangle: the block at a position, the blocks sharing the
// target of the block at a position, or all of them.
struct Scope {
    enum class Kind { block, target, all };
    Kind kind = Kind::all;
    std::int64_t position = 0; // for block and target

    static Scope block(std::int64_t at) { return {Kind::block, at}; }
    static Scope target(std::int64_t at) { return {Kind::target, at}; }
    static Scope all() { return {Kind::all, 0}; }
    bool operator==(const Scope&) const = default;
};
} // namespace Tangle

// Payloads whose subsystems define them; requests carry them unchanged and
// compare them by identity.
struct BabelJob;
struct BlockEdit;
namespace ColumnView {
struct View;
}

} // namespace quivane
