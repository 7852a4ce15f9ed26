/*
 * Draws the one-line status bar and connects it to the program. Values flow one way: makeModeLine
 * gives the model a set of reader functions and connects the signals of session, panes, editor
 * hub, clock and timer to inputsChanged; the model's changed signal leads to refresh, and draw
 * copies what the model then says into the widgets. Clicks go the other way, through the two
 * actions passed to the constructor. Two tick timers call refresh for labels that change with time
 * alone, and run only while the line is visible and has such a label.
 */
#include "Quivane/KeyLayer/ModeLine.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Clock/TimerModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/LineIndex.h"
#include "Quivane/Shared/AfterFrame.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/KeyLayer/StateTag.h"
#include "Quivane/Shared/AppServices.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Theme/Symbols.h"
#include "Quivane/Theme/ThemeColor.h"

namespace quivane {

namespace {

QString qt(const std::u16string& s) { return QString::fromStdU16String(s); }

QFont lineFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(10);
    return f;
}

// A label cut at its beginning when space runs out, so the innermost
// heading of a long path stays readable.
class HeadElidedLabel : public QLabel {
  public:
    explicit HeadElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        // Preferred width together with the zero minimum below lets the layout squeeze this label
        // when the row is full.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setFull(const QString& text) {
        // Set at every caret move: the same path is not measured again.
        if (text == full_) return;
        full_ = text;
        // Tool tips detect rich text by themselves, so a heading with angle brackets is escaped to
        // show as typed.
        setToolTip(text.toHtmlEscaped());
        updateGeometry();
        elide();
    }
    // Measured from the full text, not the shown one: a label that asked only for its cut width
    // would not grow back when space returns.
    QSize sizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height());
    }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

  private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideLeft, std::max(0, width()))); }
    QString full_;
};

// The filled circle of unsaved changes, 6 across, in the dimmed foreground.
class UnsavedMark : public QWidget {
  public:
    explicit UnsavedMark(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("unsavedMark"));
        setFixedSize(6, 6);
        setAccessibleName(QStringLiteral("Unsaved changes"));
        setToolTip(QStringLiteral("Unsaved changes"));
    }
    // Set by ModeLine::refreshColors, since the theme's colour is resolved there.
    QColor color;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(rect()));
    }
};

QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(lineFont());
    return label;
}

// isVisibleTo asks about the widget's own flag even while the whole line is hidden, where
// isVisible would be false for every part. Skipping a call that changes nothing spares a layout.
void setShown(QWidget* widget, bool shown) {
    if (widget->isVisibleTo(widget->parentWidget()) != shown) widget->setVisible(shown);
}

// A label whose text changes at every key (the caret's place) is held at
// the size of its text: a new text of the same size then repaints the label
// alone, where a label free to change size lays the whole line out again
// (each of its parts measured) before the key's frame.
void setSteadyText(QLabel* label, const QString& text) {
    if (label->text() == text) return;
    label->setText(text);
    const QSize hint = label->sizeHint();
    // In a fixed-width font "12" to "13" keeps the hint and only repaints; "99" to "100" is wider,
    // so the label is fixed anew and the line laid out once.
    if (label->minimumSize() != hint || label->maximumSize() != hint) label->setFixedSize(hint);
}

} // namespace

