/*
 * Keeps track of recently clocked headings while their files change. A ClockTask remembers a
 * heading by path, title, ordinal and optional ID, and index() finds it again in a freshly parsed
 * model; the other lookups build on that. Pushing a task checks the history against the current
 * files, dropping entries that are gone and updating the rest, while selection() turns the tasks
 * into keyed menu lines that fastSelection() lays out. Both push() and selection() go through a
 * Files cache that lives for one call, so files shared by several tasks are not read or parsed
 * again.
 */
#include "OrgCore/Commands/Clock/ClockHistory.h"

#include <algorithm>
#include <map>
#include <memory>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Parses the whole text on each call; callers with several questions about one text do better with
// the overloads that take a model.
DocumentModel modelOf(std::u16string_view text) {
    return DocumentModel(OrgParser::parse(text, OrgSettings::defaults()));
}

ClockTask taskOf(const DocumentModel& model, std::int64_t n, std::u16string path) {
    const auto& h = model.headings[static_cast<size_t>(n)];
    return ClockTask{std::move(path), h.title, n, h.id()};
}

// The last plain property `key` (compared in upper case) of a heading.
std::optional<std::u16string> ownProperty(const HeadingInfo& heading, std::u16string_view key) {
    // Walking backwards makes the last definition win. Only the property's key is folded, so `key`
    // must be passed in upper case.
    for (auto p = heading.properties().rbegin(); p != heading.properties().rend(); ++p)
        if (!p->additive && toUpperFull(p->key) == key) return p->value;
    return std::nullopt;
}

std::u16string_view trimBlanks(std::u16string_view s) {
    const auto first = s.find_first_not_of(u" \t");
    if (first == std::u16string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(u" \t") - first + 1);
}

// Texts read at most once per call, and their models parsed at most once
// (or handed in by the caller, who may hold them already).
class Files {
  public:
    // Only the reader's address is kept, so the reader must outlive this object. One of the two
    // sources is set, and the other stays null.
    explicit Files(const ClockHistory::Reader& read) : read_(&read) {}
    explicit Files(const ClockHistory::ModelReader& models) : models_(&models) {}
    // A failed read is remembered as an empty optional and not tried again. The reference stays
    // valid while more files are added, since map nodes do not move.
    const std::optional<std::u16string>& text(const std::u16string& path) {
        auto it = texts_.find(path);
        if (it == texts_.end())
            it = texts_.emplace(path, read_ && *read_ ? (*read_)(path) : std::nullopt).first;
        return it->second;
    }
    // The pointer is borrowed from the cache and lasts as long as this object; null means the file
    // could not be read or has no model.
    const DocumentModel* model(const std::u16string& path) {
        auto it = parsed_.find(path);
        if (it == parsed_.end()) {
            std::shared_ptr<const DocumentModel> model;
            // With a model source the text is never consulted, so text() has nothing to give for
            // such an object.
            if (models_) {
                if (*models_) model = (*models_)(path);
            } else if (const auto& t = text(path)) {
                model = std::make_shared<const DocumentModel>(modelOf(*t));
            }
            it = parsed_.emplace(path, std::move(model)).first;
        }
        return it->second.get();
    }

  private:
    const ClockHistory::Reader* read_ = nullptr;
    const ClockHistory::ModelReader* models_ = nullptr;
    std::map<std::u16string, std::optional<std::u16string>> texts_;
    std::map<std::u16string, std::shared_ptr<const DocumentModel>> parsed_;
};

std::optional<std::u16string> lineIn(const ClockTask& task, const DocumentModel& model,
                                     std::u16string_view text) {
    const auto n = task.index(model);
    if (!n) return std::nullopt;
    const auto& h = model.headings[static_cast<size_t>(*n)];
    std::u16string parts;
    auto add = [&](const std::u16string& part) {
        if (part.empty()) return;
        if (!parts.empty()) parts += u' ';
        parts += part;
    };
    if (h.todo) add(*h.todo);
    if (h.priority() && !h.priority()->empty()) add(u"[#" + *h.priority() + u"]");
    add(h.title);
    std::u16string out = ClockHistory::category(*n, model, text, task.path);
    // The width counts user-visible characters rather than UTF-16 units, so accents and emoji do
    // not upset the columns. A category of 12 or more is not cut.
    const auto width = graphemeCount(out);
    if (width < 12) out.append(static_cast<size_t>(12 - width), u' ');
    return out + u"  " + parts;
}

} // namespace

std::optional<ClockTask> ClockTask::at(std::int64_t offset, std::u16string_view text, std::u16string path) {
    return at(offset, modelOf(text), std::move(path));
}

std::optional<ClockTask> ClockTask::at(std::int64_t offset, const DocumentModel& model, std::u16string path) {
    // The headings are in text order: the last one starting at or before.
    const auto after =
        std::upper_bound(model.headings.begin(), model.headings.end(), offset,
                         [](std::int64_t at, const HeadingInfo& h) { return at < h.headingRange.start; });
    // With headings starting at 10, 40 and 90, offset 40 gives an iterator to the third and so
    // index 1; offset 39 gives index 0. Offset 5 lies before the first heading and has no task.
    if (after == model.headings.begin()) return std::nullopt;
    return taskOf(model, static_cast<std::int64_t>(after - model.headings.begin()) - 1, std::move(path));
}

