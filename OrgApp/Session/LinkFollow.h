#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quivane {

// What following a link leaves for the window to do.
struct LinkFollow {
    enum class Kind {
        openExternally, // hand `text`, a URL, to the desktop opener
        message,        // show `text` in the echo area
        choose,         // ask with the prompt `text` for one of `paths`, then follow "file:" + the choice
        elisp,          // ask before evaluating the form `text`, then evaluate it through the session
        shown,          // nothing: the session already showed the target
    };
    Kind kind = Kind::shown;
    std::u16string text;
    std::vector<std::u16string> paths;

    static LinkFollow openExternally(std::u16string url) {
        return {Kind::openExternally, std::move(url), {}};
    }
    static LinkFollow message(std::u16string text) { return {Kind::message, std::move(text), {}}; }
    static LinkFollow choose(std::u16string prompt, std::vector<std::u16string> paths) {
        return {Kind::choose, std::move(prompt), std::move(paths)};
    }
    static LinkFollow elisp(std::u16string form) { return {Kind::elisp, std::move(form), {}}; }
    static LinkFollow shownTarget() { return {}; }
    bool operator==(const LinkFollow&) const = default;
};

} // namespace quivane
