#include "Quivane/Agenda/AgendaScene.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Support/Scheduler.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "Quivane/Agenda/AgendaActions.h"
#include "Quivane/Agenda/AgendaTexts.h"
#include "Quivane/Agenda/AgendaWindow.h"
#include "Quivane/Agenda/EventSheet.h"
#include "Quivane/Shared/AppServices.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Shared/WindowSettings.h"

namespace quivane::AgendaScene {

void jumpToLine(AppServices& app, AgendaView& view, const std::u16string& lineID, bool focus) {
    const std::optional<AgendaView::Line> line = view.line(lineID);
    if (!line || !line->row.item || !line->row.item->path) {
        view.setMessage(u"No entry selected");
        return;
    }
    const AgendaItem& item = *line->row.item;
    const std::int64_t offset = item.markerOffset.value_or(item.headingOffset.value_or(0));
    if (focus) app.openWindow(u"main");
    app.commands().jump(std::u16string(*item.path), offset);
}

std::optional<std::filesystem::path> eventFile(const CalendarEvents& store, const AgendaEvent& event,
                                               const std::u16string& identifier) {
    if (event.isReminder) return std::nullopt;
    return store.itemFile(event.calendarID, identifier);
}

AgendaWindow* make(AppServices& app) {
    WorkspaceModel* workspace = app.workspace();
    if (!workspace) return nullptr;
    // The window reads through the program's cache of sources, which the
    // reminders, the widgets and the sidebar fill as they refresh: opened
    // from outside over thousands of files, it reads again only the files
    // that changed since, instead of every file beside a second copy of
    // their sources.
    auto view = std::make_unique<AgendaView>(*workspace, app.session(), app.commands(), app.settings(),
                                             std::make_shared<ThreadExecutor>(), AgendaView::Clock::system(),
                                             nullptr, app.agendaSources());
    AgendaView* v = view.get();
    // The program's one set of hidden folders; hiding or showing one refreshes the window.
    HiddenFolders& hidden = app.hiddenFolders();
    v->hiddenFolders = [&hidden] { return hidden.all(); };
    for (auto signal : {&HiddenFolders::manualChanged, &HiddenFolders::focusChanged}) {
        QObject::connect(&hidden, signal, v, [v] {
            v->inputsChanged();
            Q_EMIT v->textsChanged();
        });
    }
    v->folders = &hidden;
    v->jump = [&app, v](const std::u16string& lineID, bool focus) { jumpToLine(app, *v, lineID, focus); };
    auto* actions =
        new AgendaActions(*v, static_cast<SessionAdapter&>(app.session()).session(), &app.clock(), v);
    actions->openWindow = [&app](const std::string& id) {
        if (id == "main") app.openWindow(u"main");
    };
    v->showEvent = [v](const AgendaEvent& event, const std::u16string& identifier) {
        if (const std::optional<std::filesystem::path> file =
                eventFile(*CalendarAccess::events(), event, identifier)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file->string())));
        } else {
            v->setMessage(event.isReminder ? u"Reminders aren't kept on this system."
                                           : u"The event is no longer in Calendar.");
        }
    };
    // The reminder line under the list, kept current as the schedule and the
    // notification service change.
    v->reminderStatus = [&app] {
        const std::shared_ptr<ReminderScheduler>& scheduler = app.reminderScheduler();
        return AgendaTexts::reminderStatus(WindowSettings::boolean(app.settings(), "reminders"),
                                           scheduler && scheduler->isAuthorized(),
                                           scheduler ? scheduler->scheduledThrough() : std::nullopt,
                                           CalendarContext::systemZone(), AgendaTexts::locale());
    };
    if (const std::shared_ptr<ReminderScheduler>& scheduler = app.reminderScheduler()) {
        QObject::connect(scheduler.get(), &ReminderScheduler::scheduledThroughChanged, v, &AgendaView::textsChanged);
        QObject::connect(scheduler.get(), &ReminderScheduler::isAuthorizedChanged, v, &AgendaView::textsChanged);
    }
    auto* window = new AgendaWindow(std::move(view));
    // After the key that asked: closing or quitting ends what handles it.
    actions->close = [window] { QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection); };
    actions->quit = [&app] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&app] { app.quit(); }, Qt::QueuedConnection);
    };
    // "Add to Calendar…" and "Edit Event…" open the event sheet over the window.
    window->eventSheet = [window](const AgendaView::EventRequest& request,
                                  std::function<void(std::optional<std::u16string>)> done) -> QDialog* {
        return new EventSheet(request, CalendarAccess::events(), std::move(done), window);
    };
    // Every window draws with the configured theme, pushed again when it changes.
    const auto theme = [&app, window] {
        window->themeHost().setTheme(app.commands().editorSettings().theme);
    };
    theme();
    QObject::connect(&app.commands(), &AppCommands::editorSettingsChanged, window, theme);
    return window;
}

} // namespace quivane::AgendaScene
