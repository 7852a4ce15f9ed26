// The main window's clock: the "app.clock." commands run on the program's
// clock model, the session's text-change hook clocks out a heading turned
// done, the agenda files are followed for clocks started or stopped in other
// programs (at start, after an Org file is saved, when a file changes on
// disk; the files on disk are read on the session's worker, and a save looks
// at no file but the saved one), and every minute an idle running clock is
// asked about.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Clock/ClockText.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"

Q_LOGGING_CATEGORY(clockLog, "quivane.window.clock", QtInfoMsg)

namespace quivane {

namespace {

Instant currentTime() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

constexpr std::u16string_view historyPrefix = u"app.clock.history.";

// A clock outcome in the window: the jump it asks for, then its last
// non-empty message.
void showOutcome(AppCommands& commands, const ClockModel::Outcome& outcome) {
    if (outcome.jump) commands.jump(outcome.jump->path, outcome.jump->offset);
    for (auto it = outcome.messages.rbegin(); it != outcome.messages.rend(); ++it) {
        if (!it->empty()) {
            commands.show(*it);
            break;
        }
    }
}

} // namespace

void MainController::setClock(ClockModel* clock) {
    clock_ = clock;
    if (!clock_) return;
    QPointer<MainController> self(this);
    document().textChanged = [self](const std::u16string& path) {
        if (!self || !self->clock_) return;
        if (auto message = self->clock_->textChanged(path, self->document(), currentTime())) {
            self->commands_.show(*message);
        }
    };
    // A clocked entry refiled or archived to another file takes its clock along.
    document().entryMoved = [self](const std::u16string& from, const std::u16string& to) {
        if (self && self->clock_) self->clock_->entryMoved(from, to, self->document());
    };
    // An Org file leaving the unsaved set was just saved.
    connect(&document(), &DocumentSession::dirtyPathsChanged, this, [this] {
        const std::set<std::u16string>& dirty = document().dirtyPaths();
        std::vector<std::u16string> saved;
        for (const std::u16string& path : clockDirty_) {
            if (!dirty.contains(path) && DocumentSession::isOrgPath(path)) saved.push_back(path);
        }
        clockDirty_ = dirty;
        if (!saved.empty()) clockSaved(saved);
    });
    if (workspace_) {
        connect(workspace_, &WorkspaceModel::changedFileChanged, this, [this] {
            if (const auto& changed = workspace_->changedFile()) clockFileChanged(utf8ToUtf16(changed->path));
        });
    }
    auto* timer = new QTimer(this);
    timer->setInterval(60 * 1000);
    connect(timer, &QTimer::timeout, this, [this] { checkIdleClock(); });
    timer->start();
    clockTimer_ = timer;
}

std::vector<std::u16string> MainController::workspaceOrgPaths() const {
    std::vector<std::u16string> paths;
    if (!workspace_) return paths;
    for (const FileEntry& file : workspace_->files()) {
        if (file.kind == FileKind::org) paths.push_back(utf8ToUtf16(file.path));
    }
    return paths;
}

void MainController::clockStartUp() {
    if (!clock_) return;
    if (!workspace_ || workspace_->files().empty()) {
        clock_->remindAtEffort(document(), currentTime());
        return;
    }
    // Every agenda file is looked at for a clock started or stopped while
    // the program was away: they are read and listed on a worker, open ones
    // too (one closed meanwhile is then still listed), and the result is
    // taken in here, where the open documents' own texts are read.
    // The open documents' texts are first read for their clock lines on a
    // worker too, so that the sync reads only what changed since.
    const std::vector<std::u16string> paths = agendaFilePaths();
    auto listed = std::make_shared<ClockModel::ListedClocks>();
    auto primed = std::make_shared<ClockModel::Primed>();
    QPointer<MainController> self(this);
    const auto list = [self, listed, paths] {
        if (!self || !self->clock_) return;
        self->document().executor()->run(
            [listed, files = self->document().sharedFileSystem(), paths, calendar = self->clock_->calendar()] {
                *listed = ClockModel::listClosed(*files, paths, calendar);
            },
            [self, listed, paths] {
                if (!self || !self->clock_) return;
                if (auto message = self->clock_->sync(self->document(), paths, *listed))
                    self->commands_.show(*message);
                self->clock_->remindAtEffort(self->document(), currentTime());
            });
    };
    document().executor()->run(
        [primed, documents = clock_->toPrime(document())] { *primed = ClockModel::prime(documents); },
        [self, primed, list] {
            if (!self || !self->clock_) return;
            self->clock_->adopt(std::move(*primed));
            list();
        });
}

void MainController::clockSaved(const std::vector<std::u16string>& saved) {
    if (!clock_ || !workspace_ || workspace_->files().empty()) return;
    // Our own save changed no file but the saved ones, and an open one's text
    // is in memory: no other file is read. One no longer open is looked at
    // as a change on disk, off the main thread.
    std::vector<std::u16string> open;
    for (const std::u16string& path : saved) {
        if (ClockText::withOpen(path, document(), [](const DocumentState&) {})) {
            open.push_back(path);
        } else {
            clockFileChanged(path);
        }
    }
    if (open.empty()) return;
    if (auto message = clock_->sync(document(), open, ClockModel::ListedClocks{})) commands_.show(*message);
}

void MainController::clockFileChanged(std::u16string path) {
    clockChanged_.insert(std::move(path));
    if (std::exchange(clockLooking_, true)) return;
    // A batch announces its paths one after another within one turn: they
    // are looked at together once it has.
    QPointer<MainController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->syncChangedClockFiles();
        },
        Qt::QueuedConnection);
}

