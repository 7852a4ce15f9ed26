#pragma once

// The file-system side of attachments: an entry's folder found, created,
// filled, emptied and moved, with the entry's text (its ID and DIR
// properties and its "ATTACH" tag) kept in step. Every operation works on a
// snapshot of the document's text and hands back the changed text in the
// entry; none writes the document itself, so the caller applies the change
// as one edit.
// Nothing an operation does replaces a file already there: a move is a rename
// that refuses an existing name, a copy creates its file exclusively, and a
// symbolic link is copied as a link, never followed. A name must resolve
// inside the entry's folder, and deleting a whole folder moves it to the
// Trash after refusing the places no entry owns (see `refusal`).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Links/StoredLink.h"
#include "OrgCore/Support/UserError.h"

namespace quivane::Attachments {

// What an operation knows of the entry it works on.
struct Entry {
    std::u16string text;     // the whole document; the only field operations change
    std::int64_t offset = 0; // selects the heading whose section holds it
    std::u16string path;     // the document's file
    std::u16string idDir = u"data/";
    std::optional<bool> inherit; // absent: the document's own inheritance
    EditingOptions options = EditingOptions::org();
};

// How a file comes into the folder: copied, moved, hard-linked or
// symbolically linked; raw texts "cp", "mv", "ln" and "lns".
enum class Method { cp, mv, ln, lns };
std::u16string rawValue(Method method);
std::optional<Method> methodFromRawValue(std::u16string_view raw);

// A sentence of the attachment rules themselves ("No attachment directory
// exist", "File exists: ..."), shown as it stands.
class Failure : public UserError {
  public:
    using UserError::UserError;
    bool operator==(const Failure& other) const { return std::string_view(what()) == other.what(); }
};

// The file system refused: "Can't copy NAME: reason" and the like.
class FileError : public UserError {
  public:
    using UserError::UserError;
};

// A new lower-case UUID, the ID given to an entry that needs a folder.
std::u16string newID();

// The entry's folder: DIR, then ATTACH_DIR, then the ID's folder. With the
// existence test (noFSCheck false) only a folder that is there.
std::optional<std::u16string> directory(const Entry& entry, bool noFSCheck);
// The attachments in a folder: its names without ".", "..", hidden files'
// dot entries and "~" backups, in byte order; names that aren't UTF-8 are
// left out so that they never reach Org text. A folder that can't be listed
// has none.
std::vector<std::u16string> files(const std::u16string& folder);
// The entry's folder, made (with an ID written into the text when the entry
// had neither DIR nor ID).
std::u16string directoryCreating(Entry& entry, const std::function<std::u16string()>& makeID = newID);
// The tag follows the folder's contents; the folder's path comes back when it
// holds nothing at all, to offer its removal.
std::optional<std::u16string> sync(Entry& entry);
// An empty file of that name in the folder (an existing one is kept); its path.
std::u16string create(const std::u16string& name, Entry& entry);
// Removes one attachment (a folder with its contents).
void deleteNamed(const std::u16string& name, const Entry& entry);
// Moves the entry's folder to the Trash and removes the tag; `keep` lists
// folders that must never go (workspace roots, the data and configuration
// folders), besides "/", the home folder and the document's own folder.
void deleteAll(Entry& entry, const std::vector<std::u16string>& keep);
// Whether a folder may be removed as an entry's attachments; otherwise the
// sentence that refuses it.
std::optional<std::u16string> refusal(const std::u16string& folder, const std::u16string& documentPath,
                                      const std::vector<std::u16string>& keep);

struct NewDirectory {
    std::u16string folder;             // the DIR now written
    std::optional<std::u16string> old; // the folder used before, when it existed and differs
};
NewDirectory setDirectory(const std::u16string& name, Entry& entry);

struct OldDirectory {
    std::optional<std::u16string> old;    // the DIR folder that was there
    std::optional<std::u16string> folder; // what the entry falls back to
};
OldDirectory unsetDirectory(Entry& entry);

// Copies what `target` lacks from `source`; symbolic links stay links.
void copyContents(const std::u16string& source, const std::u16string& target);
// Brings a file into the entry's folder and tags the entry.
StoredLink attach(const std::u16string& file, Method method, Entry& entry);
// Refuses what can't be the name of one file in the folder: an empty name
// ("No file name to attach as"), or one holding "/" or NUL, "." and ".."
// ("Not an attachment name: ...").
void checkFileName(const std::u16string& name);
// Writes bytes as a new attachment of that name and tags the entry.
StoredLink attach(const std::string& bytes, const std::u16string& name, Entry& entry);
// The last "/"-separated piece of a URL text, query and fragment included.
std::u16string nameOfURL(std::u16string_view url);
// `name` resolved against `folder` when it lies inside it (sub-folders
// allowed, links of existing parents resolved); otherwise nothing.
std::optional<std::u16string> inside(const std::u16string& name, const std::u16string& folder);

// Filesystem steps shared by the image and drop helpers.
std::u16string lastComponent(const std::u16string& path); // the name after the last "/"
std::u16string folderOf(const std::u16string& path);      // "." without a "/"
void makeFolders(const std::u16string& folder);
void place(const std::u16string& source, const std::u16string& target, Method method);
void writeNew(const std::u16string& target, const std::string& bytes);
bool exists(const std::u16string& path);

} // namespace quivane::Attachments
