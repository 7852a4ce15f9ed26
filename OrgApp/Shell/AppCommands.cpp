#include "OrgApp/Shell/AppCommands.h"

#include <QTimer>

#include "OrgApp/Shell/OrgLinkReaders.h"
#include "OrgApp/Shell/UnsavedChanges.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Support/Utf.h"

#include <QPointer>
#include <QWidget>

namespace quivane {

namespace {

// Stores a value and notifies only when it differs from the held one.
template <typename T, typename Signal>
void assign(AppCommands* hub, T& field, T value, Signal signal) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    Q_EMIT(hub->*signal)();
}

constexpr std::int64_t messageLifetime = 4000;

} // namespace

std::shared_ptr<LinkReaders> LinkReaders::standard() { return std::make_shared<OrgLinkReaders>(); }

AppCommands::AppCommands(std::shared_ptr<ShellClock> clock, std::shared_ptr<LinkReaders> links, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), links_(std::move(links)), store_(std::make_unique<EditorStore>()),
      keymap_(editorSettings_.keymap) {}

AppCommands::~AppCommands() {
    // Editors and their views go before the windows that may still refer to them.
    editor_.reset();
    store_.reset();
}

void AppCommands::setShowingQuickOpen(bool v) { assign(this, showingQuickOpen_, v, &AppCommands::showingQuickOpenChanged); }
void AppCommands::setShowingFolderPicker(bool v) {
    assign(this, showingFolderPicker_, v, &AppCommands::showingFolderPickerChanged);
}
void AppCommands::setShowingWelcome(bool v) {
    assign(this, showingWelcome_, v, &AppCommands::showingWelcomeChanged);
    startWaitingMessage();
}
void AppCommands::setFocusSearch(bool v) { assign(this, focusSearch_, v, &AppCommands::focusSearchChanged); }
void AppCommands::setShowingConflict(bool v) { assign(this, showingConflict_, v, &AppCommands::showingConflictChanged); }
void AppCommands::setShowingPalette(bool v) { assign(this, showingPalette_, v, &AppCommands::showingPaletteChanged); }
void AppCommands::setMainWindowOpen(bool v) { assign(this, mainWindowOpen_, v, &AppCommands::mainWindowOpenChanged); }
void AppCommands::setWhatsNew(std::optional<ReleaseNotes> notes) {
    assign(this, whatsNew_, std::move(notes), &AppCommands::whatsNewChanged);
    startWaitingMessage();
}

void AppCommands::setAgendaRequest(std::optional<AgendaRequest> request) {
    agendaRequest_ = std::move(request);
    Q_EMIT agendaRequestChanged();
}

void AppCommands::setCaptureRequest(std::optional<CaptureRequest> request) {
    captureRequest_ = std::move(request);
    Q_EMIT captureRequestChanged();
}

std::optional<AppCommands::RunRequest> AppCommands::takeRunRequest() {
    if (!runRequest_ || runRequest_->serial <= performedRunSerial_) {
        return std::nullopt;
    }
    performedRunSerial_ = runRequest_->serial;
    return runRequest_;
}

void AppCommands::setEditor(std::shared_ptr<ShellEditor> editor) {
    assign(this, editor_, std::move(editor), &AppCommands::editorChanged);
}

void AppCommands::setEditorSettings(EditorSettings settings) {
    assign(this, editorSettings_, std::move(settings), &AppCommands::editorSettingsChanged);
}

void AppCommands::setPendingKeys(std::optional<std::u16string> keys) {
    assign(this, pendingKeys_, std::move(keys), &AppCommands::pendingKeysChanged);
}

void AppCommands::setEditorState(std::optional<std::u16string> state) {
    assign(this, editorState_, std::move(state), &AppCommands::editorStateChanged);
}

void AppCommands::setKeymap(Keymap keymap) { assign(this, keymap_, std::move(keymap), &AppCommands::keymapChanged); }
void AppCommands::setModal(bool modal) { assign(this, modal_, modal, &AppCommands::modalChanged); }

void AppCommands::setStoredLinks(std::vector<LinkReaders::StoredLink> links) {
    assign(this, storedLinks_, std::move(links), &AppCommands::storedLinksChanged);
}

void AppCommands::setSelection(TextRange range) { assign(this, selection_, range, &AppCommands::selectionChanged); }

void AppCommands::setKeyHints(std::vector<KeyHint> hints) {
    assign(this, keyHints_, std::move(hints), &AppCommands::keyHintsChanged);
}

void AppCommands::setPrompt(std::optional<PromptRequest> request) {
    // A replaced prompt is answered with none, as a cancel, so that whoever
    // waits on it (a clock question, say) ends instead of waiting for good;
    // on the next turn of the event loop, after the new prompt is up.
    std::function<void(std::optional<std::u16string>)> replaced;
    if (request && prompt_ && prompt_->id != request->id && prompt_->reply) {
        replaced = std::move(prompt_->reply);
    }
    prompt_ = std::move(request);
    Q_EMIT promptChanged();
    if (replaced) {
        QTimer::singleShot(0, this, [replaced = std::move(replaced)] { replaced(std::nullopt); });
    }
}

void AppCommands::setMessage(std::optional<std::u16string> text) {
    assign(this, message_, std::move(text), &AppCommands::messageChanged);
}

void AppCommands::setEmacsTask(std::shared_ptr<EmacsTask> task) {
    assign(this, emacsTask_, std::move(task), &AppCommands::emacsTaskChanged);
}

void AppCommands::jump(const std::u16string& path, std::int64_t offset) {
    ++jumpID_;
    jumpRequest_ = JumpRequest{path, offset, jumpID_};
    Q_EMIT jumpRequested();
}

