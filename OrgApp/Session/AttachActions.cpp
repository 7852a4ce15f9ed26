#include "OrgApp/Session/AttachActions.h"

#include <algorithm>

#include <unistd.h>

#include <QString>
#include <QUrl>
#include <QUuid>

#include "OrgApp/Workspace/Trash.h"
#include "OrgCore/Commands/Notes/Attach.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

Prompt question(std::u16string key, std::u16string message, std::vector<std::u16string> choices = {},
                bool requireMatch = false, std::u16string initial = {}) {
    Prompt prompt;
    prompt.key = std::move(key);
    prompt.message = std::move(message);
    prompt.initial = std::move(initial);
    prompt.choices = std::move(choices);
    prompt.requireMatch = requireMatch;
    return prompt;
}

std::u16string decimal(std::int64_t n) {
    return utf8ToUtf16(std::to_string(n));
}

} // namespace

AttachActions::AttachActions(Operations operations, std::vector<std::u16string> keep, Fetch fetch,
                             ImageYank::SaveMethod saveMethod)
    : ops_(std::move(operations)), keep_(std::move(keep)), fetch_(std::move(fetch)),
      saveMethod_(std::move(saveMethod)) {}

const std::map<std::u16string, Attachments::Method>& AttachActions::methods() {
    static const std::map<std::u16string, Attachments::Method> table = {
        {u"app.attach.attach", Attachments::Method::cp},
        {u"app.attach.move", Attachments::Method::mv},
        {u"app.attach.link", Attachments::Method::ln},
        {u"app.attach.symlink", Attachments::Method::lns},
    };
    return table;
}

std::optional<std::u16string> AttachActions::attached(const std::vector<std::u16string>& names) {
    if (names.empty()) return std::nullopt;
    if (names.size() == 1) return u"File \"" + names.front() + u"\" is now an attachment";
    return decimal(static_cast<std::int64_t>(names.size())) + u" files are now attachments";
}

std::optional<Attachments::Entry> AttachActions::take() const {
    std::optional<Attachments::Entry> entry = ops_.entry ? ops_.entry() : std::nullopt;
    if (!entry && ops_.show) ops_.show(u"No file is open");
    return entry;
}

void AttachActions::applyChange(const Attachments::Entry& before, const Attachments::Entry& after) const {
    if (before.text != after.text && ops_.apply) ops_.apply(after.text, std::nullopt);
}

void AttachActions::showError(const std::exception& error) const {
    if (ops_.show) ops_.show(utf8ToUtf16(error.what()));
}

void AttachActions::yes(const std::u16string& text, std::function<void(bool)> then) const {
    if (!ops_.ask) return then(false);
    ops_.ask(question(u"confirm", text + u" (yes or no)", {u"yes", u"no"}, true),
             [then = std::move(then)](std::optional<std::u16string> answer) { then(answer == u"yes"); });
}

void AttachActions::run(const std::u16string& id) {
    if (const auto method = methods().find(id); method != methods().end()) {
        if (ops_.pick) ops_.pick(method->second);
        return;
    }
    const AttachActions self = *this;
    if (id == u"app.attach.url") {
        if (ops_.ask)
            ops_.ask(question(u"url", u"URL of the file to attach:", {}, true), [self](auto answer) {
                if (answer && !answer->empty()) self.download(*answer);
            });
    } else if (id == u"app.attach.new") {
        if (ops_.ask)
            ops_.ask(question(u"name", u"Create attachment named:", {}, true), [self](auto answer) {
                if (!answer || answer->empty()) return;
                std::optional<Attachments::Entry> entry = self.take();
                if (!entry) return;
                const Attachments::Entry before = *entry;
                try {
                    const std::u16string path = Attachments::create(*answer, *entry);
                    self.applyChange(before, *entry);
                    if (self.ops_.show) self.ops_.show(u"New attachment " + *answer);
                    if (self.ops_.open) self.ops_.open(path);
                } catch (const std::exception& error) {
                    self.applyChange(before, *entry);
                    self.showError(error);
                }
            });
    } else if (id == u"app.attach.open") {
        openAttachment();
    } else if (id == u"app.attach.reveal") {
        std::optional<Attachments::Entry> entry = take();
        if (!entry) return;
        const Attachments::Entry before = *entry;
        try {
            const std::u16string folder = Attachments::directoryCreating(*entry);
            applyChange(before, *entry);
            if (ops_.reveal) ops_.reveal(folder);
        } catch (const std::exception& error) {
            applyChange(before, *entry);
            showError(error);
        }
    } else if (id == u"app.attach.delete") {
        deleteAttachment();
    } else if (id == u"app.attach.delete-all") {
        deleteAll();
    } else if (id == u"app.attach.sync") {
        std::optional<Attachments::Entry> entry = take();
        if (!entry) return;
        const Attachments::Entry before = *entry;
        const std::optional<std::u16string> empty = Attachments::sync(*entry);
        applyChange(before, *entry);
        if (empty)
            yes(u"Attachment directory is empty.  Delete?", [folder = *empty](bool on) {
                // rmdir, so that files that arrived meanwhile keep the folder.
                if (on) ::rmdir(utf16ToUtf8(folder).c_str());
            });
    } else if (id == u"app.attach.set-directory") {
        setDirectory();
    } else if (id == u"app.attach.unset-directory") {
        std::optional<Attachments::Entry> entry = take();
        if (!entry) return;
        const Attachments::Entry before = *entry;
        const Attachments::OldDirectory moved = Attachments::unsetDirectory(*entry);
        applyChange(before, *entry);
        if (moved.old) offerMove(*moved.old, moved.folder);
    } else if (ops_.show) {
        ops_.show(u"Unknown attachment command " + id);
    }
}

