#pragma once

// The files an SQLite block's connection opens, through a VFS of its own
// laid over the default one, registered for one run and gone with it.
// - A relative name is the block's folder's, as when the sqlite3 program
//   runs there: the main database, ATTACH, VACUUM INTO and "file:" names
//   alike. The process's working folder is never meant.
// - A name whose real path (links followed) lies in the program's data
//   folder is refused, and so is any file that turns out, once open, to be
//   the index or its journal, -wal or -shm by device and inode: a hard link
//   or a bind mount reaches them under another path.
// - The block's temporary files (temporary tables, sorting, statement
//   journals) together stay under a bound: a write past it fails as a full
//   disk would, and the run says which bound it met.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quivane::SQLiteBlocks {

// Whether `path`, its links followed, lies in `dataFolder` or is the index
// or one of its files by device and inode: the check of every open, for a
// file the block reads itself (.import).
bool reachesDataFolder(const std::string& path, const std::string& dataFolder);

class BlockFiles {
  public:
    // `folder` resolves relative names; `dataFolder` holds the index.
    BlockFiles(std::string folder, std::string dataFolder, std::int64_t temporaryBound);
    ~BlockFiles();
    BlockFiles(const BlockFiles&) = delete;
    BlockFiles& operator=(const BlockFiles&) = delete;

    // The name to open the connection with (sqlite3_open_v2's zVfs).
    const char* vfsName() const;
    // Why an open was refused, once one was.
    const std::optional<std::string>& refusal() const;
    // Whether a temporary file's write met the bound.
    bool temporaryFull() const;
    std::int64_t temporaryBound() const;
    // The bytes the block's temporary files hold now.
    std::int64_t temporaryBytes() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

} // namespace quivane::SQLiteBlocks
