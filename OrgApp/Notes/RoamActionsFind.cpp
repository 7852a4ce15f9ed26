// Finding a note by title and opening it or linking to it; a title no note
// has makes a new one, an org-roam node file or a Denote note through the
// configured questions, also in a chosen silo.

#include <map>

#include "OrgApp/Notes/DenoteNote.h"
#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Notes/RoamActions.h"
#include "OrgApp/Notes/RoamNode.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

void RoamActions::chooseNode(const std::u16string& question, const std::optional<std::u16string>& silo,
                             const NodeAction& action) const {
    std::vector<Node> kept;
    for (Node& node : nodes()) {
        if (silo) {
            std::u16string prefix = *silo;
            if (prefix.empty() || prefix.back() != u'/') prefix += u'/';
            if (!utf8ToUtf16(node.location.path).starts_with(prefix)) continue;
        }
        kept.push_back(std::move(node));
    }
    std::map<std::u16string, int> counts;
    for (const Node& node : kept)
        ++counts[toNFC(node.title)];
    std::vector<std::u16string> labels;
    for (const Node& node : kept) {
        labels.push_back(counts[toNFC(node.title)] > 1
                             ? node.title + u" (" +
                                   NoteFiles::lastComponent(utf8ToUtf16(node.location.path)) + u")"
                             : node.title);
    }
    Prompt prompt;
    prompt.key = u"node";
    prompt.message = question;
    prompt.choices = labels;
    ask(prompt, [self = *this, silo, action, kept, labels](std::optional<std::u16string> answer) {
        if (!answer) return;
        for (size_t i = 0; i < labels.size(); ++i) {
            if (NoteFiles::sameLabel(*answer, labels[i])) {
                action(NodeChoice{kept[i], u"", u"", u""});
                return;
            }
        }
        const std::u16string title = NoteFiles::trimBlanks(*answer);
        if (title.empty()) return;
        if (OrgPreferences::usesDenote(self.store()) || silo) {
            self.createDenote(title, kept, silo, std::nullopt, action);
            return;
        }
        const std::optional<std::u16string> folder = RoamNode::directory(self.roots(), self.store());
        if (!folder) {
            self.show(u"No folder for new nodes");
            return;
        }
        if (!self.reachFolders({*folder})) return;
        RoamNode::Created created;
        try {
            created = RoamNode::create(title, *folder, self.now(), self.newID);
        } catch (const std::exception& error) {
            self.show(u"Can't make the node: " + NoteFiles::describe(error));
            return;
        }
        self.refresh();
        self.show(u"Created " + NoteFiles::lastComponent(created.path));
        action(NodeChoice{std::nullopt, created.path, created.id, title});
    });
}

void RoamActions::siloFlow(bool create) const {
    const std::vector<std::u16string> silos = DenoteNote::silos(roots(), store());
    if (silos.empty()) {
        show(u"No folder for new notes");
        return;
    }
    std::vector<std::u16string> labels;
    for (const std::u16string& silo : silos)
        labels.push_back(DenoteNote::abbreviated(silo));
    Prompt prompt;
    prompt.key = u"silo";
    prompt.message = u"Select a silo: ";
    prompt.choices = labels;
    prompt.requireMatch = true;
    ask(prompt, [self = *this, create, silos, labels](std::optional<std::u16string> answer) {
        if (!answer) return;
        std::optional<std::u16string> chosen;
        for (size_t i = 0; i < labels.size() && !chosen; ++i) {
            if (NoteFiles::sameLabel(*answer, labels[i])) chosen = silos[i];
        }
        if (!chosen) return;
        const NodeAction openNote = [self](const NodeChoice& choice) {
            if (choice.existing) {
                self.open(utf8ToUtf16(choice.existing->location.path), choice.existing->location.start);
            } else {
                self.openAtEnd(choice.path);
            }
        };
        if (!create) {
            self.chooseNode(u"Node: ", chosen, openNote);
            return;
        }
        Prompt title;
        title.key = u"title";
        title.message = u"New file TITLE: ";
        self.ask(title, [self, chosen, openNote](std::optional<std::u16string> typed) {
            if (!typed) return;
            self.createDenote(NoteFiles::trimBlanks(*typed), self.nodes(), chosen, std::nullopt, openNote);
        });
    });
}