// Clock menu entries go to perform, timer menu entries to runInEditor; either may be empty and is
// checked before use. The model is a child of the line and is destroyed with it.
ModeLine::ModeLine(ModeLineModel::Inputs inputs, Action perform, Action runInEditor, QWidget* parent)
    : QWidget(parent), model_(new ModeLineModel(std::move(inputs), this)), perform_(std::move(perform)),
      runInEditor_(std::move(runInEditor)) {
    setObjectName(QStringLiteral("modeLine"));
    setFixedHeight(22);
    setFont(lineFont());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);

    badge_ = new StateTag(this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    unsaved_ = new UnsavedMark(this);
    follows_ = new AfterFrame(this);
    row->addWidget(unsaved_, 0, Qt::AlignVCenter);
    breadcrumb_ = new HeadElidedLabel(this);
    breadcrumb_->setObjectName(QStringLiteral("breadcrumb"));
    breadcrumb_->setFont(lineFont());
    row->addWidget(breadcrumb_, 0, Qt::AlignVCenter);
    // The one expanding item in the row: what is added before it stays at the left, what comes
    // after is pushed to the right edge.
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    clock_ = menuButton("clockMenu");
    for (const ModeLineModel::MenuItem& item : ModeLineModel::clockMenu()) {
        // Copied, so that the menu action does not depend on how long the item lives.
        const std::u16string id = item.command;
        clock_->menu()->addAction(qt(item.title), this, [this, id] {
            if (perform_) perform_(id);
        });
    }
    row->addWidget(clock_, 0, Qt::AlignVCenter);
    timer_ = menuButton("timerMenu");
    row->addWidget(timer_, 0, Qt::AlignVCenter);
    // The pause entry's title follows the timer, so the menu is built as it opens.
    connect(timer_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = timer_->menu();
        // Without this the entries of each earlier opening would pile up.
        menu->clear();
        for (const ModeLineModel::MenuItem& item : model_->timerMenu()) {
            const std::u16string id = item.command;
            menu->addAction(qt(item.title), this, [this, id] {
                if (runInEditor_) runInEditor_(id);
            });
        }
    });
    selection_ = plainLabel(this, "selectionCounts");
    selection_->setToolTip(QStringLiteral("Selection (count-words-region)"));
    row->addWidget(selection_, 0, Qt::AlignVCenter);
    position_ = plainLabel(this, "position");
    row->addWidget(position_, 0, Qt::AlignVCenter);
    words_ = menuButton("wordsMenu");
    words_->setToolTip(QStringLiteral("Words in the file (count-words); click for characters and reading time"));
    connect(words_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = words_->menu();
        menu->clear();
        for (const std::u16string& line : model_->wordsMenu()) {
            QString text = qt(line);
            // In a menu a single & marks the shortcut letter, so "Q&A" is passed as "Q&&A". These
            // entries have no handler; they are there to be read.
            menu->addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        }
    });
    row->addWidget(words_, 0, Qt::AlignVCenter);
    // A fixed set of labels, filled in order by draw; a fourth note would not be shown.
    for (int i = 0; i < 3; ++i) {
        QLabel* note = plainLabel(this, "note");
        notes_.push_back(note);
        row->addWidget(note, 0, Qt::AlignVCenter);
    }
    branch_ = plainLabel(this, "branch");
    branch_->setToolTip(QStringLiteral("Git branch"));
    // The branch symbol is painted in this margin.
    branch_->setContentsMargins(13, 0, 0, 0);
    row->addWidget(branch_, 0, Qt::AlignVCenter);

    // The clock's minutes and the timer's seconds move on their own.
    clockTick_ = new QTimer(this);
    // The timers are only set up here; draw starts them once there is a label to keep current.
    clockTick_->setInterval(30000);
    connect(clockTick_, &QTimer::timeout, this, &ModeLine::refresh);
    timerTick_ = new QTimer(this);
    timerTick_->setInterval(1000);
    connect(timerTick_, &QTimer::timeout, this, &ModeLine::refresh);

    connect(model_, &ModeLineModel::changed, this, &ModeLine::refresh);
    // Colours come first, so that the first drawing already has them. The line is not visible yet,
    // so the refresh below draws at once instead of waiting for a frame.
    refreshColors();
    refresh();
}

ModeLine::~ModeLine() = default;

// Builds a button that looks like a plain label: no border, no arrow, and a click anywhere opens
// its menu. The menu belongs to the button, so callers fill it but do not delete it.
QToolButton* ModeLine::menuButton(const char* name) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"
                                         "QToolButton::menu-indicator { image: none; width: 0px; }"));
    button->setFont(lineFont());
    button->setMenu(new QMenu(button));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

void ModeLine::refresh() {
    // A shown line is drawn after the frame of the key that changed it: the
    // caret's place, the word count and the breadcrumb are measured, formatted
    // and laid out at every key, and the mark of unsaved changes coming or
    // going lays the whole line out again (everything after it moves) and is
    // followed by the accessibility and pointer checks of a widget shown or
    // hidden. None of it is what a person waits for after a key: the letter
    // shows first, the line a moment after, in the next frame. The model is
    // read when the drawing runs, so it shows what holds then.
    if (isVisible()) {
        follows_->post([this] { draw(); });
        return;
    }
    draw();
}

