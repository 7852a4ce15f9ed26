#pragma once

#include <functional>

#include "Quivane/Window/MainController.h"

namespace quivane {

// The window's writers for Word ("docx"), RTF ("rtf") and plain text
// ("plain-text") from an exported page, and its copy as rich text. Other
// formats go to `others`; without it they say they aren't available yet.
MainController::RichWriters richTextWriters(decltype(MainController::RichWriters::write) others = {});

} // namespace quivane
