#pragma once

#include <cstdint>
#include <string_view>

// The bounds on input that comes from outside the program: files other
// programs or people may write, and requests from other processes. Each is
// stated once here with its reason; every refusal names its bound in the
// sentence it shows, through `what` and the size.
namespace quivane::Bounds {

// A bound on the size of one file that is read whole.
struct FileBound {
    std::int64_t bytes;
    // Says what the bound is for, after "the most ... may hold".
    std::string_view what;
};

// config.toml, keymap.toml, capture.toml and themes are written by hand:
// the longest real one is a few kilobytes, and a file far past that is a
// mistake (a link to /dev/zero, a log written to the wrong name) that would
// otherwise be read until memory runs out.
inline constexpr FileBound configurationFile{std::int64_t{4} << 20, "a configuration file"};

// A file a capture template inserts with %[file]: a snippet written by hand.
inline constexpr FileBound templateFile{std::int64_t{4} << 20, "a file a capture template inserts"};

// One item of a calendar store (an .ics file, or a calendar's displayname):
// an event with a long description and attachments inline stays far below.
inline constexpr FileBound calendarItem{std::int64_t{16} << 20, "a calendar item"};

// An Org file read for the agenda. The tree holds lengths of 32 bits, so a
// larger text could not be parsed anyway; reading stops here instead of at
// the end of memory.
inline constexpr FileBound agendaFile{std::int64_t{1} << 30, "an agenda file"};

// An Emacs configuration file the import reads: the largest init files
// people share are a few hundred kilobytes.
inline constexpr FileBound emacsConfiguration{std::int64_t{16} << 20, "an Emacs configuration file"};

// A file that lists agenda files, a path a line: thousands of paths stay
// far below.
inline constexpr FileBound agendaList{std::int64_t{8} << 20, "a list of agenda files"};

// A file named by a quivane:// link, which any program can hand us: one
// that large is no note a person wrote, and opening it would stall the
// window.
inline constexpr FileBound linkedFile{std::int64_t{64} << 20, "a file opened from a link"};

} // namespace quivane::Bounds
