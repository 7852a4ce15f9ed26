#pragma once

// The capture window's state and what it does, without widgets: the
// templates offered by typed key, the chosen template's questions, the filled
// entry for a last edit, and filing it (into its target or a new Denote
// note), with the clocking options and an optional refile run after the
// window has gone. The window draws this state and forwards keys and clicks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "OrgApp/Capture/CaptureTemplates.h"
#include "OrgApp/Capture/SessionCapture.h"
#include "OrgApp/Notes/DenoteCapture.h"
#include "OrgCore/Capture/Capture.h"

namespace quivane {

class AppCommands;
class ClockModel;
class DocumentSession;
class SettingsStore;
class WorkspaceModel;

class CaptureView : public QObject {
    Q_OBJECT
  public:
    // What the view needs of the program and the desktop.
    struct Environment {
        QPointer<WorkspaceModel> workspace;
        QPointer<DocumentSession> session;
        QPointer<AppCommands> commands;
        QPointer<ClockModel> clock;
        SettingsStore* settings = nullptr;
        std::function<std::u16string()> clipboard;
        std::function<Instant()> now;
        // Closes the window "capture"; opens another window by its scene.
        std::function<void()> dismiss;
        std::function<void(const std::u16string& scene)> openWindow;
        // A yes or no question in the window; the answer comes later.
        std::function<void(const std::u16string& question, std::function<void(bool)> answer)> confirm;
    };

    enum class State { list, questions, editor };

    explicit CaptureView(Environment environment, QObject* parent = nullptr);

    // Where a template files, as the window and the capture command say it.
    static std::u16string target(const CaptureTemplate& capture);
    // The date question of a date tree that asks for its date.
    static Capture::Question treeQuestion();

    // The window opened: reset, then take a waiting request.
    void opened();
    void reset();
    void takeRequest();
    void choose(const CaptureTemplate& capture);
    void expand();
    Instant captureDate(Instant now) const;
    void finish(bool refile);
    // Reset and close.
    void cancel();
    // A key press while no template is chosen; true when it was taken.
    bool keyPressed(const std::u16string& characters, bool deleteKey);
    // A group row was clicked.
    void openGroup(const CaptureGroup& group);

    // Asks "Refile to:" in the echo area and moves the just filed entry there.
    static void refile(const SessionCapture::Placed& entry, DocumentSession& session,
                       WorkspaceModel& workspace, AppCommands& commands, const SettingsStore& settings,
                       Instant now);

    State state() const;
    const std::vector<CaptureTemplate>& templates() const { return templates_; }
    const std::vector<CaptureGroup>& groups() const { return groups_; }
    std::vector<CaptureMenuItem> menu() const;
    const std::optional<std::u16string>& problem() const { return problem_; }
    const std::optional<CaptureTemplate>& chosen() const { return template_; }
    const std::vector<Capture::Question>& questions() const { return questions_; }
    const std::vector<std::u16string>& answers() const { return answers_; }
    void setAnswer(std::size_t index, std::u16string answer);
    const std::u16string& text() const { return text_; }
    void setText(std::u16string text) { text_ = std::move(text); }
    std::int64_t cursor() const { return cursor_; }
    const std::u16string& keys() const { return keys_; }
    const std::optional<std::int64_t>& day() const { return day_; }
    const CaptureContext& context() const { return context_; }
    const std::optional<std::u16string>& denoteFile() const { return denoteFile_; }

  Q_SIGNALS:
    // Anything shown changed.
    void changed();
    // The entry editor should take the keyboard focus.
    void focusEditor();

  private:
    Instant currentTime() const;
    void fail(std::u16string message);
    void filed(const SessionCapture::Placed& placed, bool refile);
    void fileInto(const CaptureTemplate& capture, std::optional<std::u16string> file, bool refile,
                  bool confirmed);
    std::optional<std::u16string> firstRoot() const;

    Environment environment_;
    std::vector<CaptureTemplate> templates_ = CaptureTemplates::defaults();
    std::vector<CaptureGroup> groups_;
    std::optional<Instant> treeDate_;
    std::optional<DenoteCapture> denote_;
    std::vector<std::u16string> denoteAnswers_;
    std::optional<std::u16string> denoteFile_;
    std::optional<std::u16string> problem_;
    std::optional<CaptureTemplate> template_;
    std::vector<Capture::Question> questions_;
    std::vector<std::u16string> answers_;
    std::u16string text_;
    std::int64_t cursor_ = 0;
    CaptureContext context_;
    bool editing_ = false;
    std::u16string keys_;
    std::optional<std::int64_t> day_;
    // When the entry was filled: the clock of a clock-in template starts
    // then, whatever day the capture is for.
    std::optional<Instant> filledAt_;
};

} // namespace quivane
