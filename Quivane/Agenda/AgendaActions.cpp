#include "Quivane/Agenda/AgendaActions.h"

#include <algorithm>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "OrgCore/Commands/Outline/TagCommands.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Commands/Time/TimestampCommands.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/KeyEvents.h"

namespace quivane {

namespace {

// Spaces, tabs and the other horizontal white space; not line breaks.
bool isBlank(char16_t c) {
    return c == u'\t' || c == u' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string trimBlanks(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

std::u16string decimal(std::int64_t n) {
    return utf8ToUtf16(std::to_string(n));
}

bool isDatedKind(AgendaItem::Kind kind) {
    using K = AgendaItem::Kind;
    return kind == K::deadline || kind == K::upcomingDeadline || kind == K::scheduled ||
           kind == K::pastScheduled || kind == K::timestamp;
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// Control turns a letter into its control character; either counts.
bool isControl(const AgendaKey& press, char16_t letter) {
    if (!(press.modifiers & Qt::ControlModifier)) return false;
    const char16_t control = char16_t(letter - u'a' + 1);
    return press.characters == std::u16string(1, letter) || press.characters == std::u16string(1, control) ||
           (press.characters.empty() && press.key == Qt::Key_A + (letter - u'a'));
}

Qt::KeyboardModifiers significant(Qt::KeyboardModifiers m) {
    return m & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

// A key as the keymap writes it ("C-g", "$", "<f5>"): a message never shows
// the control character Control makes of a letter.
std::u16string keyName(const AgendaKey& press) {
    const std::optional<KeyChord> chord = KeyEvents::chord(
        KeyEvents::KeyInput{press.key, press.modifiers, QString::fromStdU16String(press.characters)}, OptionAsMeta{});
    if (chord) return KeySequence::format({*chord});
    std::u16string shown;
    for (const char16_t c : press.characters)
        if (c >= 0x20 && c != 0x7F) shown.push_back(c);
    return shown.empty() ? std::u16string(u"?") : shown;
}

} // namespace

AgendaActions::AgendaActions(AgendaView& view, DocumentSession& session, ClockModel* clock, QObject* parent)
    : QObject(parent), view_(view), session_(session), clock_(clock) {
    view_.run = [this](std::shared_ptr<const OrgCommand> command, bool atMarker,
                       std::map<std::u16string, std::u16string> answers,
                       std::optional<std::u16string> itemID) {
        run(std::move(command), atMarker, std::move(answers), std::move(itemID));
    };
    view_.answerPrompt = [this] { answerPrompt(); };
    view_.archive = [this] { archive(); };
    view_.clockIn = [this] { clockIn(); };
    view_.keys = [this](const AgendaKey& press) { return handle(press) == Result::handled; };
}

// Made as a child of the view, so the view's hooks never outlive it.
AgendaActions::~AgendaActions() {
    *alive_ = false;
}

Instant AgendaActions::now() const {
    return view_.clock().now();
}

bool AgendaActions::dated() const {
    return view_.agenda().mode().kind == AgendaMode::Kind::agenda;
}

// --- Entry commands ---

void AgendaActions::run(std::shared_ptr<const OrgCommand> command, bool atMarker,
                        std::map<std::u16string, std::u16string> answers,
                        std::optional<std::u16string> itemID) {
    const std::optional<std::u16string> id = itemID ? itemID : view_.selection();
    if (!id) {
        view_.setMessage(u"No entry selected");
        return;
    }
    const std::optional<AgendaView::Line> line = view_.line(*id);
    if (!line || !line->row.item || !line->row.item->path || !line->row.item->headingOffset) {
        view_.setMessage(u"No entry selected");
        return;
    }
    const AgendaItem& item = *line->row.item;
    std::int64_t offset = *item.headingOffset;
    if (atMarker) {
        if (!isDatedKind(item.kind)) {
            view_.setMessage(u"Only dated entries can move");
            return;
        }
        offset = item.markerOffset.value_or(*item.headingOffset);
    }
    std::optional<DocumentSession::Expectation> expect;
    if (item.headingLine)
        expect = DocumentSession::Expectation{*item.headingOffset, std::u16string(*item.headingLine)};
    const CommandStep step =
        session_.perform(*command, std::u16string(*item.path), offset, expect, answers, now());
    switch (step.kind()) {
    case CommandStep::Kind::commit:
        view_.setMessage(std::nullopt);
        view_.raiseTick();
        break;
    case CommandStep::Kind::prompt: {
        const Prompt& p = *step.promptValue();
        view_.promptText = p.initial;
        view_.setPrompt(
            AgendaView::PendingPrompt{QUuid::createUuid(), p, command, atMarker, std::move(answers), *id});
        break;
    }
    case CommandStep::Kind::failed:
        view_.setMessage(*step.failureMessage());
        view_.raiseTick();
        break;
    case CommandStep::Kind::external:
        view_.setMessage(u"Not available from the agenda");
        break;
    }
}

void AgendaActions::answerPrompt() {
    if (!view_.prompt()) return;
    AgendaView::PendingPrompt p = *view_.prompt();
    view_.setPrompt(std::nullopt);
    std::map<std::u16string, std::u16string> answers = p.answers;
    answers[p.prompt.key] = view_.promptText;
    run(p.command, p.atMarker, std::move(answers), p.itemID);
}

// --- Marks and bulk actions ---

AgendaActions::Visit AgendaActions::eachEntry(std::vector<AgendaView::EntryRef> refs, const Body& body) {
    std::stable_sort(refs.begin(), refs.end(),
                     [](const AgendaView::EntryRef& a, const AgendaView::EntryRef& b) {
                         // Code point order of the UTF-8 forms.
                         const std::string pa = utf16ToUtf8(a.path), pb = utf16ToUtf8(b.path);
                         if (pa != pb) return pa < pb;
                         return a.offset > b.offset;
                     });
    Visit visit;
    std::optional<std::u16string> latest;
    std::optional<std::u16string> firstFailure;
    for (const AgendaView::EntryRef& ref : refs) {
        const std::optional<std::int64_t> offset = session_.locateHeading(ref.path, ref.line, ref.offset);
        if (!offset) {
            ++visit.skipped;
            continue;
        }
        Outcome outcome = body(ref, *offset);
        if (outcome.failed) {
            visit.failed.push_back(ref);
            if (!firstFailure) firstFailure = outcome.text.value_or(u"");
        } else {
            ++visit.done;
        }
        latest = std::move(outcome.text);
    }
    if (visit.skipped) {
        const bool one = visit.skipped == 1;
        visit.message = decimal(visit.skipped) + u" marked " + (one ? u"entry" : u"entries") +
                        u" changed and " + (one ? u"was" : u"were") + u" skipped";
    } else if (!visit.failed.empty()) {
        visit.message = u"Done with " + decimal(visit.done) + u" of " + decimal(std::int64_t(refs.size())) +
                        u" entries; " + decimal(std::int64_t(visit.failed.size())) + u" failed: " +
                        *firstFailure;
    } else {
        visit.message = std::move(latest);
    }
    return visit;
}

void AgendaActions::bulk(const Body& body) {
    const std::int64_t count = std::int64_t(view_.marked().size());
    Visit visit = eachEntry(view_.marked(), body);
    view_.setMessage(visit.message ? visit.message
                                   : std::optional(u"Done with " + decimal(count) + u" entries"));
    view_.setMarked(std::move(visit.failed));
    view_.raiseTick();
}

AgendaActions::Body AgendaActions::commandBody(std::shared_ptr<const OrgCommand> command,
                                               std::map<std::u16string, std::u16string> answers) {
    return [this, command, answers](const AgendaView::EntryRef& ref, std::int64_t offset) -> Outcome {
        const CommandStep step = session_.perform(
            *command, ref.path, offset, DocumentSession::Expectation{offset, ref.line}, answers, now());
        if (const std::u16string* failure = step.failureMessage()) return {*failure, true};
        if (step.isPrompt())
            return {command->title() + u" needs an answer; run it on the entry itself", true};
        return {};
    };
}

void AgendaActions::askValue(std::u16string title, std::function<void(std::u16string)> then) {
    view_.textAnswer.clear();
    view_.setTextPrompt(AgendaView::TextPrompt{std::move(title), std::move(then)});
}

void AgendaActions::askBulk() {
    if (view_.marked().empty()) {
        view_.setMessage(u"No entries are marked");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    const auto live = [alive] {
        const auto a = alive.lock();
        return a && *a;
    };
    askValue(
        u"Bulk action on " + decimal(std::int64_t(view_.marked().size())) +
            u": [$] archive [r] refile [t] TODO state [+] tag [-] untag [s] schedule [d] deadline",
        [this, live](std::u16string typed) {
            if (!live()) return;
            const std::u16string choice = trimBlanks(typed);
            if (choice == u"$") {
                bulk([this](const AgendaView::EntryRef& ref, std::int64_t offset) -> Outcome {
                    const DocumentSession::Archived done =
                        session_.archive(DocumentSession::Location{ref.path, offset}, now());
                    if (done.question) return {done.question, true};
                    const bool ok = !done.message || done.message->starts_with(u"Archived ");
                    return {done.message, !ok};
                });
            } else if (choice == u"r") {
                refile(true);
            } else if (choice == u"t") {
                askValue(u"TODO state (empty for none):", [this, live](std::u16string answer) {
                    if (!live()) return;
                    const std::u16string keyword = trimBlanks(answer);
                    bulk(commandBody(
                        std::make_shared<SetTodo>(keyword.empty() ? std::nullopt : std::optional(keyword)),
                        {}));
                });
            } else if (choice == u"+" || choice == u"-") {
                const bool on = choice == u"+";
                askValue(on ? u"Tag to add:" : u"Tag to remove:", [this, live, on](std::u16string answer) {
                    if (!live()) return;
                    const std::u16string tag = trimBlanks(answer);
                    if (tag.empty()) return;
                    bulk(commandBody(std::make_shared<ToggleTag>(tag, on), {}));
                });
            } else if (choice == u"s" || choice == u"d") {
                const bool deadline = choice == u"d";
                askValue(deadline ? u"Deadline (+2d, fri, 2026-10-12):" : u"Schedule (+2d, fri, 2026-10-12):",
                         [this, live, deadline](std::u16string answer) {
                             if (!live()) return;
                             bulk(commandBody(std::make_shared<SetPlanning>(deadline), {{u"date", answer}}));
                         });
            } else {
                view_.setMessage(u"No bulk action " + typed);
            }
        });
}

// --- Archive, refile, clock ---

void AgendaActions::archive() {
    const std::optional<AgendaView::EntryRef> ref = view_.selectedEntry();
    const std::optional<std::int64_t> offset =
        ref ? session_.locateHeading(ref->path, ref->line, ref->offset) : std::nullopt;
    if (!offset) {
        view_.setMessage(u"No entry selected");
        return;
    }
    const DocumentSession::Archived done =
        session_.archive(DocumentSession::Location{ref->path, *offset}, now());
    view_.setMessage(done.question ? done.question : done.message);
    view_.raiseTick();
}

void AgendaActions::refile(bool marked) {
    std::vector<AgendaView::EntryRef> refs;
    if (marked) {
        refs = view_.marked();
    } else if (const std::optional<AgendaView::EntryRef> ref = view_.selectedEntry()) {
        refs.push_back(*ref);
    }
    if (refs.empty()) {
        view_.setMessage(u"No entry selected");
        return;
    }
    const RefileSettings settings = OrgPreferences::refileSettings(view_.store());
    const std::optional<std::u16string> current = session_.path();
    const std::vector<RefileTarget> targets = view_.workspace().refileTargets(
        current, current ? session_.document(*current) : std::nullopt, settings);
    std::vector<std::u16string> labels;
    for (const RefileTarget& t : targets)
        labels.push_back(t.label.str());
    Prompt prompt;
    prompt.key = u"refile";
    prompt.message = u"Refile to:";
    prompt.choices = labels;
    prompt.requireMatch = true;
    std::weak_ptr<bool> alive = alive_;
    view_.commands().setPrompt(PromptRequest{
        QUuid::createUuid(), std::move(prompt),
        [this, alive, refs, labels, marked](std::optional<std::u16string> answer) {
            if (const auto a = alive.lock(); !a || !*a) return;
            if (!answer || std::find(labels.begin(), labels.end(), *answer) == labels.end()) return;
            const std::u16string label = *answer;
            Visit visit = eachEntry(
                refs, [this, label](const AgendaView::EntryRef& ref, std::int64_t offset) -> Outcome {
                    std::optional<DocumentState> document = session_.document(ref.path);
                    if (!document) {
                        if (const std::optional<std::u16string> text = session_.text(ref.path)) {
                            const std::string bytes = utf16ToUtf8(*text);
                            document.emplace(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                             OrgSettings::defaults());
                        }
                    }
                    const RefileSettings again = OrgPreferences::refileSettings(view_.store());
                    const std::vector<RefileTarget> own =
                        view_.workspace().refileTargets(ref.path, document, again);
                    const auto target = std::find_if(own.begin(), own.end(), [&label](const RefileTarget& t) {
                        return t.label.str() == label;
                    });
                    if (target == own.end()) return {u"Can't find " + label + u" any more.", true};
                    const std::optional<std::u16string> result =
                        session_.refile(*target, DocumentSession::Location{ref.path, offset}, false, now());
                    return {result, result && !result->starts_with(u"Refiled to ")};
                });
            view_.setMessage(visit.message);
            if (marked) view_.setMarked(std::move(visit.failed));
            view_.raiseTick();
        }});
    if (openWindow) openWindow("main");
}

void AgendaActions::clockIn() {
    const std::optional<AgendaView::EntryRef> ref = view_.selectedEntry();
    const std::optional<std::int64_t> offset =
        ref ? session_.locateHeading(ref->path, ref->line, ref->offset) : std::nullopt;
    if (!offset || !clock_) {
        view_.setMessage(u"No entry selected");
        return;
    }
    std::vector<std::u16string> paths;
    for (const FileEntry& file : view_.workspace().files())
        if (file.kind == FileKind::org) paths.push_back(utf8ToUtf16(file.path));
    std::weak_ptr<bool> alive = alive_;
    AppCommands& commands = view_.commands();
    clock_->clockIn(
        session_, ClockModel::Target::ofEntry(ref->path, *offset), std::move(paths),
        [&commands](Prompt prompt, ClockModel::Reply reply) {
            commands.askClock(std::move(prompt), std::move(reply));
        },
        [this] { return now(); },
        [this, alive](ClockModel::Outcome outcome) {
            if (const auto a = alive.lock(); !a || !*a) return;
            if (outcome.jump) view_.commands().jump(outcome.jump->path, outcome.jump->offset);
            std::optional<std::u16string> message;
            for (const std::u16string& m : outcome.messages)
                if (!m.empty()) message = m;
            view_.setMessage(message);
            view_.raiseTick();
        });
}

// --- Keys ---

AgendaActions::Result AgendaActions::second(const std::u16string& prefix, const AgendaKey& press) {
    if (prefix == u"C-c") {
        if (isControl(press, u's')) {
            view_.run(std::make_shared<SetPlanning>(false), false, {}, std::nullopt);
        } else if (isControl(press, u'd')) {
            view_.run(std::make_shared<SetPlanning>(true), false, {}, std::nullopt);
        } else if (isControl(press, u'q')) {
            view_.run(std::make_shared<SetTags>(), false, {}, std::nullopt);
        } else if (isControl(press, u't')) {
            view_.run(std::make_shared<TodoCycle>(), false, {}, std::nullopt);
        } else if (isControl(press, u'w')) {
            refile(false);
        } else if (isControl(press, u'x')) {
            view_.setPrefix(u"C-c C-x");
            view_.setMessage(u"C-c C-x-");
        } else if (press.characters == u"$") {
            archive();
        } else {
            view_.setMessage(u"C-c " + keyName(press) + u" is undefined");
        }
    } else if (prefix == u"C-c C-x") {
        if (isControl(press, u's')) {
            archive();
        } else {
            view_.setMessage(u"C-c C-x " + keyName(press) + u" is undefined");
        }
    } else if (prefix == u"C-x") {
        if (isControl(press, u'c')) {
            view_.setMessage(std::nullopt);
            if (quit) quit();
        } else {
            view_.setMessage(u"C-x " + keyName(press) + u" is undefined");
        }
    } else if (prefix == u"v") {
        if (press.characters == u"d" && dated()) {
            view_.setSpan(AgendaSpan::day, std::nullopt);
        } else if (press.characters == u"w" && dated()) {
            view_.setSpan(AgendaSpan::week, std::nullopt);
        } else if (press.characters == u"m" && dated()) {
            view_.setSpan(AgendaSpan::month, std::nullopt);
        } else {
            view_.setMessage(u"v " + keyName(press) + u" is undefined");
        }
        if (view_.message() == std::u16string(u"v-")) view_.setMessage(std::nullopt);
    }
    return Result::handled;
}

bool AgendaActions::quitsByControlX() const {
    static const std::vector<KeyChord> quitKeys = *KeySequence::parse(u"C-x C-c");
    const AppCommands& commands = view_.commands();
    if (commands.modal()) return false;
    for (const KeyBinding& binding : commands.keymap().candidates(quitKeys, std::nullopt))
        if (binding.command == u"app.quit") return true;
    return false;
}

AgendaActions::Result AgendaActions::runCommand(std::shared_ptr<const OrgCommand> command, bool atMarker) {
    view_.run(std::move(command), atMarker, {}, std::nullopt);
    return Result::handled;
}

AgendaActions::Result AgendaActions::handle(const AgendaKey& raw) {
    if (isModifierKey(raw.key)) return Result::ignored;
    AgendaKey press = raw;
    press.modifiers = significant(raw.modifiers);
    if (press.key == Qt::Key_Backtab) press.key = Qt::Key_Tab;
    if (press.key == Qt::Key_Enter) press.key = Qt::Key_Return;

    // 1. The second key of a prefix.
    if (const std::optional<std::u16string> prefix = view_.prefix()) {
        view_.setPrefix(std::nullopt);
        return second(*prefix, press);
    }
    // 2. Control chords.
    if (press.modifiers & Qt::ControlModifier) {
        if (isControl(press, u'c')) {
            view_.setPrefix(u"C-c");
            view_.setMessage(u"C-c-");
            return Result::handled;
        }
        if (isControl(press, u'n')) {
            view_.step(1);
            return Result::handled;
        }
        // The preset's quit key, as in every other window.
        if (isControl(press, u'x') && quitsByControlX()) {
            view_.setPrefix(u"C-x");
            view_.setMessage(u"C-x-");
            return Result::handled;
        }
    }
    // Escape leaves the agenda as q does.
    if (press.key == Qt::Key_Escape && press.modifiers == Qt::NoModifier) return plainKey(u'q');
    // 3. Navigation and opening.
    if (const std::optional<Result> moved = navigate(press)) return *moved;
    // 4. Other modifiers pass the key on.
    if (press.modifiers & ~Qt::KeyboardModifiers(Qt::ShiftModifier)) return Result::ignored;
    // 5. Plain keys.
    const std::u16string& c = press.characters;
    if (c.size() != 1) return Result::ignored;
    return plainKey(c.front());
}

std::optional<AgendaActions::Result> AgendaActions::navigate(const AgendaKey& press) {
    const Qt::KeyboardModifiers mods = press.modifiers;
    if (press.key == Qt::Key_Down && mods == Qt::NoModifier) {
        view_.step(1);
        return Result::handled;
    }
    if (isControl(press, u'p')) {
        view_.step(-1);
        return Result::handled;
    }
    if (press.key == Qt::Key_Up && mods == Qt::NoModifier) {
        view_.step(-1);
        return Result::handled;
    }
    if ((press.key == Qt::Key_Return || press.key == Qt::Key_Tab) && view_.selection()) {
        if (const std::optional<AgendaView::Line> line = view_.line(*view_.selection())) {
            if (line->row.event) {
                view_.openEvent(*line->row.event);
            } else if (view_.jump) {
                view_.jump(line->id, true);
            }
            return Result::handled;
        }
    }
    if (press.key == Qt::Key_Space && view_.selection()) {
        if (view_.jump) view_.jump(*view_.selection(), false);
        return Result::handled;
    }
    if ((press.key == Qt::Key_Right || press.key == Qt::Key_Left) && mods == Qt::ShiftModifier)
        return runCommand(std::make_shared<ShiftTimestampDay>(press.key == Qt::Key_Right), true);
    return std::nullopt;
}

AgendaActions::Result AgendaActions::plainKey(char16_t c) {
    switch (c) {
    case u'n':
        view_.step(1);
        return Result::handled;
    case u'p':
        view_.step(-1);
        return Result::handled;
    case u'f':
    case u'b':
        if (!dated()) return Result::ignored;
        view_.move(c == u'f');
        return Result::handled;
    case u'.':
        if (!dated()) return Result::ignored;
        view_.goToday();
        return Result::handled;
    case u'j':
        if (!dated()) return Result::ignored;
        view_.openDatePicker();
        return Result::handled;
    case u'v':
        if (!dated()) return Result::ignored;
        view_.setPrefix(u"v");
        view_.setMessage(u"v-");
        return Result::handled;
    case u'd':
    case u'w':
        if (!dated()) return Result::ignored;
        view_.setSpan(c == u'd' ? AgendaSpan::day : AgendaSpan::week, std::nullopt);
        return Result::handled;
    case u'k':
        if (!dated()) return Result::ignored;
        view_.commands().capture(view_.anchorDay());
        if (openWindow) openWindow("capture");
        return Result::handled;
    case u's':
        // Saved only when every save succeeded; otherwise the session says what failed.
        if (session_.saveAll()) {
            view_.setMessage(u"Saved");
        } else {
            view_.setMessage(session_.lastError() ? session_.lastError()
                                                  : std::optional<std::u16string>(u"Not saved"));
        }
        return Result::handled;
    case u'/':
    case u'\\':
    case u'=':
    case u'_':
        view_.askFilter(c);
        return Result::handled;
    case u'<':
        view_.toggleCategoryFilter();
        return Result::handled;
    case u'|':
        view_.removeFilters();
        view_.setMessage(u"Filters removed");
        return Result::handled;
    case u'l':
        if (!dated()) return Result::ignored;
        view_.setLogMode(!view_.logMode());
        view_.setMessage(view_.logMode() ? u"Log mode on" : u"Log mode off");
        return Result::handled;
    case u'g':
    case u'r':
        view_.loadViews();
        view_.raiseTick();
        return Result::handled;
    case u'I':
        clockIn();
        return Result::handled;
    case u'O':
    case u'X':
        if (clock_) view_.setMessage(clock_->clockOut(session_, c == u'X', now()));
        return Result::handled;
    case u'$':
        archive();
        return Result::handled;
    case u'm':
    case u'u':
        view_.markSelected(c == u'm');
        return Result::handled;
    case u'U':
        view_.setMarked({});
        view_.setMessage(u"No entries marked");
        return Result::handled;
    case u'B':
        askBulk();
        return Result::handled;
    case u't':
        return runCommand(std::make_shared<TodoCycle>());
    case u'+':
        return runCommand(std::make_shared<PriorityUp>());
    case u'-':
        return runCommand(std::make_shared<PriorityDown>());
    case u',':
        return runCommand(std::make_shared<SetPriority>());
    case u':':
        return runCommand(std::make_shared<SetTags>());
    case u'q':
        if (close) close();
        return Result::handled;
    default:
        return Result::ignored;
    }
}

} // namespace quivane
