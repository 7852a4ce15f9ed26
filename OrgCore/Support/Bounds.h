#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The bounds on input that comes from outside the program: files other
// programs or people may write, and requests from other processes. Each is
// stated once here with its reason; every refusal names its bound in the
// sentence it shows, through `what` and the size.
namespace quivane::Bounds {

// A size as a refusal states it: "64 KiB", "16 MiB", "1 GiB".
inline std::string sizeText(std::int64_t bytes) {
    if (bytes >= (std::int64_t{1} << 30) && bytes % (std::int64_t{1} << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (std::int64_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (std::int64_t{1} << 10) && bytes % (std::int64_t{1} << 10) == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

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
inline constexpr FileBound insertedFile{std::int64_t{4} << 20, "a file a capture template inserts"};

// One item of a calendar store (an .ics file, or a calendar's displayname):
// an event with a long description and attachments inline stays far below.
inline constexpr FileBound calendarItem{std::int64_t{16} << 20, "a calendar item"};

// An Org file read for the agenda. The tree holds lengths of 32 bits, so a
// larger text could not be parsed anyway; reading stops here instead of at
// the end of memory.
inline constexpr FileBound agendaFile{std::int64_t{1} << 30, "an agenda file"};

// An Org file of a workspace folder read whole: by the index, as a setup
// file, as a document publishing reads, as a note. The tree holds lengths of
// 32 bits, so a larger text could not be parsed anyway; a sparse file of
// gigabytes, or a log a synced folder grew, is refused at its size instead of
// being read until memory runs out.
inline constexpr FileBound orgFile{std::int64_t{1} << 30, "an Org file"};
// A file publishing copies as it is (an attachment: a picture, a recording
// of a talk), read whole to be written beside the pages.
inline constexpr FileBound publishedFile{std::int64_t{1} << 30, "a file publishing copies"};

// A file an export includes with #+INCLUDE: a chapter or a source file. The
// expanded text of one export is held to 256 MiB anyway; a file past this is
// refused before it is read.
inline constexpr FileBound includedFile{std::int64_t{64} << 20, "an included file"};

// The program's own settings (settings.json) and list of folders
// (roots.json), read at every start on the main thread: window places,
// recent files and a few dozen folders stay far below. A larger file is
// treated as damaged.
inline constexpr FileBound settingsFile{std::int64_t{16} << 20, "the settings"};
inline constexpr FileBound rootsFile{std::int64_t{4} << 20, "the list of folders"};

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

// A file a table formula reads with remote(): another note of the
// workspace, which a synced folder may replace with anything.
inline constexpr FileBound formulaFile{std::int64_t{64} << 20, "a file a table formula reads"};

// A file read for a refile target rule the index can't answer: a note of
// the workspace, as large as the editor opens without a pause.
inline constexpr FileBound refileRuleFile{std::int64_t{64} << 20, "a file a refile rule reads"};

// A web image the editor shows inline, as kept in its disk cache (which
// other programs of the user can write): a photo from a camera stays far
// below, and a larger one would only stall the window.
inline constexpr FileBound inlineImage{std::int64_t{32} << 20, "a cached web image"};

// A repository's HEAD file, read for the branch shown in the sidebar: one
// line naming a branch.
inline constexpr std::int64_t gitHeadBytes = 4 << 10;

// An Org file a file manager hands the preview: it may hand anything with
// an Org name, and a larger file is refused rather than read whole.
inline constexpr FileBound previewedFile{std::int64_t{64} << 20, "a previewed file"};

// An Org file desktop search hands over: it hands every file it indexes.
inline constexpr FileBound searchImportFile{std::int64_t{256} << 20, "a file desktop search reads"};

// A snapshot the program leaves for the desktop widgets, which read it back
// from a folder that other programs of the user can write: the agenda of a
// few weeks stays far below.
inline constexpr FileBound widgetSnapshot{std::int64_t{8} << 20, "a widget snapshot"};

// --- Requests from other processes ---

// A request from another quivane of this user over the local socket: an
// open request is a few paths and URLs, a capture a note's text. A longer
// capture is answered with the bound; a longer open request is dropped.
inline constexpr std::int64_t instanceRequestBytes = 64 << 10;
// Arguments of one open request: more than a person names at once.
inline constexpr std::int64_t instanceArguments = 256;

// --- Downloads ---

// A file a URL attaches: a video of a talk fits; a stream that never ends
// would otherwise fill the disk.
inline constexpr std::int64_t attachmentDownload = std::int64_t{1} << 30;

// --- Code blocks' output and memory ---

// A JavaScript block's output, standard error included: more than any result
// shows. At the bound the block is stopped rather than run to its time limit.
inline constexpr std::size_t javaScriptOutput = std::size_t{16} << 20;
// The memory a JavaScript block may take beyond what the engine holds once
// it has started (its runner's data limit): far more than a computation in a
// note needs, and well below what would push the machine into swapping.
inline constexpr std::int64_t javaScriptMemory = std::int64_t{2} << 30;
// The runner's answer, which holds that output as JSON: escapes can make it
// several times as long.
inline constexpr std::size_t javaScriptAnswer = std::size_t{128} << 20;
// The memory of an SQLite block's databases (every page cache of its
// connection, in-memory tables included), checked as it runs.
inline constexpr std::int64_t sqliteMemory = std::int64_t{1} << 30;
// One SQLite value's length: the most memory one step of a statement can add
// between two checks, and more than the output could show.
inline constexpr int sqliteValueLength = 64 << 20;
// An SQLite block's output, the rows a column-mode statement collects before
// printing included.
inline constexpr std::size_t sqliteOutput = std::size_t{64} << 20;
// What an SQLite block's temporary files hold at once (temporary tables,
// sorting, statement journals): they sit in the temporary folder, often a
// file system in memory shared with every program, which a block inserting
// rows until its time limit would fill. A block stays within its memory's
// bound on disk too.
inline constexpr std::int64_t sqliteTemporary = std::int64_t{1} << 30;

// --- Encrypted notes ---

// A PGP message is pasted or synced in from anywhere, and a few kilobytes of
// deflated zeros unpack to gigabytes. Compressed packets nest at most this
// deep (a real message has one level)...
inline constexpr int pgpCompressionLevels = 8;
// ...each unpacks to at most this many times its packed size (text rarely
// packs tighter than twenty to one)...
inline constexpr std::size_t pgpInflationRatio = 1000;
// ...and to at most this much in all: an encrypted note, however long.
inline constexpr std::size_t pgpInflated = std::size_t{256} << 20;

// --- Calendar items in one agenda range ---

// Items come from calendar folders that other people write (a shared
// calendar's items), and a nine-line item can repeat every day for a
// thousand years with each occurrence lasting as long: unbounded, it made
// hundreds of thousands of rows and gigabytes of memory. Past a bound the
// item is cut, and each of its rows says so in a detail that names the
// bounds.
// Occurrences of one item shown on any one day: more than a person reads of
// one event in a day's list.
inline constexpr int calendarOccurrencesADay = 8;
// Occurrences of one item in one range, its days together: a month of a few
// a day.
inline constexpr int calendarOccurrencesInAll = 300;
// Steps of one item's walk for one range, its events, repeat rules, dates
// and exceptions together: the walk starts near the range, but a rule with a
// count can only be walked from its start, and one file can hold thousands
// of events. At this many steps (a daily rule of about fifty years) the item
// is cut.
inline constexpr std::int64_t calendarItemSteps = 20000;
// Rows of every calendar together in one range: a shared calendar of
// thousands of repeating items put hundreds of thousands of rows (1.6 s and
// 716 MB for 3,000 copies of one item) into a week, far more than a person
// reads. Past it the rest of the store is not read, and one row says so.
inline constexpr std::int64_t calendarRowsInARange = 2000;

} // namespace quivane::Bounds
