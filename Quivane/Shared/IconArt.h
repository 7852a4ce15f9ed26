#pragma once

#include <string_view>

#include <QImage>

namespace quivane::IconArt {

// The program's own icon: a quill over a page, square, `size` pixels.
QImage appIcon(int size);

// The picture of one alternative icon id of the catalogue, in its light or
// dark variant; an id the catalogue lacks gets the program's own colours.
QImage alternate(std::u16string_view id, bool dark, int size);

} // namespace quivane::IconArt
