#pragma once

namespace quivane {

class BoardWindow;
class AppServices;

// The "board" scene: the board window built on the program's long-lived
// models, its questions and jumps handed to the main window.
namespace BoardScene {

// None without a workspace.
BoardWindow* make(AppServices& app);

} // namespace BoardScene
} // namespace quivane
