#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "OrgApp/Preferences/SettingsKeys.h"
#include "OrgApp/Settings/SettingsStore.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QButtonGroup;

namespace quivane {

// A label showing a number and two buttons that step it; Up and Down step
// too. Stepping from a value outside the range steps and then clamps, so a
// stored 20 under a minimum of 40 goes to 40.
class Stepper : public QWidget {
    Q_OBJECT
  public:
    Stepper(std::int64_t minimum, std::int64_t maximum, std::function<QString(std::int64_t)> label,
            QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    // Shows a value as it is, without emitting anything.
    void display(std::int64_t value);
    QLabel* label() const { return label_; }
    QToolButton* up() const { return up_; }
    QToolButton* down() const { return down_; }

  Q_SIGNALS:
    void stepped(std::int64_t value);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void step(std::int64_t by);

    std::int64_t minimum_;
    std::int64_t maximum_;
    std::int64_t value_ = 0;
    std::function<QString(std::int64_t)> text_;
    QLabel* label_;
    QToolButton* down_;
    QToolButton* up_;
};

// Binds controls to keys of the settings store: each shows its key's value
// (loaded with signals blocked, so showing writes nothing), follows a
// change made anywhere at once, and writes its key as soon as the user
// changes it. A stored value that matches no choice marks none and stays.
//
// The writes of one turn of the event loop reach the store's file once.
class SettingsBinder : public QObject {
    Q_OBJECT
  public:
    using Value = SettingsKeys::Key::Value;

    explicit SettingsBinder(SettingsStore& store, QObject* parent = nullptr);
    ~SettingsBinder() override;

    SettingsStore& store() { return store_; }
    void write(const std::string& key, const Value& value);

    QCheckBox* toggle(const QString& text, const std::string& key);
    // A toggle over a key of another kind.
    QCheckBox* toggle(const QString& text, const std::string& key, std::function<bool()> get,
                      std::function<void(bool)> set);
    // Choices with their stored values; a separator where the text is empty.
    QComboBox* picker(const std::string& key, const std::vector<std::pair<QString, Value>>& choices);
    // Radio buttons, one per choice, in a column.
    QWidget* radios(const std::string& key, const std::vector<std::pair<QString, Value>>& choices);
    Stepper* stepper(const std::string& key, std::int64_t minimum, std::int64_t maximum,
                     std::function<QString(std::int64_t)> label);
    // What was typed, exactly: no-break spaces and line breaks kept.
    QPlainTextEdit* textField(const std::string& key);

    // Runs `refresh` now and whenever one of the keys changes.
    void follow(std::vector<std::string> keys, std::function<void()> refresh, QObject* owner);

    static QString fromText(const std::u16string& text) { return QString::fromStdU16String(text); }
    // A text from outside as a control's text: "&" shown, not a mnemonic.
    static QString escaped(const QString& text);

  private:
    void changed(const std::string& key);
    void endBatch();

    SettingsStore& store_;
    std::int64_t token_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::multimap<std::string, std::pair<QPointer<QObject>, std::function<void()>>> followers_;
    std::unique_ptr<SettingsStore::Batch> batch_;
};

} // namespace quivane
