#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace quivane {

class ShellSession;

// Modal questions to the user. The program asks with a message box that
// stays above its other windows, the floating capture window among them;
// tests answer with a script.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Shows a message with an informative text and buttons (the first is the
    // default) and returns the index of the button chosen.
    virtual int choose(const QString& message, const QString& informative, const QStringList& buttons) = 0;

    static std::shared_ptr<Alerts> messageBox();
};

// Settles unsaved changes before buffers close or the program quits: the
// automatic save mode saves without asking; otherwise the user chooses to
// save, discard or cancel. True lets the caller go on.
namespace UnsavedChanges {

// The focused pane's buffer.
bool resolve(ShellSession& session, Alerts& alerts);
// The given buffers.
bool resolve(ShellSession& session, const std::vector<std::u16string>& paths, Alerts& alerts);
// The given buffers, before the program quits: as `resolve`, and every
// buffer still unsaved after the answer has its text kept in the recovery
// folder. When a save fails, or a copy can't be made, the user is told
// which buffers and where their text is, and chooses to quit anyway or to
// stay.
bool resolveQuit(ShellSession& session, const std::vector<std::u16string>& paths, Alerts& alerts);

} // namespace UnsavedChanges

} // namespace quivane