void RoamActions::createDenote(const std::u16string& title, const std::vector<Node>& known,
                               const std::optional<std::u16string>& silo,
                               const std::optional<std::u16string>& signature,
                               const NodeAction& action) const {
    const std::vector<std::u16string> folders =
        silo ? std::vector<std::u16string>{*silo} : DenoteNote::directories(roots(), store());
    if (folders.empty()) {
        show(u"No folder for new notes");
        return;
    }
    DenoteAnswers answers;
    answers.signature = signature.value_or(u"");
    std::vector<std::u16string> steps;
    for (const std::u16string& word : OrgPreferences::denotePrompts(store())) {
        if (!(signature && word == u"signature")) steps.push_back(word);
    }
    std::vector<std::pair<std::u16string, std::u16string>> templates;
    for (const UserConfig::DenoteTemplate& entry : UserConfig::denoteTemplates(store()))
        templates.emplace_back(entry.key, entry.text);
    std::vector<std::u16string> keywords;
    for (const Node& node : known) {
        for (const std::u16string& keyword : Denote::name(utf8ToUtf16(node.location.path)).keywords) {
            keywords.push_back(keyword);
        }
    }
    createDenote(title, folders, std::move(steps), templates, Denote::keywords(keywords), answers, action);
}

void RoamActions::createDenote(const std::u16string& title, const std::vector<std::u16string>& folders,
                               std::vector<std::u16string> prompts,
                               const std::vector<std::pair<std::u16string, std::u16string>>& templates,
                               const std::vector<std::u16string>& keywords, const DenoteAnswers& answers,
                               const NodeAction& action) const {
    // The next question the settings ask, skipping those that don't apply.
    while (!prompts.empty()) {
        const std::u16string word = prompts.front();
        const std::vector<std::u16string> rest(prompts.begin() + 1, prompts.end());
        Prompt prompt;
        prompt.key = word;
        std::function<void(DenoteAnswers&, const std::u16string&)> store;
        if (word == u"keywords") {
            prompt.message = u"New file KEYWORDS: ";
            prompt.choices = keywords;
            store = [](DenoteAnswers& a, const std::u16string& text) {
                a.keywords = NoteFiles::splitKeywords(text, false);
            };
        } else if (word == u"subdirectory") {
            const std::vector<DenoteNote::FolderChoice> choices = DenoteNote::folderChoices(folders);
            if (choices.size() < 2) {
                prompts.erase(prompts.begin());
                continue;
            }
            prompt.message = u"Select SUBDIRECTORY: ";
            for (const DenoteNote::FolderChoice& choice : choices)
                prompt.choices.push_back(choice.label);
            prompt.requireMatch = true;
            store = [choices, first = folders.front()](DenoteAnswers& a, const std::u16string& text) {
                a.folder = first;
                for (const DenoteNote::FolderChoice& choice : choices) {
                    if (NoteFiles::sameLabel(text, choice.label)) {
                        a.folder = choice.path;
                        break;
                    }
                }
            };
        } else if (word == u"date") {
            prompt.message = u"DATE and TIME for note: ";
            prompt.date = Prompt::DateRead{};
            prompt.requireMatch = true;
            store = [self = *this](DenoteAnswers& a, const std::u16string& text) {
                a.date = date(text, self.now(), self.calendar);
            };
        } else if (word == u"template") {
            if (templates.empty()) {
                prompts.erase(prompts.begin());
                continue;
            }
            prompt.message = u"Select TEMPLATE key: ";
            for (const auto& entry : templates)
                prompt.choices.push_back(entry.first);
            prompt.requireMatch = true;
            store = [templates](DenoteAnswers& a, const std::u16string& text) {
                a.templateText.clear();
                for (const auto& entry : templates) {
                    if (NoteFiles::sameLabel(text, entry.first)) {
                        a.templateText = entry.second;
                        break;
                    }
                }
            };
        } else if (word == u"signature") {
            prompt.message = u"New file SIGNATURE: ";
            store = [](DenoteAnswers& a, const std::u16string& text) { a.signature = text; };
        } else {
            prompts.erase(prompts.begin());
            continue;
        }
        ask(prompt, [self = *this, title, folders, rest, templates, keywords, answers, action,
                     store](std::optional<std::u16string> answer) {
            if (!answer) return;
            DenoteAnswers next = answers;
            store(next, *answer);
            self.createDenote(title, folders, rest, templates, keywords, next, action);
        });
        return;
    }
    const std::u16string folder = answers.folder.value_or(folders.front());
    if (!reachFolders({folder})) return;
    DenoteNote::Created created;
    try {
        created = DenoteNote::create(title, answers.keywords, folder, folders, answers.date.value_or(now()),
                                     answers.signature, answers.templateText, calendar);
    } catch (const std::exception& error) {
        show(u"Can't make the note: " + NoteFiles::describe(error));
        return;
    }
    refresh();
    show(u"Created " + NoteFiles::lastComponent(created.path));
    action(NodeChoice{std::nullopt, created.path, created.id, title});
}

} // namespace quivane
