#include "OrgApp/Capture/CaptureView.h"

#include <algorithm>
#include <set>

#include <QTimer>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using Target = CaptureTemplate::Target;

std::u16string lastComponent(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

bool isDateTree(const CaptureTemplate& capture) {
    return std::holds_alternative<Target::DateTree>(capture.target.value);
}

CaptureContext emptyContext(Instant now) {
    return CaptureContext(now, CalendarContext::systemZone(), u"", u"", u"", u"", u"", u"", u"", {}, {}, -77);
}

} // namespace

CaptureView::CaptureView(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), context_(emptyContext(currentTime())) {}

Instant CaptureView::currentTime() const {
    return environment_.now
               ? environment_.now()
               : std::chrono::time_point_cast<Instant::duration>(std::chrono::system_clock::now());
}

std::u16string CaptureView::target(const CaptureTemplate& capture) {
    if (capture.options.denote) return u"a new Denote note";
    const auto joined = [](std::u16string first, const std::vector<std::u16string>& rest) {
        for (const std::u16string& piece : rest)
            first += u" / " + piece;
        return first;
    };
    return std::visit(
        [&](const auto& target) -> std::u16string {
            using T = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<T, Target::File> || std::is_same_v<T, Target::Heading>) {
                return lastComponent(target.file);
            } else if constexpr (std::is_same_v<T, Target::Headline>) {
                return lastComponent(target.file) + u" / " + target.headline;
            } else if constexpr (std::is_same_v<T, Target::Regexp>) {
                return lastComponent(target.file) + u" / " + target.regexp;
            } else if constexpr (std::is_same_v<T, Target::Outline>) {
                return joined(lastComponent(target.file), target.path);
            } else if constexpr (std::is_same_v<T, Target::DateTree>) {
                return joined(lastComponent(target.file), target.path) + u" / date tree";
            } else if constexpr (std::is_same_v<T, Target::Id>) {
                return u"ID " + target.id;
            } else {
                return u"clocked entry";
            }
        },
        capture.target.value);
}

Capture::Question CaptureView::treeQuestion() {
    return Capture::Question{u"Date for tree entry", u"", {}, Capture::Question::Kind::date(false, false)};
}

CaptureView::State CaptureView::state() const {
    if (template_ && editing_) return State::editor;
    if (template_ && !questions_.empty()) return State::questions;
    return State::list;
}

std::vector<CaptureMenuItem> CaptureView::menu() const {
    return CaptureTemplates::menu(templates_, groups_, keys_);
}

void CaptureView::setAnswer(std::size_t index, std::u16string answer) {
    if (index < answers_.size()) answers_[index] = std::move(answer);
}

std::optional<std::u16string> CaptureView::firstRoot() const {
    if (!environment_.workspace) return std::nullopt;
    return SessionCapture::firstRoot(*environment_.workspace);
}

void CaptureView::opened() {
    reset();
    takeRequest();
}

void CaptureView::reset() {
    const CaptureTemplates::Loaded loaded = CaptureTemplates::load(CaptureTemplates::userFile());
    templates_ = loaded.templates;
    groups_ = loaded.groups;
    problem_ = loaded.problems.empty() ? std::nullopt : std::optional(loaded.problems.front());
    template_.reset();
    treeDate_.reset();
    day_.reset();
    editing_ = false;
    keys_.clear();

    DocumentSession* session = environment_.session;
    std::u16string initial;
    std::u16string file;
    if (session) {
        if (const std::optional<std::u16string> path = session->path()) {
            file = *path;
            const TextRange selection =
                environment_.commands ? environment_.commands->selection() : TextRange{};
            if (environment_.commands && environment_.commands->editor() && !selection.empty()) {
                const std::u16string text = session->text(*path).value_or(u"");
                const auto start =
                    static_cast<std::size_t>(std::clamp<std::int64_t>(selection.start, 0, text.size()));
                const auto end =
                    static_cast<std::size_t>(std::clamp<std::int64_t>(selection.end, 0, text.size()));
                initial = text.substr(start, end - start);
            }
        }
    }
    std::u16string clockHeading;
    std::u16string clockLink;
    if (environment_.clock && environment_.clock->running()) {
        const ClockModel::Running& running = *environment_.clock->running();
        clockHeading = running.heading;
        clockLink = u"[[file:" + OrgPaths::abbreviatingWithTilde(running.path, OrgPaths::home()) + u"::*" +
                    running.heading + u"][" + running.heading + u"]]";
    }
    std::vector<std::u16string> allTags;
    if (environment_.workspace) {
        try {
            allTags = environment_.workspace->index().tags();
        } catch (const std::exception&) {
            allTags.clear();
        }
    }
    std::int64_t tagsColumn = -77;
    if (environment_.settings) tagsColumn = environment_.settings->integer("tagsColumn").value_or(-77);
    CaptureContext context(currentTime(), CalendarContext::systemZone(), initial,
                           session ? SessionCapture::captureAnnotation(*session) : u"",
                           environment_.clipboard ? environment_.clipboard() : u"", file,
                           SessionCapture::userName(), clockHeading, clockLink, {}, std::move(allTags),
                           tagsColumn);
    SessionCapture::readsTemplateFiles(context, UserConfig::directory());
    context_ = std::move(context);
    Q_EMIT changed();
}

