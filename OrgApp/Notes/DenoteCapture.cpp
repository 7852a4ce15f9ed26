/*
 * Turns the user's Denote prompt preferences into an ordered list of questions, then turns the
 * answers back into a note on disk. The constructor resolves folders, templates and known keywords
 * once and pushes a step word beside each question, so steps[i] names what questions[i] asks.
 * Later, create walks steps and answers by the same index, sorts each answer into a field and
 * hands the fields to DenoteNote::create. Folder and template answers are labels, looked up again
 * in the lists the constructor stored.
 */
#include "OrgApp/Notes/DenoteCapture.h"

#include <algorithm>

#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Notes/RoamActions.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Links/Denote.h"

namespace quivane {
namespace {

Capture::Question question(std::u16string prompt, std::u16string defaultValue,
                           std::vector<std::u16string> choices,
                           Capture::Question::Kind kind = Capture::Question::Kind::text()) {
    Capture::Question out;
    out.prompt = std::move(prompt);
    out.defaultValue = std::move(defaultValue);
    out.choices = std::move(choices);
    out.kind = kind;
    return out;
}

} // namespace

// The folders member is built from the roots member, so roots must stay declared before folders in
// the class: members are initialised in declaration order.
DenoteCapture::DenoteCapture(const std::vector<std::u16string>& workspaceRoots,
                             const std::vector<std::u16string>& paths, const SettingsStore& defaults)
    : roots(DenoteNote::directories(workspaceRoots, defaults)), folders(DenoteNote::folderChoices(roots)) {
    for (const UserConfig::DenoteTemplate& entry : UserConfig::denoteTemplates(defaults)) {
        templates.emplace_back(entry.key, entry.text);
    }
    std::vector<std::u16string> known;
    for (const std::u16string& path : paths) {
        for (const std::u16string& keyword : Denote::name(path).keywords)
            known.push_back(keyword);
    }
    known = Denote::keywords(known);

    steps.push_back(u"title");
    questions.push_back(question(u"New file TITLE", u"", {}));
    for (const std::u16string& word : OrgPreferences::denotePrompts(defaults)) {
        // Title is already in steps, so a preference list of keywords, title, keywords asks just
        // for title and keywords.
        if (std::find(steps.begin(), steps.end(), word) != steps.end()) continue;
        if (word == u"keywords") {
            questions.push_back(question(u"New file KEYWORDS", u"", known));
        } else if (word == u"subdirectory" && folders.size() >= 2) {
            std::vector<std::u16string> labels;
            for (const DenoteNote::FolderChoice& choice : folders)
                labels.push_back(choice.label);
            questions.push_back(question(u"Select SUBDIRECTORY", u".", labels));
        } else if (word == u"date") {
            questions.push_back(
                question(u"DATE and TIME for note", u"", {}, Capture::Question::Kind::date(true, false)));
        } else if (word == u"template" && !templates.empty()) {
            std::vector<std::u16string> keys;
            for (const auto& entry : templates)
                keys.push_back(entry.first);
            questions.push_back(question(u"Select TEMPLATE key", keys.front(), keys));
        } else if (word == u"signature") {
            questions.push_back(question(u"New file SIGNATURE", u"", {}));
        } else {
            // A word with nothing to choose from, such as subdirectory with a single folder or
            // template with none configured, ends up here like an unknown word. Skipping the push
            // below keeps steps and questions the same length.
            continue;
        }
        steps.push_back(word);
    }
}

std::u16string DenoteCapture::create(const std::vector<std::u16string>& answers, Instant now) const {
    if (roots.empty()) throw NoteFailure(u"No folder for new notes");
    std::u16string title;
    std::vector<std::u16string> keywords;
    std::u16string folder = roots.front();
    Instant date = now;
    std::u16string templateText;
    std::u16string signature;
    // Answers may be fewer than steps; a step without one keeps the default set above.
    for (size_t i = 0; i < steps.size() && i < answers.size(); ++i) {
        const std::u16string& step = steps[i];
        const std::u16string& answer = answers[i];
        if (step == u"title") {
            title = NoteFiles::trimBlanks(answer);
        } else if (step == u"keywords") {
            keywords = NoteFiles::splitKeywords(answer, true);
        } else if (step == u"subdirectory") {
            // The "." offered as default is a label only when there is one root. With several, the
            // labels are abbreviated paths, "." matches none of them and the first root stands.
            folder = roots.front();
            for (const DenoteNote::FolderChoice& choice : folders) {
                if (NoteFiles::sameLabel(answer, choice.label)) {
                    folder = choice.path;
                    break;
                }
            }
        } else if (step == u"date") {
            // An empty answer and one that can't be read as a date both mean now.
            date = answer.empty() ? now : RoamActions::date(answer, now, calendar).value_or(now);
        } else if (step == u"template") {
            templateText.clear();
            for (const auto& entry : templates) {
                if (NoteFiles::sameLabel(answer, entry.first)) {
                    templateText = entry.second;
                    break;
                }
            }
        } else if (step == u"signature") {
            signature = answer;
        }
    }
    return DenoteNote::create(title, keywords, folder, roots, date, signature, templateText, calendar).path;
}

} // namespace quivane