std::optional<std::u16string> AttachActions::existingFolder(std::optional<Attachments::Entry>& entry) const {
    entry = take();
    if (!entry) return std::nullopt;
    std::optional<std::u16string> folder = Attachments::directory(*entry, false);
    if (!folder && ops_.show) ops_.show(u"No attachment directory exist");
    return folder;
}

void AttachActions::openAttachment() const {
    std::optional<Attachments::Entry> entry;
    const std::optional<std::u16string> folder = existingFolder(entry);
    if (!folder) return;
    const std::vector<std::u16string> names = Attachments::files(*folder);
    if (names.empty()) {
        if (ops_.show) ops_.show(u"No attachments in " + *folder);
    } else if (names.size() == 1) {
        if (ops_.open) ops_.open(*folder + u"/" + names.front());
    } else if (ops_.ask) {
        ops_.ask(question(u"file", u"Open attachment:", names, true),
                 [self = *this, folder = *folder](auto answer) {
                     if (answer && self.ops_.open) self.ops_.open(folder + u"/" + *answer);
                 });
    }
}

void AttachActions::deleteAttachment() const {
    std::optional<Attachments::Entry> entry;
    const std::optional<std::u16string> folder = existingFolder(entry);
    if (!folder) return;
    if (!ops_.ask) return;
    ops_.ask(question(u"file", u"Delete attachment:", Attachments::files(*folder), true),
             [self = *this, folder = *folder, document = entry->path](auto answer) {
                 if (!answer) return;
                 const std::optional<Attachments::Entry> now = self.take();
                 if (!now) return;
                 // The answer was given for one entry's folder: a caret that
                 // moved meanwhile must not point it at another's.
                 if (now->path != document || Attachments::directory(*now, false) != folder) {
                     if (self.ops_.show) self.ops_.show(u"The entry changed; nothing was deleted.");
                     return;
                 }
                 try {
                     Attachments::deleteNamed(*answer, *now);
                     if (self.ops_.show) self.ops_.show(u"Deleted attachment " + *answer);
                 } catch (const std::exception& error) {
                     self.showError(error);
                 }
             });
}

void AttachActions::deleteAll() const {
    std::optional<Attachments::Entry> entry;
    const std::optional<std::u16string> folder = existingFolder(entry);
    if (!folder) return;
    if (const auto no = Attachments::refusal(*folder, entry->path, keep_)) {
        if (ops_.show) ops_.show(*no);
        return;
    }
    yes(u"Really remove all attachments of this entry (" + *folder + u")?",
        [self = *this, folder = *folder, document = entry->path](bool on) {
            if (!on) return;
            std::optional<Attachments::Entry> now = self.take();
            if (!now) return;
            if (now->path != document || Attachments::directory(*now, false) != folder) {
                if (self.ops_.show) self.ops_.show(u"The entry changed; nothing was deleted.");
                return;
            }
            const Attachments::Entry before = *now;
            try {
                Attachments::deleteAll(*now, self.keep_);
                self.applyChange(before, *now);
                if (self.ops_.show) self.ops_.show(u"Attachment directory removed");
            } catch (const std::exception& error) {
                self.applyChange(before, *now);
                self.showError(error);
            }
        });
}

