/*
 * Holds the board's state between the models and the widgets. Changes in the settings store, the
 * workspace and the editor panes arrive at inputsChanged, which compares a key built from the
 * inputs with the key of the last load and starts a new load when they differ. Results come back
 * through a callback that swaps the entries in and signals the widgets. Actions run a command
 * through the session, possibly over several prompts, then raise the tick so that the key differs
 * and the entries are read again. Nothing loads before appear or after disappear.
 */
#include "Quivane/Board/BoardView.h"

#include <QUuid>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"

namespace quivane {

// executor_ copies the shared pointer before agenda_ moves it away. That holds because members are
// built in declaration order and the header declares executor_ first; swapping the two
// declarations would leave executor_ empty.
BoardView::BoardView(WorkspaceModel& workspace, DocumentSession& session, AppCommands& commands,
                     SettingsStore& store, std::shared_ptr<BackgroundExecutor> executor, QObject* parent)
    : QObject(parent), workspace_(workspace), session_(session), commands_(commands), store_(store),
      executor_(executor),
      agenda_(std::make_unique<AgendaModel>(workspace, std::make_shared<AgendaSourceCache>(),
                                            std::move(executor), &store)) {
    now = [] { return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()); };
    storeToken_ = store_.observe([this](const std::string&) {
        Q_EMIT settingsChanged();
        inputsChanged();
    });
    connect(&workspace_, &WorkspaceModel::filesChanged, this, &BoardView::inputsChanged);
    connect(&workspace_, &WorkspaceModel::changedFileChanged, this, &BoardView::inputsChanged);
    connect(&session_, &DocumentSession::focusedChanged, this, [this] {
        followPanes();
        inputsChanged();
    });
    connect(&session_, &DocumentSession::panesChanged, this, [this] {
        followPanes();
        inputsChanged();
    });
    followPanes();
}

// Callbacks of a running load or a pending prompt test this flag and do nothing once it is false.
// The store's observer captures this directly, so it has to be removed here.
BoardView::~BoardView() {
    *alive_ = false;
    store_.unobserve(storeToken_);
}

// Runs again on each change of panes or focus, over panes already connected. UniqueConnection
// keeps those from being connected twice, and it works because the slot is a member function; Qt
// cannot compare lambdas.
void BoardView::followPanes() {
    for (const std::shared_ptr<EditorPane>& pane : session_.panes()) {
        connect(pane.get(), &EditorPane::editVersionChanged, this, &BoardView::inputsChanged,
                Qt::UniqueConnection);
        connect(pane.get(), &EditorPane::pathChanged, this, &BoardView::inputsChanged, Qt::UniqueConnection);
    }
}

// --- Stored settings ---

bool BoardView::kanban() const {
    return store_.boolean("boardKanban").value_or(false);
}

// An unchanged value is not written, so clicking the active view again leaves the store alone.
// With nothing stored, setting false writes nothing either, as kanban() already reads false.
void BoardView::setKanban(bool on) {
    if (on != kanban()) store_.set("boardKanban", on);
}

std::u16string BoardView::match() const {
    return store_.string("boardMatch").value_or(u"");
}

void BoardView::setMatch(const std::u16string& match) {
    if (match != this->match()) store_.set("boardMatch", match);
}

std::u16string BoardView::columnText() const {
    return store_.string("boardColumns").value_or(u"EFFORT");
}

void BoardView::setColumnText(const std::u16string& text) {
    if (text != columnText()) store_.set("boardColumns", text);
}

bool BoardView::includeSubfolders() const {
    return store_.boolean("agendaSubfolders").value_or(false);
}

// --- View state ---

std::vector<const BoardEntry*> BoardView::cards(const std::u16string& keyword) const {
    // The pointers lead into entries_ and end with the next load. Entries without a keyword land
    // in no column.
    std::vector<const BoardEntry*> out;
    for (const BoardEntry& e : entries_)
        if (e.todo && *e.todo == keyword) out.push_back(&e);
    return out;
}

void BoardView::setSelection(std::set<std::u16string> ids) {
    if (ids == selection_) return;
    selection_ = std::move(ids);
    Q_EMIT selectionChanged();
}

void BoardView::setSortOrder(BoardSortOrder order) {
    if (order == sortOrder_) return;
    sortOrder_ = std::move(order);
    Q_EMIT rowsChanged();
}

void BoardView::setMessage(std::optional<std::u16string> message) {
    if (message == message_) return;
    message_ = std::move(message);
    Q_EMIT messageChanged();
}

void BoardView::raiseTick() {
    ++tick_;
    inputsChanged();
}

// Versions and a count stand for the contents, which keeps the comparison cheap. With no focused
// pane edits stays 0, and with no changed file that field stays empty.
BoardView::RefreshKey BoardView::refreshKey() const {
    RefreshKey k;
    k.match = match();
    k.subfolders = includeSubfolders();
    k.files = std::int64_t(workspace_.files().size());
    if (workspace_.changedFile()) k.changed = workspace_.changedFile()->version;
    if (const std::shared_ptr<EditorPane>& pane = session_.focused()) k.edits = pane->editVersion();
    k.path = session_.path();
    k.tick = tick_;
    return k;
}

// --- Loading ---

