#pragma once

#include <QDialog>
#include <QIcon>

#include "OrgApp/Settings/WhatsNew.h"

namespace quivane {

// The sheet that lists what a release brings: its title, one row per item
// (icon, title, sentence) and a "Continue" button that Return presses.
// Window-modal over the main window, 460 wide.
class WhatsNewView : public QDialog {
    Q_OBJECT
  public:
    explicit WhatsNewView(const ReleaseNotes& notes, QWidget* parent = nullptr);

    // The icon drawn for an item's image name in a colour: a bundled
    // drawing, else the desktop theme's icon of the same meaning.
    static QIcon icon(const QString& systemImage, const QColor& color);
};

} // namespace quivane