void AttachActions::setDirectory() const {
    const std::optional<Attachments::Entry> entry = take();
    if (!entry || !ops_.ask) return;
    const OrgTree tree = OrgParser::parse(entry->text, OrgSettings::defaults());
    const std::u16string initial = OrgAttach::dirProperty(tree, entry->offset).value_or(u"");
    ops_.ask(question(u"dir", u"Attachment directory:", {}, false, initial), [self = *this](auto answer) {
        if (!answer || answer->empty()) return;
        std::optional<Attachments::Entry> now = self.take();
        if (!now) return;
        const Attachments::Entry before = *now;
        const Attachments::NewDirectory moved = Attachments::setDirectory(*answer, *now);
        self.applyChange(before, *now);
        if (moved.old) self.offerMove(*moved.old, moved.folder);
    });
}

void AttachActions::removeFolder(const std::u16string& folder, const std::u16string& documentPath) const {
    if (const auto no = Attachments::refusal(folder, documentPath, keep_)) {
        if (ops_.show) ops_.show(*no);
        return;
    }
    try {
        Trash::move(utf16ToUtf8(folder));
    } catch (const std::exception& error) {
        showError(error);
    }
}

void AttachActions::offerMove(const std::u16string& old, const std::optional<std::u16string>& folder) const {
    const std::optional<Attachments::Entry> entry = ops_.entry ? ops_.entry() : std::nullopt;
    const std::u16string document = entry ? entry->path : std::u16string();
    const AttachActions self = *this;
    const auto askDelete = [self, old, document] {
        self.yes(u"Delete " + old, [self, old, document](bool on) {
            if (on) self.removeFolder(old, document);
        });
    };
    if (!folder) return askDelete();
    yes(u"Copy over attachments from old directory?", [self, old, target = *folder, askDelete](bool on) {
        if (on) {
            try {
                Attachments::copyContents(old, target);
            } catch (const std::exception& error) {
                self.showError(error);
                return;
            }
        }
        askDelete();
    });
}

