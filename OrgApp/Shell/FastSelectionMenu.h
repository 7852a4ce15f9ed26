#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrgCore/Commands/Engine/RequestPayloads.h"

namespace quivane {

// The state of one fast-selection menu in the echo area: it lays the menu
// out in rows, collects the keys and hands back one answer (or none to
// cancel) through `answer`. A new prompt gets a new menu.
class FastSelectionMenu {
public:
    struct Text { // a group marker: "{", "}", "[", "]" or ":"
        std::u16string text;
        bool operator==(const Text&) const = default;
    };
    struct Label {
        std::u16string text;
        bool operator==(const Label&) const = default;
    };
    struct Option {
        char32_t key = 0;
        std::u16string name;
        bool operator==(const Option&) const = default;
    };
    using Cell = std::variant<Text, Label, Option>;

    // One key-down: the characters it produces and whether Control is held.
    struct Press {
        enum class Key { other, escape, enter, tab };
        Key key = Key::other;
        std::u16string characters;
        bool control = false;
    };

    FastSelectionMenu(FastSelection selection, std::function<void(std::optional<std::u16string>)> answer);

    const FastSelection& selection() const { return selection_; }
    std::vector<std::vector<Cell>> rows() const;
    // A titled tag line's tags as an Org tag string (":a:b:"), empty for none.
    static std::u16string tagString(const std::vector<std::u16string>& tags);
    // The tags after the keys so far (multiple mode); empty when they cancel.
    std::vector<std::u16string> liveTags() const;
    // True when the press was taken.
    bool press(const Press& press);

    bool typing() const { return typing_; }
    const std::u16string& typed() const { return typed_; }
    void setTyped(std::u16string text) { typed_ = std::move(text); }
    // Return in the tag-name field: the name joins the inputs.
    void submitTyped();
    // Escape in the tag-name field: it closes and keeps its text.
    void closeTyping() { typing_ = false; }

private:
    FastSelection selection_;
    std::function<void(std::optional<std::u16string>)> answer_;
    std::vector<FastSelection::Input> inputs_;
    bool typing_ = false;
    std::u16string typed_;
};

} // namespace quivane
