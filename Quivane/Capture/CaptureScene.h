#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quivane {

class CaptureWindow;
class AppServices;

// The "capture" scene on the program's models, and the capture without a
// window that `quivane capture` asks for.
namespace CaptureScene {

// The window, not shown yet; none without a workspace.
CaptureWindow* make(AppServices& app);

// Files `text` with the template of that key (none or empty: the first one)
// once the main window has been shown, waiting up to about five seconds for
// it; `reply` gets 0 and "Captured to …", or 1 and the failure.
void captureText(AppServices& app, std::u16string text, std::optional<std::u16string> templateKey,
                 std::function<void(int status, std::u16string message)> reply);

} // namespace CaptureScene
} // namespace quivane
