#pragma once

// Table fixtures mark the caret with "▮", since "|" belongs to the tables.

#include <memory>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane::tabletesting {

inline constexpr char16_t caret = u'\u25AE';

inline std::unique_ptr<EmacsBuffer> tableBuffer(std::u16string_view fixture) {
    std::u16string text = testing::fixtureText(fixture);
    std::int64_t point = 0;
    if (auto at = text.find(caret); at != std::u16string::npos) {
        point = static_cast<std::int64_t>(at);
        text.erase(at, 1);
    }
    return std::make_unique<EmacsBuffer>(text, point, OrgSettings::defaults());
}

inline std::u16string withCaret(const EmacsBuffer& buffer) {
    std::u16string text(buffer.text());
    text.insert(static_cast<size_t>(buffer.point()), 1, caret);
    return testing::resultText(text);
}

inline std::string utf8(std::u16string_view text) { return utf16ToUtf8(text); }

} // namespace quivane::tabletesting