// Copies the model's values into the widgets from left to right. A missing value hides its widget,
// and text is set before a widget is shown, so nothing old appears for a moment.
void ModeLine::draw() {
    const ModeLineModel& m = *model_;
    const std::optional<std::u16string> state = m.editorState();
    if (state) badge_->setState(*state);
    setShown(badge_, state.has_value());
    setShown(unsaved_, m.isDirty());
    const std::optional<std::u16string> crumb = m.breadcrumb();
    // The cast holds because the constructor makes breadcrumb_ as this class.
    static_cast<HeadElidedLabel*>(breadcrumb_)->setFull(crumb ? qt(*crumb) : QString());
    setShown(breadcrumb_, crumb.has_value());

    const std::optional<std::u16string> clock = m.clockLabel();
    if (clock) {
        // Button text treats & as a shortcut mark just as menus do, so it is doubled here too.
        clock_->setText(qt(*clock).replace(QLatin1Char('&'), QStringLiteral("&&")));
        clock_->setToolTip(qt(m.clockTooltip().value_or(u"")).toHtmlEscaped());
    }
    setShown(clock_, clock.has_value());
    // The isActive check matters because draw also runs at each key: restarting a running timer
    // begins its interval again, and steady typing would keep it from ever firing. The isVisible
    // check keeps a hidden line from ticking.
    if (clock && isVisible() && !clockTick_->isActive()) clockTick_->start();
    if (!clock) clockTick_->stop();

    const std::optional<std::u16string> timer = m.timerLabel();
    if (timer) {
        timer_->setText(qt(*timer));
        timer_->setToolTip(qt(m.timerTooltip().value_or(u"")));
    }
    setShown(timer_, timer.has_value());
    // The same rule with the one-second interval: with a key every half second, a plain start here
    // would stop the seconds from ticking on their own.
    if (timer && isVisible() && !timerTick_->isActive()) timerTick_->start();
    if (!timer) timerTick_->stop();

    const std::optional<std::u16string> counts = m.selectionText();
    // Emptied as well as hidden, so the label keeps no counts of an earlier selection.
    setSteadyText(selection_, counts ? qt(*counts) : QString());
    setShown(selection_, counts.has_value());
    setSteadyText(position_, qt(m.positionText()));
    position_->setToolTip(qt(m.positionTooltip()));

    const std::optional<std::u16string> words = m.wordsLabel();
    words_->setText(words ? qt(*words) : QString());
    setShown(words_, words.has_value());

    const std::vector<std::u16string> notes = m.notes();
    // Runs over the labels, not the notes, so that labels left over from a longer list are cleared
    // and hidden.
    for (int i = 0; i < notes_.size(); ++i) {
        const bool has = static_cast<std::size_t>(i) < notes.size();
        notes_[i]->setText(has ? qt(notes[static_cast<std::size_t>(i)]) : QString());
        setShown(notes_[i], has);
    }
    const std::optional<std::string>& branch = m.branch();
    // The branch name is held as UTF-8 bytes, unlike the UTF-16 texts around it.
    branch_->setText(branch ? QString::fromUtf8(branch->data(), static_cast<qsizetype>(branch->size())) : QString());
    setShown(branch_, branch.has_value());
}

// Resolves the theme's colours against the current palette and hands them to the parts. It has to
// run again when the palette changes, because the results are stored in the children's palettes,
// the mark and the icon.
void ModeLine::refreshColors() {
    const ThemeSpec& theme = ThemeHost::of(this);
    const QPalette& p = palette();
    const QColor foreground = ThemeColor::face(theme, u"modeline-foreground", SystemColor::secondaryLabel).resolve(p);
    const QColor highlight = ThemeColor::face(theme, u"modeline-highlight", SystemColor::label).resolve(p);
    const QColor orange = ThemeColor::system(SystemColor::orange).resolve(p);
    // Labels draw with WindowText and tool buttons with ButtonText; setting both lets one helper
    // serve either kind. The change goes to the child's palette, so the line's own changeEvent is
    // not triggered again.
    const auto tint = [](QWidget* w, const QColor& c) {
        QPalette own = w->palette();
        own.setColor(QPalette::WindowText, c);
        own.setColor(QPalette::ButtonText, c);
        w->setPalette(own);
    };
    for (QWidget* w : {static_cast<QWidget*>(selection_), static_cast<QWidget*>(position_),
                       static_cast<QWidget*>(words_), static_cast<QWidget*>(timer_), static_cast<QWidget*>(branch_)})
        tint(w, foreground);
    tint(breadcrumb_, highlight);
    tint(clock_, highlight);
    for (QLabel* note : notes_)
        tint(note, orange);
    QColor dim = foreground;
    // Scales the opacity the colour already has: 1.0 becomes 0.55, and 0.5 becomes 0.275.
    dim.setAlphaF(dim.alphaF() * 0.55f);
    static_cast<UnsavedMark*>(unsaved_)->color = dim;
    // Rendered for the screen's pixel ratio and in the foreground colour, so a new theme needs a
    // new pixmap.
    const QPixmap icon = Symbols::pixmap(QStringLiteral("arrow.triangle.branch"), 10, foreground, devicePixelRatioF());
    branch_->setPixmap(QPixmap());
    branchIcon_ = icon;
    // The icon and the background are painted by the line itself, so it must be repainted, not
    // just its children.
    update();
}

