#pragma once

// A folder of texts captured outside the program, one small file per text,
// taken in the order they came, beside a list of the templates' keys and
// names for other programs to offer. On this system the folder that
// companion programs share is `<data folder>/Captures`.
// Captured texts are the user's notes, so the folder is kept 0700 and every
// file is created 0600, exclusively, under a temporary name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quivane {

struct CaptureInbox {
    struct Template {
        std::u16string key;
        std::u16string name;
        bool operator==(const Template&) const = default;
    };

    // The identifier of the group of programs that share the inbox.
    static constexpr const char16_t* group = u"group.dulvo.quivane";

    std::filesystem::path folder;

    // The inbox of the group's shared folder; none for another group.
    static std::optional<CaptureInbox> ofGroup(std::u16string_view group);
    explicit CaptureInbox(std::filesystem::path folder) : folder(std::move(folder)) {}

    // Stores one text as "<seconds %020.6f>-<UUID>.link", written whole under
    // a temporary name first. Throws FileError.
    void add(const std::u16string& text) const;
    // The stored texts, oldest first, their files removed. A file that can't
    // be read stays for a later take; one that isn't UTF-8 is set aside as
    // "<name>.bad" and not returned.
    std::vector<std::u16string> take() const;
    // Replaces templates.json. Throws FileError.
    void setTemplates(const std::vector<Template>& templates) const;
    // templates.json; empty when missing or malformed.
    std::vector<Template> templates() const;

    // The name part before "-": the moment in seconds since 1970, zero-padded
    // to 20 characters with 6 decimals, so that names sort by time.
    static std::string stamp(std::int64_t microseconds);
};

} // namespace quivane
