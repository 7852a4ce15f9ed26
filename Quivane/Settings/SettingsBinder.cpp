/*
 * Ties controls to keys of a settings store in both directions. Each builder makes a control,
 * hands follow a refresh that loads the stored value now and after later changes, and connects the
 * control's user signal to a write. The store's observer leads to changed, which runs the
 * followers of that key, so a control also gets its own write back; a refresh must therefore not
 * set off another write. Writes made before control returns to the event loop share one batch,
 * ended by a zero timer or by the destructor.
 */
#include "Quivane/Settings/SettingsBinder.h"
#include "Quivane/Settings/SettingsWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrgDocument/FileStorage.h"

namespace quivane {

namespace {

QVariant variant(const SettingsBinder::Value& value) {
    return std::visit(
        [](const auto& held) -> QVariant {
            using T = std::decay_t<decltype(held)>;
            // The kind of QVariant matters, because picker compares item data with the stored
            // value: both pass through here and so end up as the same kind. The integer is named
            // qlonglong outright, since std::int64_t is long on some platforms and long long on
            // others.
            if constexpr (std::is_same_v<T, std::u16string>) {
                return QString::fromStdU16String(held);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return QVariant::fromValue<qlonglong>(held);
            } else {
                return held;
            }
        },
        value);
}

// The reverse of variant. Only the kind of "like" counts, not its value: with an integer there,
// item data 80 comes back as the std::int64_t 80. What is neither text nor integer is read as a
// bool.
SettingsBinder::Value fromVariant(const QVariant& v, const SettingsBinder::Value& like) {
    if (std::holds_alternative<std::u16string>(like)) return v.toString().toStdU16String();
    if (std::holds_alternative<std::int64_t>(like)) return static_cast<std::int64_t>(v.toLongLong());
    return v.toBool();
}

// The text of a document as typed: Qt keeps paragraphs apart with U+2029.
std::u16string rawText(const QPlainTextEdit* field) {
    QString text = field->document()->toRawText();
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    return text.toStdU16String();
}

} // namespace

Stepper::Stepper(std::int64_t minimum, std::int64_t maximum, std::function<QString(std::int64_t)> label,
                 QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), text_(std::move(label)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    down_ = new QToolButton(this);
    down_->setObjectName(QStringLiteral("down"));
    down_->setText(QStringLiteral("−"));
    down_->setAccessibleName(QStringLiteral("Decrement"));
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("up"));
    up_->setText(QStringLiteral("+"));
    up_->setAccessibleName(QStringLiteral("Increment"));
    row->addWidget(label_, 1);
    row->addWidget(down_);
    row->addWidget(up_);
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    // Comes last, as display writes to label_ and calls text_, which therefore can't be an empty
    // function.
    display(minimum);
}

void Stepper::display(std::int64_t value) {
    value_ = value;
    label_->setText(text_(value));
    setAccessibleName(label_->text());
}

void Stepper::step(std::int64_t by) {
    // At the end of the range the clamp gives the same value back and nothing is emitted: 200 with
    // a maximum of 200 steps to 201 and returns to 200. A value below the range goes to the
    // minimum in either direction, 20 under 40 by way of 21 or 19.
    const std::int64_t next = std::clamp(value_ + by, minimum_, maximum_);
    if (next != value_) {
        display(next);
        Q_EMIT stepped(next);
    }
}

// Keys take the same path as the buttons, so they keep to the range and emit only on a change.
// QWidget ignores the other keys, which sends them on to the parent; that is how Escape gets from
// here to the window.
void Stepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right) {
        step(1);
    } else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left) {
        step(-1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

SettingsBinder::SettingsBinder(SettingsStore& store, QObject* parent) : QObject(parent), store_(store) {
    std::weak_ptr<bool> alive = alive_;
    token_ = store_.observe([this, alive](const std::string& key) {
        if (QThread::currentThread() == thread()) {
            if (alive.lock()) changed(key);
            return;
        }
        // A change made on another thread is queued to the application's thread, since refreshes
        // touch widgets. The queued call belongs to the application object and can outlast the
        // binder; the expired weak pointer then makes it do nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, key] {
                if (alive.lock()) changed(key);
            },
            Qt::QueuedConnection);
    });
}

// The order matters: stop observing, let alive_ expire for calls still queued, then end the batch
// by hand, as the zero timer goes with the binder. The store must outlive the binder.
SettingsBinder::~SettingsBinder() {
    store_.unobserve(token_);
    alive_.reset();
    endBatch();
}

QString SettingsBinder::escaped(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

void SettingsBinder::write(const std::string& key, const Value& value) {
    // The first write of a turn opens the batch and starts the timer that ends it; later ones find
    // batch_ set and join it. Three writes from one handler thus share one batch.
    if (!batch_) {
        batch_ = std::make_unique<SettingsStore::Batch>(store_);
        std::weak_ptr<bool> alive = alive_;
        QTimer::singleShot(0, this, [this, alive] {
            if (alive.lock()) endBatch();
        });
    }
    std::visit([&](const auto& held) { store_.set(key, held); }, value);
}

void SettingsBinder::endBatch() {
    try {
        batch_.reset();
    } catch (const std::exception&) {
        // The store keeps the values and writes them with its next change.
    }
}

void SettingsBinder::changed(const std::string& key) {
    // The calls are copied before any runs, because a refresh that builds new controls adds
    // followers itself. Owners are tested only while collecting, so a refresh must not delete the
    // owner of another follower of the same key. Followers of one key run in the order they were
    // added, which a multimap keeps, so a later one can build on what an earlier one did.
    std::vector<std::function<void()>> calls;
    const auto [first, last] = followers_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second.first) calls.push_back(it->second.second);
    }
    for (const auto& call : calls)
        call();
}