void AttachActions::download(const std::u16string& text) const {
    const QUrl url(QString::fromStdU16String(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        if (ops_.show) ops_.show(u"Not a URL: " + text);
        return;
    }
    const std::u16string name = Attachments::nameOfURL(text);
    if (name.empty()) {
        if (ops_.show) ops_.show(u"No file name in " + text);
        return;
    }
    std::optional<Attachments::Entry> entry = take();
    if (!entry) return;
    const Attachments::Entry before = *entry;
    std::u16string folder;
    try {
        folder = Attachments::directoryCreating(*entry);
    } catch (const std::exception& error) {
        applyChange(before, *entry);
        showError(error);
        return;
    }
    applyChange(before, *entry);
    if (!fetch_) {
        if (ops_.show) ops_.show(u"Can't download " + text + u": no network here");
        return;
    }
    if (ops_.show) ops_.show(u"Downloading " + text + u"\u2026");
    // A hidden file in the folder, renamed into place only when complete.
    const std::u16string partial =
        folder + u"/.quivane-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdU16String();
    fetch_(text, partial, [self = *this, text, name, partial](Fetched fetched) {
        const auto discard = [&] { ::unlink(utf16ToUtf8(partial).c_str()); };
        if (fetched.error) {
            discard();
            if (self.ops_.show) self.ops_.show(u"Can't download " + text + u": " + *fetched.error);
            return;
        }
        if (fetched.status && (*fetched.status < 200 || *fetched.status > 299)) {
            discard();
            if (self.ops_.show)
                self.ops_.show(u"Can't download " + text + u": HTTP " + decimal(*fetched.status));
            return;
        }
        // The file goes to the entry at the caret now.
        std::optional<Attachments::Entry> now = self.take();
        if (!now) return discard();
        const Attachments::Entry before = *now;
        try {
            Attachments::checkFileName(name);
            const std::u16string target = Attachments::directoryCreating(*now) + u"/" + name;
            if (Attachments::exists(target))
                throw Attachments::Failure("File exists: " + utf16ToUtf8(target));
            Attachments::place(partial, target, Attachments::Method::mv);
            now->text = OrgAttach::tagging(now->text, now->offset, true, u"ATTACH", now->options);
            if (self.ops_.storeLink) self.ops_.storeLink(StoredLink{u"attachment:" + name, name});
            self.applyChange(before, *now);
            if (self.ops_.show) self.ops_.show(*attached({name}));
        } catch (const std::exception& error) {
            discard();
            self.applyChange(before, *now);
            self.showError(error);
        }
    });
}

void AttachActions::attach(const std::vector<std::u16string>& files, Attachments::Method method) {
    std::optional<Attachments::Entry> entry = take();
    if (!entry) return;
    const Attachments::Entry before = *entry;
    std::vector<std::u16string> names;
    try {
        for (const std::u16string& file : files) {
            const StoredLink link = Attachments::attach(file, method, *entry);
            if (ops_.storeLink) ops_.storeLink(link);
            names.push_back(link.description.value_or(Attachments::lastComponent(file)));
        }
    } catch (const std::exception& error) {
        applyChange(before, *entry);
        showError(error);
        return;
    }
    applyChange(before, *entry);
    if (const auto message = attached(names); message && ops_.show) ops_.show(*message);
}

void AttachActions::attach(const std::string& bytes, const std::u16string& name) {
    std::optional<Attachments::Entry> entry = take();
    if (!entry) return;
    const Attachments::Entry before = *entry;
    try {
        const StoredLink link = Attachments::attach(bytes, name, *entry);
        if (ops_.storeLink) ops_.storeLink(link);
        applyChange(before, *entry);
        if (ops_.show) ops_.show(*attached({name}));
    } catch (const std::exception& error) {
        applyChange(before, *entry);
        showError(error);
    }
}

void AttachActions::insert(
    const std::function<std::vector<std::u16string>(Attachments::Entry&)>& body) const {
    std::optional<Attachments::Entry> entry = take();
    if (!entry) return;
    const Attachments::Entry before = *entry;
    std::vector<std::u16string> links;
    try {
        links = body(*entry);
    } catch (const std::exception& error) {
        applyChange(before, *entry);
        showError(error);
        return;
    }
    if (links.empty()) return applyChange(before, *entry);
    // Carried over the new ID and tag, a caret on the heading line can land
    // inside the new drawer; the links still go below it.
    const std::int64_t from =
        std::clamp<std::int64_t>(before.offset, 0, static_cast<std::int64_t>(before.text.size()));
    const std::int64_t caret = ImageYank::map(from, before.text, entry->text);
    const auto [text, newCaret] = ImageYank::inserting(links, entry->text, caret);
    if (ops_.apply) ops_.apply(text, newCaret);
    // The names of "[[attachment:NAME]]" links, NAME on one line.
    constexpr std::u16string_view open = u"[[attachment:", close = u"]]";
    std::vector<std::u16string> names;
    for (const std::u16string& link : links) {
        if (link.size() < open.size() + close.size() || !link.starts_with(open) || !link.ends_with(close))
            continue;
        const std::u16string name = link.substr(open.size(), link.size() - open.size() - close.size());
        if (name.find_first_of(u"\r\n") == std::u16string::npos) names.push_back(name);
    }
    if (const auto message = attached(names); message && ops_.show) ops_.show(*message);
}

void AttachActions::yankImage(const std::string& bytes, const std::u16string& extension,
                              const std::u16string& prefix, Instant now) {
    insert([&](Attachments::Entry& entry) {
        return std::vector<std::u16string>{
            ImageYank::save(bytes, extension, saveMethod_, entry, now, prefix)};
    });
}

void AttachActions::drop(const std::vector<std::u16string>& files, ImageYank::DropMethod method,
                         Attachments::Method attachMethod) {
    if (files.empty()) return;
    if (method == ImageYank::DropMethod::open) {
        for (const std::u16string& file : files)
            if (ops_.open) ops_.open(file);
        return;
    }
    if (method == ImageYank::DropMethod::ask) {
        if (!ops_.ask) return;
        ops_.ask(question(u"dnd", u"What to do with file?", {u"attach", u"open", u"insert file: link"}, true),
                 [self = *this, files, attachMethod](auto answer) mutable {
                     if (answer == u"attach")
                         self.drop(files, ImageYank::DropMethod::attach, attachMethod);
                     else if (answer == u"open")
                         self.drop(files, ImageYank::DropMethod::open, attachMethod);
                     else if (answer == u"insert file: link")
                         self.drop(files, ImageYank::DropMethod::fileLink, attachMethod);
                 });
        return;
    }
    insert([&](Attachments::Entry& entry) {
        return ImageYank::drop(files, method, attachMethod, saveMethod_, entry);
    });
}

} // namespace quivane
