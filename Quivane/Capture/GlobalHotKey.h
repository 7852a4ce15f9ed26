#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace quivane {

class SettingsStore;

// Ctrl+Alt+Space from any program on the X11 display: the key is grabbed on
// the root window (also with Caps Lock and Num Lock on, which X counts as
// modifiers) and its presses run the action on the main thread. A
// combination another program holds leaves nothing registered, silently; on
// Wayland or without a display nothing is registered either.
class GlobalHotKey : public QAbstractNativeEventFilter {
  public:
    explicit GlobalHotKey(std::function<void()> action);
    ~GlobalHotKey() override;
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // Ungrabs every variant and stops listening; again does nothing.
    void unregister();
    // Whether the key is grabbed.
    bool isRegistered() const { return reference_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    std::function<void()> action_;
    bool reference_ = false; // the grabs are held
    bool handler_ = false;   // the filter is installed
    std::uint8_t keycode_ = 0;
    std::uint32_t root_ = 0;
};

// The main window's one hot key, following the setting "globalCapture"
// (default on): made when it turns on, released when it turns off.
class GlobalHotKeyOwner : public QObject {
    Q_OBJECT
  public:
    GlobalHotKeyOwner(SettingsStore& settings, std::function<void()> action, QObject* parent = nullptr);
    ~GlobalHotKeyOwner() override;

    const GlobalHotKey* hotKey() const { return hotKey_.get(); }

  private:
    void update();

    SettingsStore& settings_;
    std::function<void()> action_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::int64_t token_ = 0;
};

} // namespace quivane