// The first run comes before the keys are registered, so the control must be ready to load by
// then. The owner limits how long the refresh is used: once it is destroyed its QPointer is null
// and changed skips the entry. A null owner would get the first run and no other.
void SettingsBinder::follow(std::vector<std::string> keys, std::function<void()> refresh, QObject* owner) {
    refresh();
    for (const std::string& key : keys) {
        followers_.emplace(key, std::pair(QPointer<QObject>(owner), refresh));
    }
}

QCheckBox* SettingsBinder::toggle(const QString& text, const std::string& key) {
    return toggle(
        text, key, [this, key] { return SettingsKeys::boolean(store_, key); },
        [this, key](bool on) { write(key, on); });
}

// The key names the control and decides when get is asked again; what is read and written is up to
// get and set. A key that holds text or a number can so be shown as on or off.
QCheckBox* SettingsBinder::toggle(const QString& text, const std::string& key, std::function<bool()> get,
                                  std::function<void(bool)> set) {
    auto* box = new WrappingCheckBox(text);
    box->setObjectName(QString::fromStdString(key));
    follow(
        {key},
        [box, get] {
            const QSignalBlocker quiet(box);
            box->setChecked(get());
        },
        box);
    connect(box, &QCheckBox::toggled, this, [set](bool on) { set(on); });
    return box;
}

QComboBox* SettingsBinder::picker(const std::string& key,
                                  const std::vector<std::pair<QString, Value>>& choices) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromStdString(key));
    for (const auto& [text, value] : choices) {
        if (text.isEmpty()) {
            box->insertSeparator(box->count());
        } else {
            box->addItem(escaped(text), variant(value));
        }
    }
    follow(
        {key},
        [this, box, key] {
            const QVariant stored = variant(SettingsKeys::value(store_, key));
            const QSignalBlocker quiet(box);
            // Separators carry no data and can't match. Without a match this stays -1, which
            // leaves the box with nothing chosen and the stored value as it was.
            int found = -1;
            for (int i = 0; i < box->count(); ++i) {
                const QVariant data = box->itemData(i);
                if (data.isValid() && data == stored) {
                    found = i;
                    break;
                }
            }
            box->setCurrentIndex(found);
        },
        box);
    // activated comes from the user's choice and not from setCurrentIndex, so a refresh can't end
    // up here.
    connect(box, &QComboBox::activated, this, [this, box, key](int index) {
        const QVariant data = box->itemData(index);
        if (data.isValid()) write(key, fromVariant(data, SettingsKeys::value(store_, key)));
    });
    return box;
}

QWidget* SettingsBinder::radios(const std::string& key,
                                const std::vector<std::pair<QString, Value>>& choices) {
    auto* holder = new QWidget;
    holder->setObjectName(QString::fromStdString(key));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    // Exclusive, so that Tab stops at the chosen button and the arrows choose
    // as they move; only a stored value of no choice lifts it for a moment,
    // to mark none.
    auto* group = new QButtonGroup(holder);
    // Shared, because the refresh is made before the loop below fills the list. The call to follow
    // has to stay after that loop: it runs the refresh at once, and with an empty list no button
    // would be marked.
    auto buttons = std::make_shared<std::vector<std::pair<QRadioButton*, Value>>>();
    const auto refresh = [this, buttons, group, key] {
        const Value stored = SettingsKeys::value(store_, key);
        group->setExclusive(false);
        for (const auto& [button, value] : *buttons) {
            const QSignalBlocker quiet(button);
            button->setChecked(value == stored);
        }
        group->setExclusive(true);
    };
    for (const auto& [text, value] : choices) {
        auto* button = new QRadioButton(text, holder);
        group->addButton(button);
        column->addWidget(button);
        buttons->emplace_back(button, value);
        // Clicks, Space and the arrows all end in a click.
        connect(button, &QRadioButton::clicked, this, [this, key, value = value] { write(key, value); });
    }
    follow({key}, refresh, holder);
    return holder;
}

Stepper* SettingsBinder::stepper(const std::string& key, std::int64_t minimum, std::int64_t maximum,
                                 std::function<QString(std::int64_t)> label) {
    auto* stepper = new Stepper(minimum, maximum, std::move(label));
    stepper->setObjectName(QString::fromStdString(key));
    follow(
        {key}, [this, stepper, key] { stepper->display(SettingsKeys::integer(store_, key)); }, stepper);
    // The stepper already shows the new value when this runs. The write comes back through the
    // refresh as the same number, and display emits nothing, so the round ends there.
    connect(stepper, &Stepper::stepped, this, [this, key](std::int64_t value) { write(key, value); });
    return stepper;
}

QPlainTextEdit* SettingsBinder::textField(const std::string& key) {
    auto* field = new QPlainTextEdit;
    field->setObjectName(QString::fromStdString(key));
    field->setTabChangesFocus(true);
    follow(
        {key},
        [this, field, key] {
            const std::u16string stored = SettingsKeys::string(store_, key);
            // The user's own writes come back here: leave the caret alone.
            if (rawText(field) != stored) {
                // Field and document are both silenced, so that loading the stored text isn't
                // taken for typing and written back.
                const QSignalBlocker quiet(field);
                const QSignalBlocker quietDocument(field->document());
                field->setPlainText(QString::fromStdU16String(stored));
            }
        },
        field);
    connect(field, &QPlainTextEdit::textChanged, this, [this, field, key] { write(key, rawText(field)); });
    return field;
}

} // namespace quivane
