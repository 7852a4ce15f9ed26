#pragma once

class QLabel;
class QWidget;

namespace quivane {

// The line under a window's editing area that names the buffer and the
// caret's place, in the same look in every window.
QLabel* makeModeLine(QWidget* parent);

} // namespace quivane
