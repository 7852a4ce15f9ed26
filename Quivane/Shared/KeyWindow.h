#pragma once

class QWidget;

namespace quivane {

// The window a sheet or a prompt asked for by a key belongs over: the
// secondary editor window the person is typing in, else `main`. A sheet
// over another window would hand the keys to that one when it closes.
// Other windows (the agenda, the board, settings) keep their requests on
// the main window, which runs them.
QWidget* keyWindow(QWidget* main);

} // namespace quivane
