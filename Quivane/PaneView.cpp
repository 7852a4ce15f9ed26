#include "Quivane/PaneView.h"

#include <filesystem>

#include <QKeyEvent>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "OrgApp/Clock/TimerModel.h"
#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Shell/WindowModel.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/Shared/FileTypes.h"

namespace quivane {

PaneView::PaneView(std::shared_ptr<EditorPane> pane, ShellSession& session, AppCommands& commands,
                   AppCommand onAppCommand, QWidget* parent)
    : QWidget(parent), pane_(std::move(pane)), session_(session), commands_(&commands),
      onAppCommand_(std::move(onAppCommand)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    opening_ = new QLabel(this);
    opening_->setObjectName(QStringLiteral("paneOpening"));
    opening_->setAlignment(Qt::AlignCenter);
    opening_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    opening_->hide();
    layout->addWidget(opening_);
    connect(pane_.get(), &EditorPane::pathChanged, this, &PaneView::refresh);
    connect(pane_.get(), &EditorPane::openingChanged, this, &PaneView::refresh);
    connect(pane_.get(), &EditorPane::revealRequestChanged, this, &PaneView::refresh);
    connect(pane_.get(), &EditorPane::readOnlyChanged, this, &PaneView::refresh);
    connect(&commands, &AppCommands::editorSettingsChanged, this, &PaneView::refresh);
    connect(&session, &ShellSession::dirtyPathsChanged, this, &PaneView::refresh);
    connect(&session, &ShellSession::openPathsChanged, this, &PaneView::refresh);
}

PaneView::~PaneView() { takeViewOut(); }

void PaneView::takeViewOut() {
    // The cache owns the views; this host only borrows them and must not take
    // them down with it.
    if (scroll_ && scroll_->parent() == this) {
        layout()->removeWidget(scroll_);
        scroll_->hide();
        scroll_->setParent(nullptr);
    }
    scroll_ = nullptr;
    textView_ = nullptr;
}

void PaneView::refresh() {
    // Making an editor attaches it to the session, whose signals come back here.
    if (!commands_ || refreshing_) {
        return;
    }
    refreshing_ = true;
    const auto done = qScopeGuard([this] { refreshing_ = false; });
    AppCommands& commands = *commands_;
    EditorStore& store = commands.store();
    const std::optional<std::u16string> path = pane_->path();
    if (preparing_ && preparing_->path != path) {
        preparing_.reset();
    }
    showOpening();
    if (path_ != path || (path && !scroll_)) {
        path_ = path;
        // Hiding the text view that has the keys would make Qt hand them to
        // the next widget in the chain: another pane's text, or the sidebar,
        // whose type-ahead opens a file and abandons this one. The pane keeps
        // them until its new view takes them. The focused pane takes them as
        // soon as its file starts opening, as its view will once it shows:
        // the first file of a window, with no view before it, would leave
        // them to the sidebar meanwhile.
        QWidget* focus = window()->focusWidget();
        const bool viewHadKeys = scroll_ && focus && (focus == scroll_ || scroll_->isAncestorOf(focus));
        if (path && (viewHadKeys || session_.focused() == pane_)) {
            setFocus(Qt::OtherFocusReason);
        }
        takeViewOut();
        std::optional<EditorStore::Views> views;
        if (path) {
            views = store.view(pane_, *path, [this, &path] { return makeEditor(*path); });
        }
        if (views) {
            scroll_ = views->scroll;
            textView_ = views->text;
            layout()->addWidget(scroll_);
            scroll_->show();
            if (session_.focused() == pane_) {
                textView_->setFocus(Qt::OtherFocusReason);
                commands.setEditor(views->editor);
                if (auto* adapter = dynamic_cast<EditorAdapter*>(views->editor.get())) {
                    commands.setSelection(adapter->editor().selection());
                }
            }
        } else if (session_.focused() == pane_ && commands.editor()) {
            commands.setEditor(nullptr);
        }
        showOpening();
    }
    const std::shared_ptr<ShellEditor> editor = path ? store.editor(*path) : nullptr;
    if (editor) {
        editor->applySettings(commands.editorSettings(), *path);
        // A file that can't be written on disk is edited only once it can be.
        if (auto* adapter = dynamic_cast<EditorAdapter*>(editor.get())) {
            adapter->editor().setLocked(session_.lockedReason(*path));
        }
    }
    const std::optional<EditorPane::RevealRequest> request = pane_->revealRequest();
    if (request && request->id != revealID_ && textView_ && editor) {
        revealID_ = request->id;
        textView_->setFocus(Qt::OtherFocusReason);
        // The editor may serve other panes too, and focus arrives only once
        // the window is active: the caret moves in this pane's view.
        if (auto* adapter = dynamic_cast<EditorAdapter*>(editor.get())) {
            adapter->editor().viewActivated(qobject_cast<OrgTextView*>(textView_.data()));
        }
        editor->reveal(request->offset);
    }
}

namespace {

struct PrepareAside {
    std::size_t units = PaneView::defaultPrepareAside;
    std::shared_ptr<BackgroundExecutor> executor = std::make_shared<ThreadExecutor>();
};

PrepareAside& prepareAsideSetting() {
    static PrepareAside setting;
    return setting;
}

} // namespace

void PaneView::prepareAside(std::size_t units, std::shared_ptr<BackgroundExecutor> executor) {
    prepareAsideSetting() = {units, executor ? std::move(executor) : std::make_shared<ThreadExecutor>()};
}

bool PaneView::isOpening() const {
    return pane_->path() && (pane_->isOpening() || (preparing_ && !scroll_));
}

bool PaneView::event(QEvent* event) {
    // Tab would hand the keys on to the next widget, as taking the view out would have.
    if (event->type() == QEvent::KeyPress && isOpening()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void PaneView::keyPressEvent(QKeyEvent* event) {
    // The keys reach the pane itself only while its file is opening: no
    // buffer is there to take them, and typing blind into one that appears
    // later, at a caret nobody has seen, would be worse than a word of why.
    event->accept();
    const bool modifierOnly = event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control ||
                              event->key() == Qt::Key_Alt || event->key() == Qt::Key_Meta ||
                              event->key() == Qt::Key_AltGr || event->key() == Qt::Key_CapsLock;
    if (!modifierOnly && commands_ && isOpening()) {
        const std::u16string name = std::filesystem::path(*pane_->path()).filename().u16string();
        commands_->show(name + u" is still opening; keys typed before it shows are not used.");
    }
}

void PaneView::showOpening() {
    const std::optional<std::u16string> path = pane_->path();
    const bool opening = isOpening();
    if (opening) {
        const QString name = QString::fromStdU16String(std::filesystem::path(*path).filename().u16string());
        opening_->setText(QStringLiteral("Opening %1…").arg(name));
    }
    opening_->setVisible(opening);
}

namespace {

// The editor's callbacks that report to the window: messages, the
// selection, pending keys, prompts, outside requests, effects, tags and the
// modal state. They hold the hub weakly: the editor outlives this host.
void connectReports(OrgEditor& editor, const QPointer<AppCommands>& hub) {
    editor.onMessage = [hub](const std::u16string& text) {
        if (hub) {
            hub->show(text);
        }
    };
    editor.onSelectionChange = [hub](TextRange range) {
        if (hub) {
            hub->setSelection(range);
        }
    };
    editor.onKeysPending = [hub](std::optional<std::u16string> keys,
                                 std::vector<std::pair<std::u16string, std::u16string>> hints) {
        if (!hub) {
            return;
        }
        hub->setPendingKeys(std::move(keys));
        std::vector<KeyHint> converted;
        for (auto& [key, title] : hints) {
            converted.push_back(KeyHint{std::move(key), std::move(title)});
        }
        hub->setKeyHints(std::move(converted));
    };
    editor.onPrompt = [hub](const Prompt& prompt, std::function<void(std::optional<std::u16string>)> reply) {
        if (hub) {
            hub->setPrompt(PromptRequest{QUuid::createUuid(), prompt, std::move(reply)});
        }
    };
    editor.onExternal = [hub](const ExternalRequest& request) {
        if (hub && hub->externalHandler) {
            hub->externalHandler(request);
        } else if (hub) {
            hub->show(u"This isn't available here.");
        }
    };
    editor.onEffect = [hub](const Effect& effect) {
        if (!hub) {
            return;
        }
        if (const auto* used = effect.as<Effect::StoredLinkUsed>()) {
            std::vector<LinkReaders::StoredLink> links = hub->storedLinks();
            std::erase_if(links,
                          [&](const LinkReaders::StoredLink& link) { return link.link == used->link; });
            hub->setStoredLinks(std::move(links));
        } else if (const auto* copy = effect.as<Effect::Copy>(); copy && hub->copyText) {
            hub->copyText(copy->text);
        } else if (const auto* timer = effect.as<Effect::Timer>()) {
            TimerModel::shared().set(timer->timer);
        }
    };
    editor.knownTags = [hub] { return hub ? hub->knownTags() : std::vector<std::u16string>{}; };
    // The modal layer's mode name shows in the mode line.
    editor.onModeChange = [hub](std::optional<std::u16string> mode) {
        if (hub) {
            hub->setEditorState(std::move(mode));
        }
    };
}

// The editor's callbacks that move elsewhere: opening a file, jumping into
// another editor, dropped files and images, and taking the focus. They hold
// the hub and the editor weakly.
void connectMoves(OrgEditor& editor, const QPointer<AppCommands>& hub, const std::u16string& path,
                  const std::weak_ptr<EditorAdapter>& weak, ShellSession* session) {
    // ":e PATH" opens a path relative to this file's folder.
    editor.onOpenFile = [hub, path](const std::u16string& name) {
        if (hub) {
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            hub->jump((folder / std::filesystem::path(name)).lexically_normal().u16string(), 0);
        }
    };
    // A file mark set in another file's editor jumps into that file.
    editor.onJumpToEditor = [hub](OrgEditor* owner, std::int64_t offset) {
        if (hub && owner && owner->options().filePath) {
            hub->jump(*owner->options().filePath, offset);
        }
    };
    editor.onFiles = [hub](const std::vector<std::u16string>& files) {
        return hub && hub->filesHandler && hub->filesHandler(files);
    };
    editor.onImage = [hub](const QByteArray& bytes, const std::u16string& extension) {
        return hub && hub->imageHandler && hub->imageHandler(bytes.toStdString(), extension);
    };
    editor.onFocus = [hub, weak, session](OrgTextView* view) {
        const std::shared_ptr<EditorAdapter> self = weak.lock();
        if (!hub || !self) {
            return;
        }
        hub->setEditor(self);
        // The caret of the editor that now has the keys, not the last one's.
        hub->setSelection(self->editor().selection());
        if (const std::shared_ptr<EditorPane> pane = hub->store().pane(view)) {
            session->setFocused(pane);
            if (const std::shared_ptr<WindowModel> model = hub->store().window(pane->id())) {
                model->setFocused(pane->id());
            }
        }
    };
}

} // namespace

// A huge text's editor is made from work done on a worker; an edit that
// lands meanwhile makes the work start again on the new tree.
bool PaneView::preparedAside(const std::u16string& path, const DocumentState& document,
                             const OrgEditor::Mode& mode, const EditingOptions& options,
                             std::optional<OrgEditor::Prepared>& prepared) {
    const bool current =
        preparing_ && preparing_->path == path && preparing_->root.get() == document.tree().green().get();
    if (!current) {
        auto result = std::make_shared<std::optional<OrgEditor::Prepared>>();
        preparing_ = Preparing{path, document.tree().green(), result, false};
        QPointer<PaneView> self(this);
        // The first view's heights are made there too, from what a new
        // view starts with, which only this thread can ask.
        const Perf::Interval asking = Perf::begin("editor.firstView");
        const OrgEditor::FirstView firstView = OrgEditor::firstView(mode, options);
        asking.end();
        prepareAsideSetting().executor->run(
            [result, state = document, mode, options, firstView] {
                *result = OrgEditor::prepare(state, mode, options, firstView);
            },
            [self, result] {
                if (!self || !self->preparing_ || self->preparing_->result != result) {
                    return;
                }
                self->preparing_->done = true;
                self->refresh();
            });
        return false;
    }
    if (!preparing_->done) {
        return false;
    }
    prepared = std::move(*preparing_->result);
    preparing_.reset();
    return true;
}

std::shared_ptr<ShellEditor> PaneView::makeEditor(const std::u16string& path) {
    const std::optional<DocumentState> document = session_.document(path);
    if (!document) {
        return nullptr;
    }
    // Case matters: NOTES.ORG opens as plain text.
    const bool org = path.ends_with(u".org") || path.ends_with(u".org_archive");
    OrgEditor::Mode mode =
        org ? OrgEditor::Mode::orgFile() : OrgEditor::Mode::plain(FileTypes::language(path));
    EditingOptions options = commands_ ? commands_->editorSettings().options : EditingOptions::org();
    std::optional<OrgEditor::Prepared> prepared;
    if (document->size() >= prepareAsideSetting().units &&
        !preparedAside(path, *document, mode, options, prepared)) {
        return nullptr;
    }
    // What taking the document costs the main thread, with the work done
    // aside or without it.
    const Perf::Interval taking = Perf::begin(prepared ? "editor.handover" : "editor.make");
    auto adapter = std::make_shared<EditorAdapter>(*document, std::move(prepared), document->isEditable(),
                                                   std::move(mode), std::move(options));
    taking.end([&] { return std::to_string(document->size()) + " units"; });
    OrgEditor& editor = adapter->editor();
    editor.setFileName(std::filesystem::path(path).filename().u16string());
    // Pictures: relative links from the file's folder, attachment links through its entries.
    editor.setBaseDirectory(std::filesystem::path(path).parent_path().u16string());
    editor.attachmentPath = [path](std::u16string_view name, std::int64_t at, const OrgTree& tree) {
        return DocumentSession::attachmentPath(std::u16string(name), at, tree, path, u"data/", std::nullopt);
    };
    // The callbacks outlive this host (the editor serves every pane that shows
    // the file), so they hold the hub and the editor weakly.
    QPointer<AppCommands> hub = commands_;
    std::weak_ptr<EditorAdapter> weak = adapter;
    ShellSession* session = &session_;
    editor.onChange = [session, path] { session->bufferChanged(path); };
    connectReports(editor, hub);
    editor.onAppCommand = onAppCommand_;
    connectMoves(editor, hub, path, weak, session);
    session_.attach(path, adapter);
    return adapter;
}

} // namespace quivane
