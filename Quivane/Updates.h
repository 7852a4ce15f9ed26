#pragma once

#include <QObject>

namespace quivane {

// The updater. This program names no update feed (it is updated by the
// system's package manager), so starting it makes no controller and a check
// can never start: "Check for Updates…" stays disabled for the whole run.
class Updates : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Looks for the update feed once; a second call changes nothing.
    void start();
    bool canCheck() const { return canCheck_; }
    bool started() const { return started_; }
    // Asks the updater for a check; nothing without one.
    void checkNow();
    // The automatic-check flag: off without an updater, and setting it then has no effect.
    bool automaticallyChecks() const { return false; }
    void setAutomaticallyChecks(bool) {}

  Q_SIGNALS:
    void canCheckChanged();

  private:
    bool canCheck_ = false;
    bool started_ = false;
};

} // namespace quivane
