/*
 * Joins the capture code to the program's models in two ways. One builds a window whose view gets
 * what it needs through an environment: the models, plus functions for the clipboard, the time and
 * opening the main window. The other files text with no window, looking again on timers until the
 * app is ready and then answering through the reply callback. Both take the document session from
 * the app's session adapter.
 */
#include "Quivane/Capture/CaptureScene.h"

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTimer>

#include "OrgApp/Capture/CaptureTemplates.h"
#include "OrgApp/Capture/CaptureView.h"
#include "OrgApp/Capture/SessionCapture.h"
#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "Quivane/Capture/CaptureWindow.h"
#include "Quivane/Shared/AppServices.h"
#include "Quivane/Shared/SessionAdapter.h"

namespace quivane::CaptureScene {

namespace {

Instant now() {
    return std::chrono::time_point_cast<Instant::duration>(std::chrono::system_clock::now());
}

std::u16string clipboardText() {
    return QApplication::clipboard() ? QApplication::clipboard()->text().toStdU16String() : std::u16string();
}

// The cast is unchecked, so app.session() must really be a SessionAdapter.
DocumentSession& documentSession(AppServices& app) {
    return static_cast<SessionAdapter&>(app.session()).session();
}

} // namespace

CaptureWindow* make(AppServices& app) {
    WorkspaceModel* workspace = app.workspace();
    if (!workspace) return nullptr;
    CaptureView::Environment environment;
    environment.workspace = workspace;
    environment.session = &documentSession(app);
    environment.commands = &app.commands();
    environment.clock = &app.clock();
    environment.settings = &app.settings();
    // Passed as functions, so the clipboard and the time are read when the view asks, not when the
    // window is made.
    environment.clipboard = clipboardText;
    environment.now = now;
    environment.openWindow = [&app](const std::u16string& scene) {
        if (scene == u"main") app.openWindow(u"main");
    };
    return new CaptureWindow(std::move(environment));
}

void captureText(AppServices& app, std::u16string text, std::optional<std::u16string> templateKey,
                 std::function<void(int status, std::u16string message)> reply) {
    // The models are ready once the main window has been shown: look again
    // every tenth of a second, fifty times at most.
    auto attempts = std::make_shared<int>(0);
    auto step = std::make_shared<std::function<void()>>();
    // The step runs from timers and holds the app by reference, so it looks at this pointer before
    // it touches the app.
    QPointer<QObject> alive(&app);
    *step = [alive, &app, text = std::move(text), templateKey = std::move(templateKey),
             reply = std::move(reply), attempts, weak = std::weak_ptr<std::function<void()>>(step)]() {
        if (!alive) return;
        if (!app.isReady() || !app.workspace()) {
            // The first look comes at once, and each of the first 50 failed ones sets a 100 ms
            // timer; the 51st, about five seconds in, gives up.
            if (++*attempts > 50) {
                reply(1, u"quivane isn't ready");
                return;
            }
            // The step keeps only a weak pointer to itself: with a strong one the function would
            // own itself and never be freed.
            if (std::shared_ptr<std::function<void()>> again = weak.lock()) {
                QTimer::singleShot(100, alive, [again] { (*again)(); });
            }
            return;
        }
        const std::vector<CaptureTemplate> templates =
            CaptureTemplates::load(CaptureTemplates::userFile()).templates;
        const std::variant<CaptureTemplate, CaptureError> result =
            SessionCapture::capture(documentSession(app), text, templateKey, templates, *app.workspace(),
                                    app.clock(), clipboardText(), SessionCapture::userName(), now());
        if (const auto* failure = std::get_if<CaptureError>(&result)) {
            reply(1, failure->message);
            return;
        }
        const std::u16string message =
            u"Captured to " + CaptureView::target(std::get<CaptureTemplate>(result));
        app.commands().show(message);
        reply(0, message);
    };
    // The step holds itself through the timers it sets, and lets go after the last.
    QTimer::singleShot(0, &app, [step] { (*step)(); });
}

} // namespace quivane::CaptureScene
