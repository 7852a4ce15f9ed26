#pragma once

// The main window's note commands: daily notes ("app.dailies."), finding,
// linking, creating and renaming notes ("app.node.") and the Denote sequence
// commands ("app.node.sequence-"). A plain value built afresh for every
// command: the session and closures it carries are how it reads the
// workspace and talks to the user. It never waits: a question goes out
// through `ask` and the flow goes on in the answer closure, which holds a
// copy of the runner; a cancelled question ends the flow with nothing
// written. Every outcome is one line through `show`.
//
// Its parts: daily notes and the shared flow in RoamActions.cpp, finding,
// linking and creating notes in RoamActionsFind.cpp, renaming from front
// matter in RoamActionsRename.cpp, and the sequence commands in
// DenoteSequenceActions.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Notes/NoteSession.h"
#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Notes/DenoteSequence.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgIndex/IndexStore.h"

namespace quivane {

class SettingsStore;

struct RoamActions {
    using Node = IndexStore::Node;
    using Answer = std::function<void(std::optional<std::u16string>)>;

    // What the chooser hands its action: a note the index knows, or one just made.
    struct NodeChoice {
        std::optional<Node> existing;
        std::u16string path; // a created note's
        std::u16string id;
        std::u16string title;
    };
    using NodeAction = std::function<void(const NodeChoice&)>;

    struct DenoteAnswers {
        std::vector<std::u16string> keywords;
        std::optional<std::u16string> folder;
        std::optional<Instant> date;
        std::u16string templateText;
        std::u16string signature;
    };

    std::shared_ptr<NoteSession> session;
    std::function<std::vector<std::u16string>()> roots;
    std::function<std::vector<Node>()> nodes;
    std::function<void(const std::u16string&)> show;
    std::function<void(Prompt, Answer)> ask;
    std::function<void(const std::u16string&, std::int64_t)> open;
    std::function<void(const std::u16string& target, const std::u16string& description)> insertLink;
    std::function<void()> refresh;
    std::function<bool(const std::vector<std::u16string>&)> reachFolders =
        [](const std::vector<std::u16string>&) { return true; };

    // The program's settings store (it outlives every window), the clock,
    // the ID maker, the calendar and the user's name; tests replace them.
    const SettingsStore* defaults = nullptr;
    std::function<Instant()> clock;
    std::function<std::u16string()> newID;
    CalendarContext calendar = CalendarContext::systemZone();
    std::u16string userName;

    RoamActions(std::shared_ptr<NoteSession> session, std::function<std::vector<std::u16string>()> roots,
                std::function<std::vector<Node>()> nodes, std::function<void(const std::u16string&)> show,
                std::function<void(Prompt, Answer)> ask,
                std::function<void(const std::u16string&, std::int64_t)> open,
                std::function<void(const std::u16string&, const std::u16string&)> insertLink,
                std::function<void()> refresh, const SettingsStore& defaults);

    void run(const std::u16string& id) const;
    void gotoDate(Instant date) const;
    void capture(Instant date) const;
    // A typed date answer: the typed time, else the time of day of `now`.
    static std::optional<Instant> date(std::u16string_view text, Instant now,
                                       const CalendarContext& calendar);

    // --- Finding, linking and creating ---
    void chooseNode(const std::u16string& question, const std::optional<std::u16string>& silo,
                    const NodeAction& action) const;
    void createDenote(const std::u16string& title, const std::vector<Node>& known,
                      const std::optional<std::u16string>& silo,
                      const std::optional<std::u16string>& signature, const NodeAction& action) const;
    void createDenote(const std::u16string& title, const std::vector<std::u16string>& folders,
                      std::vector<std::u16string> prompts,
                      const std::vector<std::pair<std::u16string, std::u16string>>& templates,
                      const std::vector<std::u16string>& keywords, const DenoteAnswers& answers,
                      const NodeAction& action) const;

    // --- Renaming ---
    void renameFromFrontMatter() const;
    void renameNote() const;
    void renameFolderFromFrontMatter() const;
    void rename(const std::u16string& from, const std::u16string& to) const;
    // Saves an open buffer first, moves without replacing, closes the old
    // buffer; throws NoteFailure.
    void move(const std::u16string& from, const std::u16string& to) const;

    // --- Sequences ---
    void runSequence(const std::u16string& command) const;

  private:
    Instant now() const;
    const SettingsStore& store() const { return *defaults; }
    void siloFlow(bool create) const;
    void openAtEnd(const std::u16string& path) const;
    void dateQuestion(const std::u16string& message, bool capture) const;
    void step(bool next) const;
    void file(Instant date, std::vector<std::u16string> answers) const;
    void askCapture(Instant date, size_t index, std::vector<std::u16string> answers) const;

    struct SequenceState;
    void chooseSequenceFile(const std::u16string& prompt,
                            const std::vector<DenoteSequence::FileSequence>& files,
                            const std::function<void(const DenoteSequence::FileSequence&)>& action) const;
    void currentOrChosen(const std::shared_ptr<const SequenceState>& state, const std::u16string& prompt,
                         const std::function<void(const std::u16string&)>& action) const;
    void newNote(const std::function<std::u16string()>& sequence) const;
    void findSibling(const std::shared_ptr<const SequenceState>& state, const std::u16string& of, bool next,
                     std::vector<DenoteSequence::FileSequence> among) const;
    void findRelatives(const std::shared_ptr<const SequenceState>& state) const;
    void linkSequence(const std::shared_ptr<const SequenceState>& state) const;
    void hierarchy(const std::shared_ptr<const SequenceState>& state) const;
    void reparent(const std::shared_ptr<const SequenceState>& state, bool recursive) const;
    void renameAsParent(const std::shared_ptr<const SequenceState>& state) const;
    void convert(const std::shared_ptr<const SequenceState>& state) const;
    // The new path, or nothing when it stopped; problems go to `problem`
    // (else `show`).
    std::optional<std::u16string>
    renameSequence(const std::u16string& path, const std::u16string& signature, bool reopen,
                   const std::function<void(const std::u16string&)>& problem) const;
};

} // namespace quivane