void CaptureView::takeRequest() {
    AppCommands* commands = environment_.commands;
    if (!commands || !commands->captureRequest()) return;
    const AppCommands::CaptureRequest request = *commands->captureRequest();
    commands->setCaptureRequest(std::nullopt);
    day_ = request.day;
    const auto property = [&](const char16_t* name) {
        const auto found = request.properties.find(name);
        return found == request.properties.end() ? std::u16string() : found->second;
    };
    // What the request brings replaces the focused editor's selection.
    context_.initial = property(u"initial");
    context_.annotation = property(u"annotation");
    context_.linkProperties = request.properties;
    if (request.templateKey) {
        const auto found = std::find_if(templates_.begin(), templates_.end(), [&](const CaptureTemplate& t) {
            return t.key == *request.templateKey;
        });
        if (found != templates_.end()) {
            choose(*found);
            return;
        }
        problem_ = u"No capture template \"" + *request.templateKey + u"\"";
    }
    Q_EMIT changed();
}

void CaptureView::choose(const CaptureTemplate& capture) {
    template_ = capture;
    keys_.clear();
    context_.fileTags.clear();
    const std::u16string file = SessionCapture::targetFile(capture);
    if (!file.empty() && environment_.session) {
        const std::u16string path = SessionCapture::resolve(file, firstRoot());
        // The session keeps what it read of a closed file, so the capture
        // that follows finds it parsed.
        if (const std::optional<DocumentState> document = environment_.session->copy(path)) {
            const DocumentModel& model = document->model();
            std::set<std::u16string> seen;
            for (const HeadingInfo& heading : model.headings) {
                for (const std::u16string_view tag : heading.localTags) {
                    if (seen.emplace(tag).second) context_.fileTags.emplace_back(tag);
                }
            }
        }
    }
    denote_.reset();
    denoteFile_.reset();
    if (capture.options.denote && environment_.workspace && environment_.settings) {
        std::vector<std::u16string> paths;
        for (const FileEntry& entry : environment_.workspace->files())
            paths.push_back(utf8ToUtf16(entry.path));
        denote_.emplace(SessionCapture::roots(*environment_.workspace), paths, *environment_.settings);
    }
    questions_.clear();
    if (denote_) questions_ = denote_->questions;
    if (isDateTree(capture) && capture.options.timePrompt && !day_) questions_.push_back(treeQuestion());
    for (Capture::Question& question : Capture::questions(capture.templateText, context_)) {
        questions_.push_back(std::move(question));
    }
    answers_.assign(questions_.size(), u"");
    if (questions_.empty()) {
        expand();
        return;
    }
    Q_EMIT changed();
}

