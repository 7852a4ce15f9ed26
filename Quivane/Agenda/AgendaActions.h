#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Quivane/Agenda/AgendaView.h"

namespace quivane {

class ClockModel;
class DocumentSession;

// What the agenda window does to the entries behind its lines: commands run
// in their files (open or not), questions asked in the window, marks and
// bulk actions, archive, refile and clock-in, and the window's key handler.
// It fills in the agenda view's action hooks, so the row menu, the keys and
// the toolbar reach the same operations. Main thread only.
class AgendaActions : public QObject {
    Q_OBJECT
  public:
    AgendaActions(AgendaView& view, DocumentSession& session, ClockModel* clock, QObject* parent = nullptr);
    ~AgendaActions() override;

    // Brings a window forward by its id ("main", "capture").
    std::function<void(const std::string& id)> openWindow;
    // Close the agenda window (q, Escape) and quit the program (the preset's
    // C-x C-c); both may end the window, so they run after the key.
    std::function<void()> close;
    std::function<void()> quit;

    // --- Entry commands ---
    void run(std::shared_ptr<const OrgCommand> command, bool atMarker,
             std::map<std::u16string, std::u16string> answers, std::optional<std::u16string> itemID);
    void answerPrompt();

    // --- Marks and bulk actions ---
    void askBulk();
    // What one entry's action gave: the text to show, and whether it failed.
    struct Outcome {
        std::optional<std::u16string> text;
        bool failed = false;
    };
    using Body = std::function<Outcome(const AgendaView::EntryRef&, std::int64_t)>;
    struct Visit {
        // The message to show; none: nothing was said.
        std::optional<std::u16string> message;
        std::int64_t done = 0;
        std::int64_t skipped = 0;
        std::vector<AgendaView::EntryRef> failed;
    };
    // Visits the references by path, then from the end of each file towards
    // its start, each found again in its file. With failures and nothing
    // skipped the message says how many were done and gives the first failure.
    Visit eachEntry(std::vector<AgendaView::EntryRef> refs, const Body& body);
    // Applies `body` to each marked entry, reports, keeps only the failed
    // ones marked and recomputes.
    void bulk(const Body& body);

    // --- Archive, refile, clock ---
    void archive();
    void refile(bool marked);
    void clockIn();

    // --- Keys ---
    enum class Result { handled, ignored };
    Result handle(const AgendaKey& press);

  private:
    Body commandBody(std::shared_ptr<const OrgCommand> command,
                     std::map<std::u16string, std::u16string> answers);
    void askValue(std::u16string title, std::function<void(std::u16string)> then);
    Result second(const std::u16string& prefix, const AgendaKey& press);
    // The parts of handle, for a press whose modifiers are the significant
    // ones: moving and opening (none when the press is not one of those),
    // and a plain key's character.
    std::optional<Result> navigate(const AgendaKey& press);
    Result plainKey(char16_t c);
    // Runs a command through the view, as a key does.
    Result runCommand(std::shared_ptr<const OrgCommand> command, bool atMarker = false);
    bool dated() const;
    // The preset quits by C-x C-c (the Emacs keys do).
    bool quitsByControlX() const;
    Instant now() const;

    AgendaView& view_;
    DocumentSession& session_;
    ClockModel* clock_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
