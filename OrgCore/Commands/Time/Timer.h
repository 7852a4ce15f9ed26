#pragma once

// The relative and countdown timer: its value as H:MM:SS, the commands that
// start, pause, stop and set it (they change no text and hand the new value
// to the application as an effect), and the commands that write timer values
// into the text: a value at the caret, a timer list item, shifted values.

#include <cstdint>
#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane::Timer {

// The value in whole seconds at `now`: never negative (a countdown past its
// end counts up again). A paused timer reads its pause instant.
std::int64_t seconds(const OrgTimer& timer, Instant now);
// `format` with every "%s" replaced by the value as H:MM:SS.
std::u16string value(const OrgTimer& timer, Instant now, std::u16string_view format);
// " <" + the value without its last character + ">".
std::u16string modeLine(const OrgTimer& timer, Instant now, std::u16string_view format);
// "TITLE: time out" ("nil" without a title).
std::u16string doneMessage(const OrgTimer& timer);

// Seconds as H:MM:SS, negative values with a leading "-".
std::u16string hms(std::int64_t seconds);
// The first H:MM:SS of a text as seconds; 0 without one.
std::int64_t secondsOf(std::u16string_view text);
// The first run of "[H:][M:]S" completed to H:MM:SS in place; nothing when the
// text has no digits.
std::optional<std::u16string> fixIncomplete(std::u16string_view text);

// Whether point's line starts a timer item ("- 0:05:12 :: note").
bool atTimerItem(EmacsBuffer& buffer);
// Whether the caret lies inside an item of a timer list.
bool atTimerList(const EditContext& context);
// Inserts a timer item with the value text at point: a new list on the line,
// or the next item of the timer list holding point.
void timerItem(EmacsBuffer& buffer, std::u16string_view value);

} // namespace quivane::Timer

namespace quivane {

class TimerStart final : public OrgCommand {
  public:
    explicit TimerStart(bool offset) : offset_(offset) {}
    bool offset() const { return offset_; }
    // "Timer start time set to HH:mm:ss, current value is H:MM:SS".
    static std::u16string message(Instant start, std::int64_t seconds, const EditContext& context);

    std::u16string id() const override { return offset_ ? u"org.timer.start-offset" : u"org.timer.start"; }
    std::u16string title() const override { return offset_ ? u"Start Timer with Offset\u2026" : u"Start Timer"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

  private:
    bool offset_;
};

class InsertTimer final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.timer.insert"; }
    std::u16string title() const override { return u"Insert Timer Value"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class InsertTimerItem final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.timer.item"; }
    std::u16string title() const override { return u"Insert Timer Item"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class TimerPauseOrContinue final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.timer.pause"; }
    std::u16string title() const override { return u"Pause or Continue Timer"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class TimerStop final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.timer.stop"; }
    std::u16string title() const override { return u"Stop Timer"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class TimerSetCountdown final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.timer.set"; }
    std::u16string title() const override { return u"Set Countdown Timer\u2026"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class TimerShowRemaining final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.timer.show-remaining"; }
    std::u16string title() const override { return u"Show Remaining Countdown Time"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class TimerChangeTimes final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.timer.change-times"; }
    std::u16string title() const override { return u"Shift Timer Values in Region\u2026"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
