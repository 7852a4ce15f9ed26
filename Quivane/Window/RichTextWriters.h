#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Quivane/Window/MainController.h"

namespace quivane {

// The window's writers for Word ("docx"), RTF ("rtf") and plain text
// ("plain-text") from an exported page, and its copy as rich text. Other
// formats go to `others`; without it they say they aren't available yet.
MainController::RichWriters richTextWriters(decltype(MainController::RichWriters::write) others = {});

// What the message of a Word export adds for the pictures it could not
// carry (their descriptions or file names, the first three named); nothing
// when there are none.
std::u16string leftOutNote(const std::vector<std::u16string>& pictures);

} // namespace quivane