// Looks for the heading from the surest sign to the weakest: the ID, then the old ordinal if the
// title there still agrees, then the first heading with that title. An ID that is no longer found
// falls through to the other two.
std::optional<std::int64_t> ClockTask::index(const DocumentModel& model) const {
    const auto count = static_cast<std::int64_t>(model.headings.size());
    if (id)
        for (std::int64_t i = 0; i < count; ++i)
            if (ownProperty(model.headings[static_cast<size_t>(i)], u"ID") == *id) return i;
    // The title check catches headings that have shifted: when a new one is inserted above, the
    // old ordinal may point at its neighbour.
    if (ordinal >= 0 && ordinal < count && model.headings[static_cast<size_t>(ordinal)].title == title)
        return ordinal;
    for (std::int64_t i = 0; i < count; ++i)
        if (model.headings[static_cast<size_t>(i)].title == title) return i;
    return std::nullopt;
}

std::optional<std::int64_t> ClockTask::locate(std::u16string_view text) const {
    return locate(modelOf(text));
}

std::optional<std::int64_t> ClockTask::locate(const DocumentModel& model) const {
    const auto n = index(model);
    if (!n) return std::nullopt;
    return model.headings[static_cast<size_t>(*n)].headingRange.start;
}

// Takes title, ordinal and ID anew from the text, so a task found by its ID picks up a changed
// title.
std::optional<ClockTask> ClockTask::refreshed(std::u16string_view text) const {
    const DocumentModel model = modelOf(text);
    const auto n = index(model);
    if (!n) return std::nullopt;
    return taskOf(model, *n, path);
}

nlohmann::json ClockTask::toJson() const {
    nlohmann::json out{{"path", utf16ToUtf8(path)}, {"title", utf16ToUtf8(title)}, {"ordinal", ordinal}};
    // The key is left out when there is no ID; fromJson reads that and an explicit null alike.
    if (id) out["id"] = utf16ToUtf8(*id);
    return out;
}

std::optional<ClockTask> ClockTask::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto path = json.find("path");
    const auto title = json.find("title");
    const auto ordinal = json.find("ordinal");
    // A missing or wrongly typed field rejects the whole record. The ordinal's range is not
    // checked here, because index() does so against the model at hand.
    if (path == json.end() || !path->is_string() || title == json.end() || !title->is_string() ||
        ordinal == json.end() || !ordinal->is_number_integer())
        return std::nullopt;
    ClockTask task{utf8ToUtf16(path->get<std::string>()), utf8ToUtf16(title->get<std::string>()),
                   ordinal->get<std::int64_t>(), std::nullopt};
    if (const auto id = json.find("id"); id != json.end()) {
        if (id->is_string())
            task.id = utf8ToUtf16(id->get<std::string>());
        else if (!id->is_null())
            return std::nullopt;
    }
    return task;
}