void BoardView::appear() {
    if (shown_) return;
    shown_ = true;
    // Forgetting the key makes a window shown again load even if no input has changed in the
    // meantime.
    loadedKey_.reset();
    inputsChanged();
}

void BoardView::disappear() {
    shown_ = false;
    // A load still running when the window went is not shown.
    ++generation_;
}

void BoardView::inputsChanged() {
    if (!shown_) return;
    RefreshKey key = refreshKey();
    if (loadedKey_ && *loadedKey_ == key) return;
    load(std::move(key));
}

void BoardView::load(RefreshKey key) {
    // Recorded at the start, not at the result, so that a second signal with the same key does not
    // start the same load twice.
    loadedKey_ = key;
    const std::int64_t generation = ++generation_;
    agenda_->setIncludeSubfolders(key.subfolders);
    agenda_->setExcludeArchives(OrgPreferences::agendaExcludeArchives(store_));
    agenda_->setAgendaFiles(OrgPreferences::agendaFiles(store_));
    // The open documents stand in for their files, unsaved changes
    // included, each read from its own parse.
    std::weak_ptr<bool> alive = alive_;
    agenda_->board(
        AgendaModel::openDocuments(session_), key.match,
        [this, alive, generation](std::vector<BoardEntry> entries, std::vector<std::u16string> keywords) {
            const auto a = alive.lock();
            // A load overtaken by a newer key shows nothing.
            if (!a || !*a || generation != generation_) return;
            // Tens of thousands of entries are freed on a worker, not between two frames.
            auto old = std::make_shared<std::vector<BoardEntry>>(std::move(entries_));
            // The table's rows point into the old entries, which a worker may free at once;
            // rowsChanged below must therefore reach the table before anything reads those rows.
            entries_ = std::move(entries);
            keywords_ = std::move(keywords);
            executor_->run([old = std::move(old)]() mutable { old.reset(); }, [] {});
            ++shownLoads_;
            Q_EMIT entriesChanged();
            Q_EMIT rowsChanged();
        });
}

// --- Actions ---

void BoardView::perform(std::shared_ptr<const OrgCommand> command, const BoardEntry& target,
                        std::map<std::u16string, std::u16string> answers) {
    // The entry as the action saw it: a reload during the action replaces
    // the list it came from.
    const BoardEntry entry = target;
    const CommandStep step = session_.perform(
        *command, entry.path, entry.headingOffset,
        DocumentSession::Expectation{entry.headingOffset, entry.headingLine}, answers, now());
    switch (step.kind()) {
    case CommandStep::Kind::prompt: {
        const Prompt prompt = *step.promptValue();
        std::weak_ptr<bool> alive = alive_;
        // The answer is stored under the prompt's key and the command runs again from the start. A
        // command asking for two values thus takes three passes, with no answers, one and two. A
        // prompt that returns no answer ends the action.
        commands_.setPrompt(PromptRequest{QUuid::createUuid(), prompt,
                                          [this, alive, command, entry, answers,
                                           key = prompt.key](std::optional<std::u16string> answer) mutable {
                                              const auto a = alive.lock();
                                              if (!a || !*a || !answer) return;
                                              answers[key] = std::move(*answer);
                                              perform(command, entry, std::move(answers));
                                          }});
        if (openWindow) openWindow("main");
        break;
    }
    case CommandStep::Kind::failed:
        setMessage(*step.failureMessage());
        break;
    case CommandStep::Kind::commit:
    case CommandStep::Kind::external:
        setMessage(std::nullopt);
        break;
    }
    // Reached for prompts and failures too. A tick going from 4 to 5 changes the key, and a load
    // follows while the board is shown.
    raiseTick();
}

void BoardView::setTodo(const BoardEntry& entry, std::optional<std::u16string> keyword) {
    perform(std::make_shared<SetTodo>(std::move(keyword)), entry);
}

void BoardView::askProperty(const BoardEntry& target) {
    const BoardEntry entry = target;
    Prompt prompt;
    prompt.key = u"property";
    prompt.message = u"Property (NAME value):";
    prompt.requireMatch = true;
    std::weak_ptr<bool> alive = alive_;
    commands_.setPrompt(PromptRequest{
        QUuid::createUuid(), std::move(prompt), [this, alive, entry](std::optional<std::u16string> answer) {
            const auto a = alive.lock();
            if (!a || !*a || !answer) return;
            const auto parsed = BoardRows::propertyAnswer(*answer);
            if (!parsed) return;
            perform(std::make_shared<SetProperty>(parsed->first, parsed->second), entry);
        }});
    if (openWindow) openWindow("main");
}

void BoardView::open(const BoardEntry& entry) {
    commands_.jump(entry.path, entry.headingOffset);
    if (openWindow) openWindow("main");
}

bool BoardView::drop(std::u16string_view text, const std::u16string& keyword) {
    // Copies, not pointers: setting the first keyword raises the tick, and the load that follows
    // may replace entries_ while later ones still wait.
    std::vector<BoardEntry> moving;
    for (const BoardEntry* e : BoardRows::dropped(entries_, text, keyword))
        moving.push_back(*e);
    for (const BoardEntry& e : moving)
        setTodo(e, keyword);
    return true;
}

} // namespace quivane