void AppCommands::run(const std::u16string& id) {
    ++runSerial_;
    runRequest_ = RunRequest{id, runSerial_};
    Q_EMIT runRequested();
}

void AppCommands::capture(std::int64_t day) {
    ++captureSerial_;
    setCaptureRequest(CaptureRequest{std::nullopt, {}, day, captureSerial_});
}

void AppCommands::show(const std::u16string& text) {
    const std::int64_t id = ++messageID_;
    setMessage(text);
    // A sheet of the first start covers the window: a message said behind it
    // (a file named on the command line that can't be opened) would be gone
    // before the person reads it. Its time starts once the sheets are closed.
    if (showingWelcome_ || whatsNew_) {
        messageWaits_ = true;
        return;
    }
    expireMessage(id);
}

void AppCommands::startWaitingMessage() {
    if (messageWaits_ && !showingWelcome_ && !whatsNew_) {
        messageWaits_ = false;
        expireMessage(messageID_);
    }
}

void AppCommands::expireMessage(std::int64_t id) {
    // Only the latest message's time-out clears the area; older ones find a
    // newer id and do nothing.
    QPointer<AppCommands> self(this);
    clock_->after(messageLifetime, [self, id] {
        if (self && self->messageID_ == id) {
            self->setMessage(std::nullopt);
        }
    });
}

void AppCommands::ask(Prompt prompt, std::function<void(std::optional<std::u16string>)> reply) {
    setPrompt(PromptRequest{QUuid::createUuid(), std::move(prompt), std::move(reply)});
}

void AppCommands::askClock(Prompt prompt, std::function<void(std::optional<std::u16string>)> reply) {
    ask(std::move(prompt), std::move(reply));
}

void AppCommands::answer(std::optional<std::u16string> text) {
    if (!prompt_) {
        return;
    }
    // The request leaves the slot before its reply runs, so it is answered at
    // most once and a reply that asks again finds the slot empty.
    PromptRequest pending = std::move(*prompt_);
    setPrompt(std::nullopt);
    if (editor_) {
        if (QWidget* view = editor_->textView(); view && view->window() != view) {
            view->setFocus(Qt::OtherFocusReason);
        }
    }
    if (pending.reply) {
        pending.reply(std::move(text));
    }
}

std::optional<std::u16string> AppCommands::keyLabel(const std::u16string& commandId) const {
    std::vector<Keymap::Mode> modes;
    if (modal_) {
        modes = {std::u16string(u"normal"), std::u16string(u"insert")};
    } else {
        modes = {std::nullopt};
    }
    const std::vector<std::u16string> labels = keymap_.keyLabels(commandId, modes, 2);
    if (labels.empty()) {
        return std::nullopt;
    }
    std::u16string joined;
    for (const std::u16string& label : labels) {
        if (!joined.empty()) {
            joined += u", ";
        }
        joined += label;
    }
    return joined;
}

void AppCommands::storeLink(LinkReaders::StoredLink link) {
    std::vector<LinkReaders::StoredLink> links = storedLinks_;
    const std::u16string text = links_->addStoredLink(link, links);
    storedLinks_ = std::move(links);
    Q_EMIT storedLinksChanged();
    show(text);
}

void AppCommands::runInEmacs(const EmacsJob& job) {
    if (emacsTask_) {
        emacsTask_->cancel();
    }
    const std::int64_t serial = ++emacsSerial_;
    auto task = std::make_shared<EmacsTask>();
    // The handle is in place before the job starts, so that a job finishing
    // at once still clears it.
    setEmacsTask(task);
    QPointer<AppCommands> self(this);
    job(task->token(), [self, serial] {
        if (self && self->emacsSerial_ == serial && self->emacsTask_) {
            self->setEmacsTask(nullptr);
        }
    });
}

void AppCommands::postCapture(std::optional<std::u16string> templateKey,
                              std::map<std::u16string, std::u16string> properties) {
    ++captureSerial_;
    // The request is in place before the command that opens the capture window.
    setCaptureRequest(CaptureRequest{std::move(templateKey), std::move(properties), std::nullopt, captureSerial_});
    run(u"app.capture");
}

void AppCommands::handle(const std::u16string& protocolURL) {
    if (!links_->available()) {
        show(u"quivane can't read links from outside here");
        return;
    }
    if (const std::optional<LinkReaders::AppLink> link = links_->appLink(protocolURL)) {
        switch (link->kind) {
        case LinkReaders::AppLink::Kind::entry: jump(link->path, link->offset); return;
        case LinkReaders::AppLink::Kind::capture:
            // The link's text is the window's selection, shown before anything is filed.
            postCapture(link->templateKey,
                        link->text ? std::map<std::u16string, std::u16string>{{u"initial", *link->text}}
                                   : std::map<std::u16string, std::u16string>{});
            return;
        case LinkReaders::AppLink::Kind::agenda: run(u"app.agenda"); return;
        case LinkReaders::AppLink::Kind::clock: run(u"app.clock.goto"); return;
        }
    }
    std::optional<LinkReaders::ProtocolRequest> request;
    try {
        request = links_->orgProtocol(protocolURL);
    } catch (const UserError& failure) {
        // A link a web page made up: say what is wrong with it, store nothing.
        show(utf8ToUtf16(failure.what()));
        return;
    }
    if (!request) {
        show(u"quivane handles org-protocol capture and store-link");
        return;
    }
    if (request->kind == LinkReaders::ProtocolRequest::Kind::storeLink) {
        // The list's message names what was stored; the clipboard is left alone.
        storeLink(LinkReaders::StoredLink{request->url, request->title});
        return;
    }
    postCapture(request->templateKey, request->properties);
}

} // namespace quivane
