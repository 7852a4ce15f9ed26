/*
 * Publishes the projects listed in the user's configuration: all of them, the one holding the
 * current file, that file alone, or one picked by name. The main thread gathers settings, author,
 * code style and open texts into a shared PublishingRun, which a pool thread then executes. The
 * run reports by one sentence, a summary or an error, queued back to the main thread. Once a run
 * has started, nothing on the main thread may change it, so the project choice and the open texts
 * are settled before the start.
 */
#include "Quivane/Window/MainController.h"

#include <pwd.h>
#include <unistd.h>

#include <exception>
#include <map>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include "OrgApp/Publish/Publish.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Utf.h"
#ifdef QUIVANE_CODE_HIGHLIGHT
#include "OrgHighlight/TreeSitterHighlighter.h"
#endif
#include "OrgPresentation/Theme/HTMLCodeStyles.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Shared/WindowSettings.h"

namespace quivane {

namespace {

// The first field of the user database's GECOS entry, the full name by
// convention; empty when there is none.
std::u16string fullUserName() {
    // `entry` only points into this buffer, so it has to live until the name has been copied into
    // `gecos`.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `result` null, so
    // both are tested, and before `pw_gecos` is read.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result ||
        !result->pw_gecos) {
        return {};
    }
    const std::string gecos(result->pw_gecos);
    // "A B,12,34" gives "A B"; without a comma `find` returns npos and `substr` keeps the whole
    // text.
    return utf8ToUtf16(gecos.substr(0, gecos.find(',')));
}

// Runs ride a worker, so they have a highlighter of their own; a build
// without the tree-sitter sources publishes code uncoloured.
std::shared_ptr<CodeHighlighter> publishingHighlighter() {
#ifdef QUIVANE_CODE_HIGHLIGHT
    // Made on the first call and shared by every later run.
    static const std::shared_ptr<CodeHighlighter> highlighter = std::make_shared<TreeSitterHighlighter>();
    return highlighter;
#else
    return nullptr;
#endif
}

// What a run needs, all taken on the main thread: the worker then touches
// no window, session or settings state.
struct PublishingRun {
    std::vector<PublishProject> projects;
    std::vector<PublishProject> all;
    // Set only when a single file is published; empty means the whole of the chosen projects.
    std::optional<std::u16string> only;
    std::map<std::u16string, std::u16string> openTexts; // unsaved edits are published
    OrgSettings settings;
    std::optional<HTMLCodeStyle> codeStyle;
    std::u16string author;
    std::u16string language;
    Publish::ODTPreferences odt;

    std::u16string operator()() const {
        // Both lambdas use `this`, so the run must outlive the call; the worker's shared pointer
        // sees to that. An open text is found only under the exact path, and other paths are read
        // from disk.
        const Publish::Reader read = [this](const std::u16string& path) -> std::optional<std::u16string> {
            if (const auto open = openTexts.find(path); open != openTexts.end()) return open->second;
            return SetupFile::readFile(path);
        };
        const Publish::Exporter exporter = [this](const std::u16string& function, const std::u16string& text,
                                                  const std::u16string& path, bool bodyOnly) {
            return Publish::exportDocument(function, text, path, bodyOnly, settings, codeStyle, author,
                                           language);
        };
        try {
            return Publish::summary(Publish::publish(projects, all, false, only, author, read, exporter, odt));
        } catch (const std::exception& error) {
            return utf8ToUtf16(error.what());
        }
    }
};

} // namespace

void MainController::publish(const std::u16string& id) {
    // A configuration that can't be read counts as empty text.
    const std::u16string config = SetupFile::readFile(UserConfig::configFile().u16string()).value_or(u"");
    std::optional<std::u16string> root;
    if (workspace_) {
        // With several workspace roots, only the first is handed to the project reader.
        if (const std::vector<std::string> roots = workspace_->rootPaths(); !roots.empty()) {
            root = utf8ToUtf16(roots.front());
        }
    }
    Publish::Projects read = Publish::projects(config, root);
    // A problem doesn't stop the command: the first one is shown, and the projects that could be
    // read still run.
    if (!read.problems.empty()) {
        commands_.show(read.problems.front());
    }
    if (read.projects.empty()) {
        commands_.show(u"No [[publish]] projects in config.toml");
        return;
    }

    auto run = std::make_shared<PublishingRun>();
    run->all = read.projects;
    run->openTexts = document().openTexts();
    run->settings = OrgPreferences::orgSettings(settings_);
    run->language = OrgPreferences::exportLanguage(settings_);
    run->codeStyle = makeHTMLCodeStyle(publishingHighlighter(), WindowSettings::theme(settings_));
    run->author = fullUserName();
    // Built from two fields of the run, so it must come after both are set.
    run->odt = Publish::ODTPreferences{run->settings, run->language};
    const auto start = [commands = QPointer<AppCommands>(&commands_)](std::shared_ptr<PublishingRun> run) {
        // The run reads and writes many files: it goes to a worker, and its
        // sentence comes back to the main thread.
        QThreadPool::globalInstance()->start([commands, run] {
            const std::u16string message = (*run)();
            // Posted to the application object, which belongs to the main thread, so delivery
            // doesn't depend on this window; `commands` is checked on arrival.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [commands, message] {
                    if (commands) commands->show(message);
                },
                Qt::QueuedConnection);
        });
    };

    const std::optional<std::u16string> path = session_.path();
    std::vector<PublishProject> holding;
    if (path) {
        holding = Publish::projectsContaining(*path, read.projects);
    }
    if (id == u"app.publish.all") {
        run->projects = read.projects;
        start(run);
    } else if (id == u"app.publish.current-file" || id == u"app.publish.current-project") {
        if (holding.empty()) {
            commands_.show(u"File is not part of any known project");
            return;
        }
        // When several projects hold the file, the first in the list is taken.
        run->projects = {holding.front()};
        if (id == u"app.publish.current-file") {
            run->only = path;
        }
        start(run);
    } else {
        Prompt prompt;
        prompt.key = u"project";
        prompt.message = u"Publish project:";
        for (const PublishProject& project : read.projects) {
            prompt.choices.push_back(project.name);
        }
        prompt.requireMatch = true;
        commands_.setPrompt(PromptRequest{
            QUuid::createUuid(), std::move(prompt),
            [self = QPointer<MainController>(this), run, start](const std::optional<std::u16string>& answer) {
                if (!self || !answer) return;
                // The user may have typed while the prompt was up, so the texts taken at the start
                // are replaced by the present ones.
                run->openTexts = self->document().openTexts();
                // Names are compared in configuration order, so of two projects with the same name
                // the first is published.
                for (const PublishProject& project : run->all) {
                    if (project.name == *answer) {
                        run->projects = {project};
                        start(run);
                        return;
                    }
                }
            }});
    }
}

} // namespace quivane