// Fills the background, falling back to the palette's window colour when the theme names none,
// then draws a separator one pixel high along the top edge. The branch icon goes on last, under
// the label's empty left margin.
void ModeLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemeSpec& theme = ThemeHost::of(this);
    const bool dark = ThemeColor::isDark(palette());
    const std::optional<RGBA> background = theme.color(u"modeline-background", dark);
    painter.fillRect(rect(), background ? ThemeColor::toQColor(*background) : palette().color(QPalette::Window));
    painter.fillRect(QRect(0, 0, width(), 1), ThemeColor::system(SystemColor::separator).resolve(palette()));
    if (branch_->isVisible() && !branchIcon_.isNull()) {
        const QRect at = branch_->geometry();
        // The icon is 10 high, so it starts 5 above the middle: a label at top 4 with height 14
        // has its centre at 10, and the icon begins at 5.
        painter.drawPixmap(at.left(), at.center().y() - 5, branchIcon_);
    }
}

// The model is told first, so that draw reads it after it has appeared. Drawing directly fills the
// line before its first paint, and starts the tick timers that a hidden line does not run.
void ModeLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appear();
    draw();
}

// Both timers stop here; a drawing posted earlier that runs after this does not start them again,
// because it checks isVisible.
void ModeLine::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->disappear();
    clockTick_->stop();
    timerTick_->stop();
}

void ModeLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        refreshColors();
}

// --- The program's mode line ---