void CaptureView::expand() {
    if (!template_) return;
    std::vector<std::u16string> answers = answers_;
    if (denote_) {
        const std::size_t n = std::min(denote_->questions.size(), answers.size());
        denoteAnswers_.assign(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(n));
        answers.erase(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const Instant now = currentTime();
    if (isDateTree(*template_) && template_->options.timePrompt && !day_ && !answers.empty()) {
        treeDate_ = Capture::treeDate(answers.front(), now, CalendarContext::systemZone());
        answers.erase(answers.begin());
    }
    filledAt_ = now;
    context_.now = captureDate(now);
    const Capture::Result<Capture::Filled> filled = Capture::fill(template_->templateText, context_, answers);
    if (const auto* failure = std::get_if<Capture::Failure>(&filled)) {
        problem_ = failure->message();
        template_.reset();
        Q_EMIT changed();
        return;
    }
    Capture::Filled result = std::get<Capture::Filled>(filled);
    if (day_) result = Capture::scheduling(result.text, result.cursor, *day_);
    text_ = result.text;
    cursor_ = result.cursor;
    if (template_->options.immediateFinish) {
        finish(false);
        return;
    }
    editing_ = true;
    Q_EMIT changed();
    Q_EMIT focusEditor();
}

Instant CaptureView::captureDate(Instant now) const {
    if (treeDate_) return *treeDate_;
    if (day_) {
        const CalendarContext calendar = CalendarContext::systemZone();
        try {
            const Days::Date date = Days::date(*day_);
            const DateComponents time = calendar.components(now);
            if (const std::optional<Instant> moment =
                    calendar.instant(date.year, date.month, date.day, time.hour, time.minute)) {
                return *moment + std::chrono::seconds(time.second);
            }
        } catch (const Days::RangeError&) {
            return now;
        }
    }
    return now;
}

void CaptureView::fail(std::u16string message) {
    problem_ = std::move(message);
    if (template_ && template_->options.immediateFinish) editing_ = true;
    Q_EMIT changed();
}

void CaptureView::finish(bool refile) {
    if (!template_ || !environment_.session) return;
    const Instant now = currentTime();
    const CaptureTemplate capture = *template_;
    if (denote_) {
        if (!denoteFile_) {
            try {
                denoteFile_ = denote_->create(denoteAnswers_, now);
            } catch (const std::exception& error) {
                fail(u"Can't make the note: " + utf8ToUtf16(error.what()));
                return;
            }
            if (QPointer<WorkspaceModel> workspace = environment_.workspace) {
                QTimer::singleShot(0, workspace, [workspace] {
                    if (workspace) workspace->refresh();
                });
            }
        }
        fileInto(capture, denoteFile_, refile, false);
        return;
    }
    if (!environment_.workspace || !environment_.clock) return;
    std::variant<SessionCapture::Resolved, CaptureError> resolved = SessionCapture::resolved(
        capture, *environment_.workspace, *environment_.session, *environment_.clock);
    if (const auto* failure = std::get_if<CaptureError>(&resolved)) {
        fail(failure->message);
        return;
    }
    const SessionCapture::Resolved& target = std::get<SessionCapture::Resolved>(resolved);
    fileInto(target.capture, target.file, refile, false);
}

void CaptureView::fileInto(const CaptureTemplate& capture, std::optional<std::u16string> file, bool refile,
                           bool confirmed) {
    const Instant now = currentTime();
    SessionCapture::Filing filing{firstRoot(), file, captureDate(now), {}, confirmed};
    if (environment_.workspace) filing.roots = SessionCapture::roots(*environment_.workspace);
    const std::variant<SessionCapture::Placed, CaptureError> placed =
        SessionCapture::capture(*environment_.session, text_, capture, filing);
    if (const auto* failure = std::get_if<CaptureError>(&placed)) {
        if (failure->needsConfirmation && environment_.confirm) {
            QPointer<CaptureView> self(this);
            const std::optional<CaptureTemplate> asked = template_;
            environment_.confirm(failure->message, [self, capture, file, refile, asked](bool yes) {
                // The answer counts only while the same entry waits.
                if (!self || self->template_ != asked) return;
                if (yes) {
                    self->fileInto(capture, file, refile, true);
                }
            });
            return;
        }
        fail(failure->message);
        return;
    }
    filed(std::get<SessionCapture::Placed>(placed), refile);
}

void CaptureView::filed(const SessionCapture::Placed& placed, bool refile) {
    const CaptureTemplate capture = *template_;
    QPointer<AppCommands> commands = environment_.commands;
    if (commands) commands->show(u"Captured to " + target(capture));
    std::vector<std::u16string> paths;
    if (environment_.workspace) {
        for (const FileEntry& entry : environment_.workspace->files()) {
            if (entry.kind == FileKind::org) paths.push_back(utf8ToUtf16(entry.path));
        }
    }
    // The task outlives the window: it holds the long-lived models and what
    // it files, nothing of this view.
    QPointer<ClockModel> clock = environment_.clock;
    QPointer<DocumentSession> session = environment_.session;
    QPointer<WorkspaceModel> workspace = environment_.workspace;
    SettingsStore* settings = environment_.settings;
    const Instant opened = filledAt_.value_or(currentTime());
    const std::function<Instant()> nowFunction = environment_.now;
    const auto clockNow = [nowFunction] {
        return nowFunction
                   ? nowFunction()
                   : std::chrono::time_point_cast<Instant::duration>(std::chrono::system_clock::now());
    };
    const CaptureTemplate::Options options = capture.options;
    if (clock) {
        QTimer::singleShot(0, clock, [=] {
            if (!clock || !session) return;
            const ClockModel::Ask ask = [commands](Prompt prompt, ClockModel::Reply reply) {
                if (commands) {
                    commands->askClock(std::move(prompt), std::move(reply));
                } else {
                    reply(std::nullopt);
                }
            };
            clock->captured(ClockModel::Location{placed.path, placed.offset}, options, *session, paths, ask,
                            opened, clockNow, [=](ClockModel::Outcome outcome) {
                                if (!commands) return;
                                for (const std::u16string& message : outcome.messages)
                                    commands->show(message);
                                if (refile) {
                                    if (session && workspace && settings) {
                                        CaptureView::refile(placed, *session, *workspace, *commands,
                                                            *settings, clockNow());
                                    }
                                } else if (outcome.jump) {
                                    commands->jump(outcome.jump->path, outcome.jump->offset);
                                } else if (options.jumpToCaptured) {
                                    commands->jump(placed.path, placed.offset);
                                }
                            });
        });
    }
    if (refile && environment_.openWindow) environment_.openWindow(u"main");
    reset();
    if (environment_.dismiss) environment_.dismiss();
}

void CaptureView::refile(const SessionCapture::Placed& entry, DocumentSession& session,
                         WorkspaceModel& workspace, AppCommands& commands, const SettingsStore& settings,
                         Instant now) {
    const std::optional<DocumentState> document = session.copy(entry.path);
    const std::vector<RefileTarget> targets =
        workspace.refileTargets(entry.path, document, OrgPreferences::refileSettings(settings));
    Prompt prompt;
    prompt.key = u"refile";
    prompt.message = u"Refile to:";
    for (const RefileTarget& target : targets)
        prompt.choices.push_back(target.label.str());
    prompt.requireMatch = true;
    QPointer<DocumentSession> sessionPointer(&session);
    QPointer<AppCommands> commandsPointer(&commands);
    commands.ask(
        prompt, [targets, entry, sessionPointer, commandsPointer, now](std::optional<std::u16string> answer) {
            if (!answer || !sessionPointer || !commandsPointer) return;
            const auto found = std::find_if(targets.begin(), targets.end(),
                                            [&](const RefileTarget& t) { return t.label.view() == *answer; });
            if (found == targets.end()) return;
            if (std::optional<std::u16string> message = sessionPointer->refile(
                    *found, DocumentSession::Location{entry.path, entry.offset}, false, now)) {
                commandsPointer->show(*message);
            }
        });
}

void CaptureView::cancel() {
    reset();
    if (environment_.dismiss) environment_.dismiss();
}

bool CaptureView::keyPressed(const std::u16string& characters, bool deleteKey) {
    if (template_) return false;
    if (deleteKey) {
        if (keys_.empty()) return false;
        const std::vector<std::int64_t> bounds = graphemeBoundaries(keys_);
        keys_.resize(static_cast<std::size_t>(bounds.size() >= 2 ? bounds[bounds.size() - 2] : 0));
        Q_EMIT changed();
        return true;
    }
    const std::u16string typed = keys_ + characters;
    for (const CaptureTemplate& capture : templates_) {
        if (capture.key == typed) {
            choose(capture);
            return true;
        }
    }
    if (characters.empty()) return false;
    for (const CaptureTemplate& capture : templates_) {
        if (capture.key.starts_with(typed)) {
            keys_ = typed;
            Q_EMIT changed();
            return true;
        }
    }
    return false;
}

void CaptureView::openGroup(const CaptureGroup& group) {
    keys_ = group.key;
    Q_EMIT changed();
}

} // namespace quivane
