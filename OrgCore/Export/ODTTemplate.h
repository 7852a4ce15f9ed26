#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quivane {

// The fixed texts of an OpenDocument text package around the rendered body:
// styles.xml (every style name the renderer refers to), the frame of
// content.xml and META-INF/manifest.xml. Nothing here depends on the
// document but the outline numbering depth, the renderer's automatic styles,
// the body and the picture names.
namespace ODTTemplate {

// The opening attribute block shared by styles.xml, content.xml and meta.xml,
// ending with the version attribute and no line end.
const std::u16string& namespaces();

// `numbered` outline levels carry numbers (0 or less: none, above 10: all).
std::u16string styles(std::int64_t numbered);
std::u16string content(const std::u16string& automaticStyles, const std::u16string& body);
// The same with the body given in pieces, written one after the other.
std::u16string content(const std::u16string& automaticStyles,
                       std::initializer_list<std::u16string_view> body);
// The frame of content.xml around a body already encoded as UTF-8 in
// `body`, with `before` between the frame's head and the body: the bytes are
// moved along in place rather than copied into new ones.
void frameContent(const std::u16string& automaticStyles, std::initializer_list<std::u16string_view> before,
                  std::vector<std::uint8_t>& body);
std::u16string manifest(const std::vector<std::u16string>& images);

// Thousandths as a decimal with three digits after the point and no sign of
// the user's locale ("0.635"); the unit is the caller's.
std::u16string thousandths(std::int64_t value);

} // namespace ODTTemplate
} // namespace quivane
