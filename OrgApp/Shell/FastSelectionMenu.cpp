#include "OrgApp/Shell/FastSelectionMenu.h"

#include <algorithm>

namespace quivane {

namespace {

// The single character of a press, or nothing when it produces none or several.
std::optional<char32_t> single(const std::u16string& text) {
    if (text.size() == 1 && (text[0] < 0xD800 || text[0] > 0xDFFF)) {
        return text[0];
    }
    if (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
        return 0x10000 + ((char32_t(text[0]) - 0xD800) << 10) + (char32_t(text[1]) - 0xDC00);
    }
    return std::nullopt;
}

} // namespace

FastSelectionMenu::FastSelectionMenu(FastSelection selection,
                                     std::function<void(std::optional<std::u16string>)> answer)
    : selection_(std::move(selection)), answer_(std::move(answer)) {}

std::vector<std::vector<FastSelectionMenu::Cell>> FastSelectionMenu::rows() const {
    std::vector<std::vector<Cell>> rows(1);
    const auto breakRow = [&rows] {
        if (!rows.back().empty()) {
            rows.emplace_back();
        }
    };
    for (const FastSelection::Item& item : selection_.items) {
        if (const auto* option = std::get_if<FastSelection::Option>(&item)) {
            rows.back().push_back(Option{option->key, option->name});
        } else if (const auto* label = std::get_if<FastSelection::Label>(&item)) {
            breakRow();
            rows.back().push_back(Label{label->text});
            rows.emplace_back();
        } else if (std::holds_alternative<FastSelection::StartGroup>(item)) {
            breakRow();
            rows.back().push_back(Text{u"{"});
        } else if (std::holds_alternative<FastSelection::EndGroup>(item)) {
            rows.back().push_back(Text{u"}"});
            rows.emplace_back();
        } else if (std::holds_alternative<FastSelection::StartTagGroup>(item)) {
            breakRow();
            rows.back().push_back(Text{u"["});
        } else if (std::holds_alternative<FastSelection::EndTagGroup>(item)) {
            rows.back().push_back(Text{u"]"});
            rows.emplace_back();
        } else if (std::holds_alternative<FastSelection::GroupTags>(item)) {
            rows.back().push_back(Text{u":"});
        } else if (std::holds_alternative<FastSelection::Newline>(item)) {
            breakRow();
        }
    }
    std::erase_if(rows, [](const std::vector<Cell>& row) { return row.empty(); });
    return rows;
}

std::u16string FastSelectionMenu::tagString(const std::vector<std::u16string>& tags) {
    if (tags.empty()) {
        return {};
    }
    std::u16string text = u":";
    for (const std::u16string& tag : tags) {
        text += tag + u":";
    }
    return text;
}

std::vector<std::u16string> FastSelectionMenu::liveTags() const {
    if (!selection_.multiple) {
        return {};
    }
    return selection_.tags(inputs_).value_or(std::vector<std::u16string>{});
}

bool FastSelectionMenu::press(const Press& press) {
    if (typing_) {
        return false;
    }
    if (press.key == Press::Key::escape || (press.control && press.characters == u"g")) {
        answer_(std::nullopt);
        return true;
    }
    if (press.control && press.characters.size() == 1 && press.characters[0] == 0x07) {
        answer_(std::nullopt); // Control+g as the control character
        return true;
    }
    const std::optional<char32_t> character =
        press.key == Press::Key::enter || press.key == Press::Key::tab ? std::nullopt : single(press.characters);
    if (selection_.multiple) {
        if (press.key == Press::Key::enter) {
            answer_(FastSelection::encode(inputs_));
            return true;
        }
        if (press.key == Press::Key::tab) {
            typing_ = true;
            return true;
        }
        if (!character || press.control) {
            return false;
        }
        if (*character == U'q') {
            const std::vector<FastSelection::KeyedName> options = selection_.options();
            if (std::none_of(options.begin(), options.end(),
                             [](const FastSelection::KeyedName& option) { return option.key == U'q'; })) {
                answer_(std::nullopt);
                return true;
            }
        }
        inputs_.push_back(FastSelection::Input::pressed(*character));
        return true;
    }
    if (!character || press.control) {
        return false;
    }
    answer_(press.characters);
    return true;
}

void FastSelectionMenu::submitTyped() {
    inputs_.push_back(FastSelection::Input::typedText(typed_));
    typed_.clear();
    typing_ = false;
}

} // namespace quivane
