#pragma once

// The user's capture templates in capture.toml: its tables read into
// templates and key-prefix groups with one line per problem, the two
// built-in templates when the file yields none, and the key menu through
// which a template is picked one typed character at a time.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "OrgCore/Capture/CaptureTemplate.h"

namespace quivane {

// A key prefix shared by several templates, offered as one row with a name.
struct CaptureGroup {
    std::u16string key;
    std::u16string name;
    const std::u16string& id() const { return key; }
    bool operator==(const CaptureGroup&) const = default;
};

// One row of the key menu: a group or a template.
struct CaptureMenuItem {
    std::variant<CaptureGroup, CaptureTemplate> value;

    const CaptureGroup* group() const { return std::get_if<CaptureGroup>(&value); }
    const CaptureTemplate* templateValue() const { return std::get_if<CaptureTemplate>(&value); }
    const std::u16string& key() const;
    const std::u16string& id() const { return key(); }
    bool operator==(const CaptureMenuItem&) const = default;
};

namespace CaptureTemplates {

struct Loaded {
    std::vector<CaptureTemplate> templates;
    std::vector<CaptureGroup> groups;
    std::vector<std::u16string> problems;
};

// capture.toml in the configuration folder.
std::filesystem::path userFile();
// "t" Personal todo and "n" Personal notes.
const std::vector<CaptureTemplate>& defaults();
// Read afresh on every call; never fails nor waits. A missing or non-UTF-8
// file gives the built-in templates and no problem; one that can't be read
// (a named pipe, a device, a file past the bound) the built-in templates and
// the reason as the one problem.
Loaded load(const std::filesystem::path& userFile);
// The parsing half of `load`, on the file's text.
Loaded read(std::u16string_view text);
// The rows to offer once `typed` has been typed.
std::vector<CaptureMenuItem> menu(const std::vector<CaptureTemplate>& templates,
                                  const std::vector<CaptureGroup>& groups, std::u16string_view typed);
// The template's name after the names of the groups it lies in, joined by " › ".
std::u16string label(const CaptureTemplate& capture, const std::vector<CaptureGroup>& groups);

} // namespace CaptureTemplates
} // namespace quivane
