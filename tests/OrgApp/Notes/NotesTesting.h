#pragma once

// The note commands' test bench: a fresh root folder T, an in-memory
// settings store at its defaults, a fixed clock and ID maker, and fakes for
// the session and every closure, recording what the commands did.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Notes/RoamActions.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::testing {

inline void PrintTo(const std::u16string& text, std::ostream* out) {
    *out << '"' << utf16ToUtf8(text) << '"';
}

inline Instant at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return *CalendarContext::utc().instant(year, month, day, hour, minute) + std::chrono::seconds(second);
}

// Open buffers held in memory; closed files read from and written to disk.
class FakeSession : public NoteSession {
  public:
    std::optional<std::u16string> focused;
    std::map<std::u16string, std::u16string> buffers;
    std::set<std::u16string> unsavable;
    std::vector<std::u16string> killed;

    std::optional<std::u16string> focusedPath() const override { return focused; }
    std::optional<std::u16string> text(const std::u16string& path) const override {
        if (auto it = buffers.find(path); it != buffers.end()) return it->second;
        return NoteFiles::readText(path);
    }
    std::vector<std::u16string> openPaths() const override {
        std::vector<std::u16string> out;
        for (const auto& [path, text] : buffers)
            out.push_back(path);
        return out;
    }
    std::optional<std::u16string> replaceText(const std::u16string& path, const std::u16string& oldText,
                                              const std::u16string& newText, Instant) override {
        if (text(path) != oldText) return u"The file changed; try again.";
        buffers[path] = newText;
        return std::nullopt;
    }
    bool save(const std::u16string& path) override {
        if (unsavable.contains(path)) return false;
        NoteFiles::writeAtomic(path, buffers[path]);
        return true;
    }
    void kill(const std::u16string& path) override {
        buffers.erase(path);
        killed.push_back(path);
        if (focused == path) focused.reset();
    }
};

class NotesTest : public ::testing::Test {
  protected:
    NotesTest() {
        setenv("TZ", "UTC", 1);
        tzset();
        char pattern[] = "/tmp/quivane-notes-XXXXXX";
        root = utf8ToUtf16(mkdtemp(pattern));
        roots = {root};
    }
    ~NotesTest() override { std::filesystem::remove_all(utf16ToUtf8(root)); }

    std::u16string path(std::u16string_view relative) const { return NoteFiles::joined(root, relative); }
    void write(std::u16string_view relative, std::string_view text = "") {
        const std::filesystem::path file(utf16ToUtf8(path(relative)));
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string read(std::u16string_view relative) const {
        std::ifstream in(utf16ToUtf8(path(relative)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(std::u16string_view relative) const { return NoteFiles::exists(path(relative)); }
    std::vector<std::string> listing(std::u16string_view relative = u"") const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(utf16ToUtf8(path(relative)))) {
            out.push_back(entry.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    RoamActions actions() {
        RoamActions a(
            session, [this] { return roots; }, [this] { return nodes; },
            [this](const std::u16string& text) { messages.push_back(text); },
            [this](Prompt prompt, RoamActions::Answer answer) {
                prompts.push_back({std::move(prompt), std::move(answer)});
            },
            [this](const std::u16string& file, std::int64_t offset) {
                opened.push_back({file, offset});
            },
            [this](const std::u16string& target, const std::u16string& description) {
                links.push_back({target, description});
            },
            [this] { ++refreshes; }, settings);
        a.clock = [this] { return now; };
        a.newID = [this] { return u"id-" + utf8ToUtf16(std::to_string(++ids)); };
        a.calendar = CalendarContext::utc();
        a.userName = u"Tester";
        return a;
    }
    void run(const std::u16string& id) { actions().run(id); }

    // The question being asked now.
    const Prompt& asked() const {
        EXPECT_FALSE(prompts.empty());
        return prompts.back().first;
    }
    void answer(std::optional<std::u16string> text) {
        ASSERT_FALSE(prompts.empty());
        auto reply = std::move(prompts.back().second);
        prompts.pop_back();
        reply(std::move(text));
    }
    std::u16string lastMessage() const { return messages.empty() ? u"" : messages.back(); }

    std::u16string root;
    std::vector<std::u16string> roots{};
    std::vector<RoamActions::Node> nodes;
    SettingsStore settings;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    Instant now = at(2025, 3, 5, 9, 30);
    int ids = 0;
    std::vector<std::u16string> messages;
    std::deque<std::pair<Prompt, RoamActions::Answer>> prompts;
    std::vector<std::pair<std::u16string, std::int64_t>> opened;
    std::vector<std::pair<std::u16string, std::u16string>> links;
    int refreshes = 0;
};

inline RoamActions::Node node(std::u16string id, std::u16string title, const std::u16string& file) {
    RoamActions::Node out;
    out.id = std::move(id);
    out.title = std::move(title);
    out.location.path = utf16ToUtf8(file);
    out.location.title = out.title;
    return out;
}

} // namespace quivane::testing