namespace ClockHistory {

namespace {

// Puts the task in front of the entries that can still be found. Entries whose file or heading is
// gone are dropped, and the survivors are rebuilt from the current model.
std::vector<ClockTask> pushed(const ClockTask& task, const std::vector<ClockTask>& history,
                              std::int64_t length, Files& files) {
    const auto limit = static_cast<size_t>(std::max<std::int64_t>(length, 1));
    std::optional<std::int64_t> pushedAt;
    // Duplicates are recognised by where the heading starts in the file, not by comparing fields,
    // so an entry stored under an older title still counts as the same task. If the new task
    // cannot be found, no entry is treated as its duplicate.
    if (const auto* model = files.model(task.path))
        if (auto n = task.index(*model))
            pushedAt = model->headings[static_cast<size_t>(*n)].headingRange.start;
    std::vector<ClockTask> kept;
    for (const auto& entry : history) {
        const auto* model = files.model(entry.path);
        if (!model) continue;
        const auto n = entry.index(*model);
        if (!n) continue;
        if (pushedAt && entry.path == task.path &&
            model->headings[static_cast<size_t>(*n)].headingRange.start == *pushedAt)
            continue;
        kept.push_back(taskOf(*model, *n, entry.path));
    }
    // Leaves room for the new task: with a limit of 5 and seven survivors, four are kept. A length
    // of 0 or less counts as 1, so the new task itself stays.
    if (kept.size() >= limit) kept.resize(limit - 1);
    kept.insert(kept.begin(), task);
    return kept;
}

} // namespace

std::vector<ClockTask> push(const ClockTask& task, const std::vector<ClockTask>& history, std::int64_t length,
                            const Reader& read) {
    Files files(read);
    return pushed(task, history, length, files);
}

std::vector<ClockTask> push(const ClockTask& task, const std::vector<ClockTask>& history, std::int64_t length,
                            const ModelReader& models) {
    Files files(models);
    return pushed(task, history, length, files);
}

std::optional<std::vector<Choice>> selection(const std::optional<ClockTask>& defaultTask,
                                             const std::optional<ClockTask>& interrupted,
                                             const std::optional<ClockTask>& current,
                                             const std::vector<ClockTask>& history, const Reader& read) {
    std::vector<ClockTask> recent;
    // Only neighbouring repeats collapse: A, A, B, A becomes A, B, A.
    for (const auto& entry : history)
        if (recent.empty() || !(recent.back() == entry)) recent.push_back(entry);
    // Without any history there is no menu, even when a default or current task is given.
    if (recent.empty()) return std::nullopt;

    Files files(read);
    std::vector<Choice> choices;
    // Answers whether the task could be shown; one whose file or heading is missing leaves no line
    // and no error.
    auto offer = [&](const ClockTask& task, char32_t key, std::u16string_view section) {
        const auto* model = files.model(task.path);
        if (!model) return false;
        // This cache was built from a text reader, so having a model means the text was read and
        // the optional holds a value.
        auto text = lineIn(task, *model, *files.text(task.path));
        if (!text) return false;
        choices.push_back(Choice{key, std::u16string(section), task, std::move(*text)});
        return true;
    };
    if (defaultTask) offer(*defaultTask, U'd', u"Default Task");
    if (interrupted) offer(*interrupted, U'i', u"The task interrupted by starting the last one");
    if (current) offer(*current, U'c', u"Current Clocking Task");
    // Keys run from 1 to 9, then A to Z; later entries have no key to offer.
    int made = 0;
    for (const auto& task : recent) {
        // 35 is the 9 digits plus the 26 letters. `made` = 0 gives 1, 8 gives 9, 9 gives A and 34
        // gives Z.
        if (made >= 35) break;
        const char32_t key =
            made < 9 ? static_cast<char32_t>(U'1' + made) : static_cast<char32_t>(U'A' + made - 9);
        // The count moves on only for a task that was shown, so a vanished one leaves no gap in
        // the keys.
        if (offer(task, key, u"Recent Tasks")) ++made;
    }
    return choices;
}

std::optional<std::u16string> line(const ClockTask& task, std::u16string_view text) {
    return lineIn(task, modelOf(text), text);
}

// Asks the nearest source first: the heading's own property, its ancestors from the inside out,
// the last #+CATEGORY line of the text, the file's properties, and at last the file name.
std::u16string category(std::int64_t n, const DocumentModel& model, std::u16string_view text,
                        std::u16string_view path) {
    // Climbs by parent index; a missing or out-of-range parent ends the climb.
    for (std::optional<std::int64_t> at = n;
         at && *at >= 0 && *at < static_cast<std::int64_t>(model.headings.size());
         at = model.headings[static_cast<size_t>(*at)].parent)
        if (auto value = ownProperty(model.headings[static_cast<size_t>(*at)], u"CATEGORY")) return *value;

    std::optional<std::u16string> keyword;
    size_t start = 0;
    // The bound includes the text size, so an empty last line is visited too; `start` then becomes
    // size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) end = text.size();
        const auto lineText = text.substr(start, end - start);
        constexpr std::u16string_view prefix = u"#+CATEGORY:";
        if (lineText.size() >= prefix.size()) {
            bool same = true;
            for (size_t i = 0; i < prefix.size() && same; ++i) {
                char16_t c = lineText[i];
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
                same = c == prefix[i];
            }
            // Later lines overwrite earlier ones, so the last keyword wins, and it applies to the
            // whole file wherever it stands. The letters match in either case, but the line must
            // begin with the prefix.
            if (same) keyword = std::u16string(trimBlanks(lineText.substr(prefix.size())));
        }
        start = end + 1;
    }
    // A keyword line with no value still counts and gives an empty category.
    if (keyword) return *keyword;

    for (auto p = model.fileProperties.rbegin(); p != model.fileProperties.rend(); ++p)
        if (!p->additive && toUpperFull(p->key) == u"CATEGORY") return p->value;

    auto name =
        path.substr(path.find_last_of(u'/') == std::u16string_view::npos ? 0 : path.find_last_of(u'/') + 1);
    // Only the last extension goes: "dir/notes.v2.org" gives "notes.v2".
    if (const auto dot = name.find_last_of(u'.'); dot != std::u16string_view::npos)
        name = name.substr(0, dot);
    return std::u16string(name);
}

// A label is written when the section differs from the previous choice's, so choices of one
// section must stand together, as selection() leaves them; otherwise the label would appear again.
FastSelection fastSelection(const std::vector<Choice>& choices) {
    FastSelection menu;
    const std::u16string* section = nullptr;
    for (const auto& choice : choices) {
        if (!section || *section != choice.section)
            menu.items.push_back(FastSelection::label(choice.section));
        // Points into `choices`, which is not changed during the loop, so no section name is
        // copied just to be compared.
        section = &choice.section;
        menu.items.push_back(FastSelection::option(choice.key, choice.line));
        menu.items.push_back(FastSelection::newline());
    }
    return menu;
}

} // namespace ClockHistory
} // namespace quivane
