/*
 * Opens a URL with the desktop, either at once or after a yes in the prompt, depending on its
 * scheme and, for a local file, on its mode and type. openWithDesktop() packs the opening into one
 * function that both routes call, so a failure is reported the same way.
 */
#include "Quivane/Window/DesktopOpener.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QUuid>

#include "Quivane/Window/MainController.h"

namespace quivane::DesktopOpener {

bool needsConsent(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto")) {
        return false;
    }
    if (scheme != QLatin1String("file")) {
        // A URL without a scheme also ends here and has to be confirmed.
        return true;
    }
    const QFileInfo file(url.toLocalFile());
    // Folders usually carry the execute bit too, so only a regular file counts.
    if (file.isFile() && file.isExecutable()) {
        return true;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    for (const char* risky :
         {"application/x-desktop", "application/x-executable", "application/x-shellscript"}) {
        // inherits() also matches types derived from the three listed.
        if (type.inherits(QLatin1String(risky))) {
            return true;
        }
    }
    return false;
}

} // namespace quivane::DesktopOpener

namespace quivane {

void MainController::openWithDesktop(const QUrl& url, const std::u16string& shown) {
    // Holds copies, since it may run long after this call has returned. An absent openURL counts
    // as a failure, and with the controller gone nothing is opened.
    const auto open = [self = QPointer<MainController>(this), url, shown] {
        if (self && (!self->platform_.openURL || !self->platform_.openURL(url))) {
            self->commands_.show(u"The desktop could not open " + shown);
        }
    };
    if (!DesktopOpener::needsConsent(url)) {
        open();
        return;
    }
    // For a local file the question names the path that would be opened, not the text passed in.
    const std::u16string name = url.isLocalFile() ? url.toLocalFile().toStdU16String() : shown;
    Prompt prompt;
    prompt.key = u"confirm";
    prompt.message = u"Open " + name + u" with the desktop? (yes, no)";
    prompt.choices = {u"yes", u"no"};
    prompt.requireMatch = true;
    commands_.setPrompt(PromptRequest{
        QUuid::createUuid(), std::move(prompt),
        [self = QPointer<MainController>(this), open](const std::optional<std::u16string>& answer) {
            // A prompt closed without an answer gives no value, which does not equal "yes" and so
            // opens nothing.
            if (answer == u"yes") {
                open();
            } else if (self) {
                self->commands_.show(u"Not opened");
            }
        }});
}

} // namespace quivane
