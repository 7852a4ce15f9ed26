#pragma once

#include <functional>

#include <QObject>

class QWidget;

namespace quivane {

// Work that waits for the window's pending paint: the marks that a key
// changes besides its text (the title's and the mode line's marks of unsaved
// changes) follow the frame that shows the letter instead of delaying it.
// Posted behind the window updates already asked for, so a person sees the
// letter first and the marks a moment after, in the next frame; an event
// loop that processes its events (a test's included) runs it before it
// waits again.
class AfterFrame : public QObject {
  public:
    explicit AfterFrame(QObject* parent);

    // Runs `work` after the paints already asked for; a call before it ran
    // replaces the work, which then runs once.
    void post(std::function<void()> work);
    bool isPending() const { return bool(work_); }

  protected:
    bool event(QEvent* event) override;

  private:
    std::function<void()> work_;
};

// A window's mark of unsaved changes set to what `modified` says: at once
// while the window is hidden, else after its pending frame through `slot`
// (made on first use, owned by the window). The answer is asked again when
// the work runs, so the mark shows what holds then.
void markModifiedAfterFrame(QWidget& window, AfterFrame*& slot, std::function<bool()> modified);

} // namespace quivane