void MainController::syncChangedClockFiles() {
    const std::set<std::u16string> changed = std::exchange(clockChanged_, {});
    std::vector<std::u16string> paths;
    if (clock_ && workspace_ && !workspace_->files().empty()) {
        if (const auto& running = clock_->running()) {
            // Only the running clock's line can have been closed elsewhere:
            // its file alone is read, and only when it is among the changed.
            if (std::any_of(changed.begin(), changed.end(),
                            [&](const std::u16string& p) { return ClockText::samePath(p, running->path); }))
                paths.push_back(running->path);
        } else {
            // A clock started in another program is found in the changed
            // agenda files; the others did not change.
            const std::vector<std::u16string> agenda = agendaFilePaths();
            const std::set<std::u16string> agendaFiles(agenda.begin(), agenda.end());
            for (const std::u16string& path : changed) {
                if (agendaFiles.contains(path)) paths.push_back(path);
            }
        }
    }
    if (paths.empty()) {
        clockLooking_ = false;
        return;
    }
    // The files are read and their clock lines listed on a worker; the
    // open documents' own texts are read here, as every sync reads them.
    auto listed = std::make_shared<ClockModel::ListedClocks>();
    QPointer<MainController> self(this);
    document().executor()->run(
        [listed, files = document().sharedFileSystem(), paths, calendar = clock_->calendar()] {
            *listed = ClockModel::listClosed(*files, paths, calendar);
        },
        [self, listed, paths] {
            if (!self) return;
            self->clockLooking_ = false;
            if (self->clock_) {
                if (auto message = self->clock_->sync(self->document(), paths, *listed))
                    self->commands_.show(*message);
            }
            if (!self->clockChanged_.empty() && !std::exchange(self->clockLooking_, true))
                self->syncChangedClockFiles();
        });
}

void MainController::checkIdleClock() {
    if (!clock_ || !platform_.idleSeconds) return;
    const std::int64_t minutes = OrgPreferences::integer("clockIdleTime", settings_);
    if (minutes <= 0 || !clock_->running() || clock_->isResolving()) return;
    const Instant now = currentTime();
    const std::optional<Instant> since = clock_->idleCheck(platform_.idleSeconds(), minutes, now);
    if (!since) return;
    if (platform_.alert) platform_.alert();
    QPointer<MainController> self(this);
    clock_->resolveIdle(
        document(), *since,
        [self](Prompt prompt, ClockModel::Reply reply) {
            if (self) self->commands_.askClock(std::move(prompt), std::move(reply));
        },
        currentTime,
        [self](ClockModel::Outcome outcome) {
            if (!self) return;
            showOutcome(self->commands_, outcome);
        });
}

bool MainController::clockHandOff(const std::u16string& id) {
    // Without a clock model the ids fall through to "isn't available yet".
    if (!clock_ || !id.starts_with(u"app.clock.") || id == u"app.clock.report") return false;
    QPointer<MainController> self(this);
    const ClockModel::Ask ask = [self](Prompt prompt, ClockModel::Reply reply) {
        if (self) {
            self->commands_.askClock(std::move(prompt), std::move(reply));
        } else {
            reply(std::nullopt);
        }
    };
    const auto shown = [self](ClockModel::Outcome outcome) {
        if (!self) return;
        showOutcome(self->commands_, outcome);
    };
    const auto jumped = [self](ClockModel::Jump jump) {
        if (!self) return;
        if (jump.location) self->commands_.jump(jump.location->path, jump.location->offset);
        if (jump.message) self->commands_.show(*jump.message);
    };
    using Kind = ClockModel::Target::Kind;
    const auto request = [&](ClockModel::Target target) {
        clock_->clockIn(document(), std::move(target), workspaceOrgPaths(), ask, currentTime, shown);
    };
    if (id == u"app.clock.in") {
        request(ClockModel::Target::of(Kind::caret));
    } else if (id == u"app.clock.in-recent") {
        request(ClockModel::Target::of(Kind::select));
    } else if (id == u"app.clock.in-last") {
        request(ClockModel::Target::of(Kind::last));
    } else if (id.starts_with(historyPrefix)) {
        // An optional sign and decimal digits only; anything else, or a
        // place the history doesn't have, does nothing.
        const std::optional<std::int64_t> index = ClockText::integer(std::u16string_view(id).substr(historyPrefix.size()));
        if (!index || *index < 0 || *index >= static_cast<std::int64_t>(clock_->history().size())) {
            qCDebug(clockLog) << "no recent clock for" << QString::fromStdU16String(id);
        } else {
            request(ClockModel::Target::ofTask(clock_->history()[static_cast<std::size_t>(*index)]));
        }
    } else if (id == u"app.clock.out" || id == u"app.clock.cancel") {
        commands_.show(clock_->clockOut(document(), id == u"app.clock.cancel", currentTime()));
    } else if (id == u"app.clock.goto") {
        jumped(clock_->gotoClock(document()));
    } else if (id == u"app.clock.goto-recent") {
        clock_->gotoRecent(document(), ask, jumped);
    } else if (id == u"app.clock.default") {
        commands_.show(clock_->markDefault(document()));
    } else if (id == u"app.clock.resolve") {
        clock_->resolveOpenClocks(document(), workspaceOrgPaths(), ask, currentTime, shown);
    } else {
        return false;
    }
    return true;
}

} // namespace quivane