ModeLine* makeModeLine(AppServices& app, ModeLine::Action perform, QWidget* parent) {
    // The readers below capture these objects by reference, so the hub, session and clock must
    // outlive the line.
    AppCommands& hub = app.commands();
    ShellSession& session = app.session();
    // Null when the session is of another kind, such as InterimSession; the document reader then
    // has only the editor to ask.
    auto* adapter = dynamic_cast<SessionAdapter*>(&session);
    ClockModel& clock = app.clock();
    // Looked up at each call, because the hub's editor can change during the life of the line. An
    // editor of another kind, PlainEditor for one, gives null, and the readers then return
    // nothing.
    const auto editor = [&hub]() -> OrgEditor* {
        auto* adapted = dynamic_cast<EditorAdapter*>(hub.editor().get());
        return adapted ? &adapted->editor() : nullptr;
    };
    ModeLineModel::Inputs in;
    in.path = [&session] { return session.path(); };
    in.isDirty = [&session] { return session.isDirty(); };
    // With no focused pane this answers false, and the edit version further down answers 0, so the
    // model needs no case of its own for it.
    in.isReadOnly = [&session] {
        const ShellSession::Pane pane = session.focused();
        return pane && pane->isReadOnly();
    };
    in.isMissing = [&session] {
        const ShellSession::Pane pane = session.focused();
        return pane && pane->isMissing();
    };
    in.editVersion = [&session] {
        const ShellSession::Pane pane = session.focused();
        return pane ? pane->editVersion() : std::int64_t(0);
    };
    in.outline = [&session]() -> const std::vector<OutlineEntry>* {
        // The session holds the pane past this call.
        const ShellSession::Pane pane = session.focused();
        return pane ? &pane->outline() : nullptr;
    };
    in.editorText = [editor]() -> std::shared_ptr<const std::u16string> {
        OrgEditor* e = editor();
        return e ? e->document().sharedText() : nullptr;
    };
    // Returns the length of the whole text together with the units asked for, so a caller can tell
    // where the piece lies without fetching everything.
    in.editorUnits = [editor](std::int64_t from,
                              std::int64_t to) -> std::optional<std::pair<std::int64_t, std::u16string>> {
        OrgEditor* e = editor();
        if (!e) return std::nullopt;
        const ChunkedText& text = e->editorText().content();
        const auto n = static_cast<std::int64_t>(text.size());
        // from is clamped first and to is then held at or above it, so the length cannot be
        // negative: with n 10, a request from 12 to 5 becomes 10 to 10, an empty piece.
        from = std::clamp<std::int64_t>(from, 0, n);
        to = std::clamp<std::int64_t>(to, from, n);
        return std::make_pair(n, text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    };
    in.editorContent = [editor]() -> std::optional<ChunkedText> {
        OrgEditor* e = editor();
        if (!e) return std::nullopt;
        return e->editorText().content();
    };
    // Gives the line's number together with the offset where it starts, enough to work out a
    // column without scanning the text.
    in.lineAt = [editor](std::int64_t offset) -> std::optional<ModeLineModel::LineStart> {
        OrgEditor* e = editor();
        if (!e) return std::nullopt;
        const LineIndex& lines = e->editorText().lines();
        const std::int64_t line = lines.line(offset);
        return ModeLineModel::LineStart{line, lines.start(line)};
    };
    in.editorTree = [editor]() -> GreenNodePtr {
        OrgEditor* e = editor();
        return e ? e->document().tree().green() : nullptr;
    };
    in.document = [editor, adapter, &session]() -> std::optional<ModeLineModel::Document> {
        const std::optional<std::u16string> path = session.path();
        if (!path) return std::nullopt;
        // The editor's tree counts only when its file is the session's current path; otherwise the
        // line would describe another file. Failing that, the session's open documents are
        // searched for the path.
        if (OrgEditor* e = editor(); e && e->options().filePath == path)
            return ModeLineModel::Document{e->document().tree().green(), e->document().hasBOM()};
        std::optional<ModeLineModel::Document> found;
        if (adapter) {
            adapter->session().readOpenDocuments([&](const std::u16string& open, const DocumentState& state) {
                // The first match is kept; the callback may still be called for further documents,
                // which it ignores.
                if (!found && open == *path) found = ModeLineModel::Document{state.tree().green(), state.hasBOM()};
            });
        }
        return found;
    };
    in.selection = [&hub] { return hub.selection(); };
    in.editorState = [&hub] { return hub.editorState(); };
    in.clock = [&clock]() -> std::optional<ModeLineModel::RunningClock> {
        const std::optional<ClockModel::Running>& running = clock.running();
        if (!running) return std::nullopt;
        return ModeLineModel::RunningClock{running->heading, running->startedAt};
    };
    in.timer = [] { return TimerModel::shared().timer(); };
    const ModeLine::Action runInEditor = [&hub](const std::u16string& id) {
        // The local shared pointer keeps the editor alive until the command returns, even if the
        // command makes the hub switch editors.
        if (const std::shared_ptr<ShellEditor> e = hub.editor()) e->run(id);
    };
    auto* line = new ModeLine(std::move(in), std::move(perform), runInEditor, parent);
    ModeLineModel* model = &line->model();
    constexpr auto changed = &ModeLineModel::inputsChanged;
    // The model is the receiver in these connections, so Qt drops them when the line and its model
    // are destroyed.
    QObject::connect(&hub, &AppCommands::selectionChanged, model, changed);
    QObject::connect(&hub, &AppCommands::editorStateChanged, model, changed);
    QObject::connect(&hub, &AppCommands::editorChanged, model, changed);
    QObject::connect(&clock, &ClockModel::runningChanged, model, changed);
    QObject::connect(&TimerModel::shared(), &TimerModel::timerChanged, model, changed);
    // Runs at each change of the panes, so known panes come by again; UniqueConnection keeps them
    // from being connected twice. That flag works only with a member function as the target, which
    // is why inputsChanged is named directly and not wrapped in a lambda.
    const auto followPanes = [&session, model] {
        for (const ShellSession::Pane& pane : session.panes()) {
            for (auto signal : {&EditorPane::pathChanged, &EditorPane::editVersionChanged, &EditorPane::outlineChanged,
                                &EditorPane::dirtyChanged, &EditorPane::readOnlyChanged, &EditorPane::missingChanged})
                QObject::connect(pane.get(), signal, model, &ModeLineModel::inputsChanged, Qt::UniqueConnection);
        }
        // A change in the set of panes can alter what is shown even if no pane sends a signal.
        model->inputsChanged();
    };
    // Panes that exist already send no panesChanged, so they are connected once by hand.
    followPanes();
    QObject::connect(&session, &ShellSession::panesChanged, model, followPanes);
    QObject::connect(&session, &ShellSession::focusedChanged, model, changed);
    QObject::connect(&session, &ShellSession::dirtyPathsChanged, model, changed);
    QObject::connect(&session, &ShellSession::openPathsChanged, model, changed);
    return line;
}

} // namespace quivane
