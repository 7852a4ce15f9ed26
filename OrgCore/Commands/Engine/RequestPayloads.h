#pragma once

// Small records that travel inside prompts and external requests. The
// subsystems that own them add their behaviour beside these fields.

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

#include "OrgCore/Links/OrgLink.h"

namespace quivane {

struct OrgSettings;

// A single-key selection menu shown with a prompt (TODO keywords, tags). Its
// behaviour lives in FastSelection.cpp.
struct FastSelection {
    struct Option {
        char32_t key = 0; // 0: the option has no key
        std::u16string name;
        bool operator==(const Option&) const = default;
    };
    struct Label { // a caption line
        std::u16string text;
        bool operator==(const Label&) const = default;
    };
    struct StartGroup { // "{": mutually exclusive options follow
        bool operator==(const StartGroup&) const = default;
    };
    struct EndGroup { // "}"
        bool operator==(const EndGroup&) const = default;
    };
    struct StartTagGroup { // "[": a group tag definition follows
        bool operator==(const StartTagGroup&) const = default;
    };
    struct EndTagGroup { // "]"
        bool operator==(const EndTagGroup&) const = default;
    };
    struct GroupTags { // ":" between a group tag and its members
        bool operator==(const GroupTags&) const = default;
    };
    struct Newline {
        bool operator==(const Newline&) const = default;
    };
    using Item = std::variant<Option, Label, StartGroup, EndGroup, StartTagGroup, EndTagGroup, GroupTags, Newline>;

    static Item option(char32_t key, std::u16string name) { return Option{key, std::move(name)}; }
    static Item label(std::u16string text) { return Label{std::move(text)}; }
    static Item startGroup() { return StartGroup{}; }
    static Item endGroup() { return EndGroup{}; }
    static Item startTagGroup() { return StartTagGroup{}; }
    static Item endTagGroup() { return EndTagGroup{}; }
    static Item groupTags() { return GroupTags{}; }
    static Item newline() { return Newline{}; }

    // One key press, or a text typed in the menu's text field.
    struct Input {
        enum class Kind { key, typed };
        Kind kind = Kind::key;
        char32_t key = 0;
        std::u16string text;
        static Input pressed(char32_t k) { return {Kind::key, k, {}}; }
        static Input typedText(std::u16string s) { return {Kind::typed, 0, std::move(s)}; }
        bool operator==(const Input&) const = default;
    };

    std::vector<Item> items;
    bool multiple = false;
    std::vector<std::u16string> current;
    std::vector<std::u16string> inherited;

    bool operator==(const FastSelection&) const = default;

    struct KeyedName {
        char32_t key = 0;
        std::u16string name;
        bool operator==(const KeyedName&) const = default;
    };
    // The key and name of every option, in item order.
    std::vector<KeyedName> options() const;
    // The names of the options of every exclusive group, in order.
    std::vector<std::vector<std::u16string>> groups() const;

    // The answer string: a key is itself; a typed text is a tab, the text and
    // a line feed.
    static std::u16string encode(const std::vector<Input>& inputs);
    static std::vector<Input> decode(std::u16string_view answer);

    // The tags after applying the inputs to `current`; nothing when they
    // cancel.
    std::optional<std::vector<std::u16string>> tags(const std::vector<Input>& inputs) const;

    // The tag table of the document's #+TAGS lines; nothing without any.
    static std::optional<std::vector<Item>> tagTable(std::u16string_view text);
    // The tag menu with keys assigned; nothing when no option has its own key.
    static std::optional<FastSelection> tags(const std::vector<Item>& table, std::vector<std::u16string> current,
                                             std::vector<std::u16string> inherited);
    // One toggle: remove the tag, or add it first after removing the other
    // members of its groups.
    static std::vector<std::u16string> toggle(std::vector<std::u16string> tags, const std::u16string& tag,
                                              const std::vector<std::vector<std::u16string>>& groups);

    // The TODO keyword menu; nothing when no keyword has a fast-access key.
    static std::optional<FastSelection> todo(const OrgSettings& settings);
    // What a key of the TODO menu selects: a keyword, none (an empty optional
    // inside: remove the keyword), or nothing at all (the key selects nothing).
    std::optional<std::optional<std::u16string>> keyword(char32_t key,
                                                         const std::optional<std::u16string>& current) const;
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
