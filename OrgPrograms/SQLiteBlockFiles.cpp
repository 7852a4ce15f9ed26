/*
 * Builds an SQLite VFS that passes most work to the default one but keeps a block out of the data
 * folder and caps its temporary files. The constructor registers it; a connection opened under
 * vfsName() has its names resolved by vfsFullPathname and opened by vfsOpen, which puts a File in
 * front of the default VFS's own. The file methods count temporary bytes in the shared State, from
 * which refusal() and temporaryFull() report. The connection must be closed before BlockFiles is
 * destroyed, as its files and the VFS point into that State.
 */
#include "OrgPrograms/SQLiteBlockFiles.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace quivane::SQLiteBlocks {

namespace fs = std::filesystem;

// SQLite keeps pointers into this: vfs.pAppData is its own address, vfs.zName points at name's
// characters, and open files hold a State*. It must not be moved, nor name changed, while
// registered.
struct BlockFiles::State {
    sqlite3_vfs vfs{};
    sqlite3_vfs* base = nullptr;
    std::string name;
    std::string folder;
    fs::path data;
    std::int64_t bound = 0;
    std::int64_t temporary = 0;
    bool full = false;
    std::optional<std::string> refusal;
};

namespace {

using State = BlockFiles::State;

// One open file: ours in front, the default VFS's right behind it in the
// same allocation (SQLite aligns it to 8, as File is).
struct File {
    // Must stay first: SQLite hands back a sqlite3_file* and fileOf casts it straight to File*.
    sqlite3_file base;
    State* state;
    bool temporary;
    std::int64_t size; // a temporary file's extent, as counted against the bound

    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
static_assert(sizeof(File) % 8 == 0, "the default VFS's file follows ours, aligned to 8");

State* stateOf(sqlite3_vfs* vfs) {
    return static_cast<State*>(vfs->pAppData);
}

File* fileOf(sqlite3_file* file) {
    return reinterpret_cast<File*>(file);
}

const std::string ownFolder = "This sqlite block can't open quivane's own data folder.";

// Compares whole path components, so /home/a/data2 isn't inside /home/a/data, as a string prefix
// test would claim. The folder itself counts as inside. No links are followed here, so both paths
// must come resolved.
bool inside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    auto a = path.begin();
    for (auto b = folder.begin(); b != folder.end(); ++b, ++a) {
        // A trailing slash ends the folder's components with an empty one, which mustn't be
        // matched against the path.
        if (b->empty()) continue;
        if (a == path.end() || *a != *b) return false;
    }
    return true;
}

// The index and the files SQLite keeps beside it, by device and inode, as
// they are now.
bool isIndexFile(const State& state, const struct stat& info) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat other {};
        const std::string name = (state.data / "index.sqlite").string() + suffix;
        // Inode numbers are unique only within a device, so both must agree. A companion file that
        // doesn't exist fails stat and is passed over.
        if (::stat(name.c_str(), &other) == 0 && other.st_dev == info.st_dev && other.st_ino == info.st_ino)
            return true;
    }
    return false;
}

bool namesIndexFile(const State& state, const char* name) {
    struct stat info {};
    return ::stat(name, &info) == 0 && isIndexFile(state, info);
}

// ---- The file's methods: the default VFS's, with a temporary file's size counted.

int fileClose(sqlite3_file* file) {
    File* f = fileOf(file);
    // Returns the file's share, so temporary is a sum over open files and not a running total.
    if (f->temporary) f->state->temporary -= f->size;
    f->size = 0;
    return f->real()->pMethods->xClose(f->real());
}

int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return fileOf(file)->real()->pMethods->xRead(fileOf(file)->real(), buffer, amount, offset);
}

int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    File* f = fileOf(file);
    if (f->temporary) {
        // What counts is how far the file reaches, so rewriting old pages is free. With a bound of
        // 1000, 900 in use and a file of 400, 200 bytes at offset 300 end at 500, add 100 and just
        // fit; at 350 they end at 550, add 150 and give SQLITE_FULL before anything is written.
        const std::int64_t end = offset + amount;
        if (end > f->size) {
            if (f->state->temporary + (end - f->size) > f->state->bound) {
                f->state->full = true;
                return SQLITE_FULL;
            }
            f->state->temporary += end - f->size;
            f->size = end;
        }
    }
    return f->real()->pMethods->xWrite(f->real(), buffer, amount, offset);
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    File* f = fileOf(file);
    const int rc = f->real()->pMethods->xTruncate(f->real(), size);
    // The count drops only after the default VFS has cut the file, so a failed truncate frees
    // nothing.
    if (rc == SQLITE_OK && f->temporary && size < f->size) {
        f->state->temporary -= f->size - size;
        f->size = size;
    }
    return rc;
}

int fileSync(sqlite3_file* file, int flags) {
    return fileOf(file)->real()->pMethods->xSync(fileOf(file)->real(), flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return fileOf(file)->real()->pMethods->xFileSize(fileOf(file)->real(), size);
}

int fileLock(sqlite3_file* file, int level) {
    return fileOf(file)->real()->pMethods->xLock(fileOf(file)->real(), level);
}

int fileUnlock(sqlite3_file* file, int level) {
    return fileOf(file)->real()->pMethods->xUnlock(fileOf(file)->real(), level);
}

int fileCheckReservedLock(sqlite3_file* file, int* out) {
    return fileOf(file)->real()->pMethods->xCheckReservedLock(fileOf(file)->real(), out);
}

int fileControl(sqlite3_file* file, int op, void* arg) {
    return fileOf(file)->real()->pMethods->xFileControl(fileOf(file)->real(), op, arg);
}

int fileSectorSize(sqlite3_file* file) {
    return fileOf(file)->real()->pMethods->xSectorSize(fileOf(file)->real());
}

int fileDeviceCharacteristics(sqlite3_file* file) {
    return fileOf(file)->real()->pMethods->xDeviceCharacteristics(fileOf(file)->real());
}

// fileMethods declares version 3 whatever the default VFS offers, so SQLite may call methods that
// one lacks. From here to fileUnfetch each forwarder therefore tests the real file's iVersion and
// pointer first.
int fileShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    sqlite3_file* real = fileOf(file)->real();
    if (real->pMethods->iVersion < 2 || !real->pMethods->xShmMap) return SQLITE_IOERR_SHMMAP;
    return real->pMethods->xShmMap(real, page, size, extend, out);
}

int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* real = fileOf(file)->real();
    if (real->pMethods->iVersion < 2 || !real->pMethods->xShmLock) return SQLITE_IOERR_SHMLOCK;
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void fileShmBarrier(sqlite3_file* file) {
    sqlite3_file* real = fileOf(file)->real();
    if (real->pMethods->iVersion >= 2 && real->pMethods->xShmBarrier) real->pMethods->xShmBarrier(real);
}

int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* real = fileOf(file)->real();
    if (real->pMethods->iVersion < 2 || !real->pMethods->xShmUnmap) return SQLITE_OK;
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    sqlite3_file* real = fileOf(file)->real();
    *out = nullptr;
    // A null pointer with SQLITE_OK tells SQLite that no mapping is to be had, and it reads
    // through xRead instead.
    if (real->pMethods->iVersion < 3 || !real->pMethods->xFetch) return SQLITE_OK;
    return real->pMethods->xFetch(real, offset, amount, out);
}

int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
    sqlite3_file* real = fileOf(file)->real();
    if (real->pMethods->iVersion < 3 || !real->pMethods->xUnfetch) return SQLITE_OK;
    return real->pMethods->xUnfetch(real, offset, pointer);
}

const sqlite3_io_methods fileMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// ---- The VFS's methods.

constexpr int temporaryKinds = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB |
                               SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_DELETEONCLOSE;

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    State* state = stateOf(vfs);
    File* f = fileOf(file);
    // SQLite calls xClose even after a failed open if pMethods is set. It stays null until both
    // checks have passed, so a refused file isn't closed a second time.
    f->base.pMethods = nullptr;
    f->state = state;
    // SQLite passes a null name when the VFS is to choose one for a temporary file; the flags
    // catch the named ones. A main database's journal matches neither and isn't counted.
    f->temporary = !name || (flags & temporaryKinds) != 0;
    f->size = 0;
    // The name comes from this VFS's full path, links followed; the inode
    // is looked at before and once more after the open, so that a file
    // swapped in meanwhile is caught too.
    if (name && (inside(fs::path(name), state->data) || namesIndexFile(*state, name))) {
        state->refusal = ownFolder;
        return SQLITE_CANTOPEN;
    }
    const int rc = state->base->xOpen(state->base, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        // The default VFS may leave its methods set on failure; it is closed as SQLite would.
        if (f->real()->pMethods) f->real()->pMethods->xClose(f->real());
        return rc;
    }
    if (name && namesIndexFile(*state, name)) {
        f->real()->pMethods->xClose(f->real());
        state->refusal = ownFolder;
        return SQLITE_CANTOPEN;
    }
    f->base.pMethods = &fileMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
    State* state = stateOf(vfs);
    // Deletion works on a path and doesn't go through vfsOpen, so the folder test is repeated
    // here.
    if (inside(fs::path(name), state->data)) return SQLITE_IOERR_DELETE;
    return state->base->xDelete(state->base, name, syncDirectory);
}

int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return stateOf(vfs)->base->xAccess(stateOf(vfs)->base, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    State* state = stateOf(vfs);
    // Joining the block's folder keeps the default VFS from falling back on the process's working
    // folder: with /notes, a.db becomes /notes/a.db. This holds as long as folder is absolute.
    const std::string joined = name[0] == '/' ? std::string(name) : state->folder + "/" + name;
    const int rc = state->base->xFullPathname(state->base, joined.c_str(), size, out);
    // The default VFS may answer SQLITE_OK_SYMLINK, a success whose low byte is SQLITE_OK, when it
    // followed a link. Comparing rc whole would skip the folder test for just those names.
    if ((rc & 0xff) == SQLITE_OK && inside(fs::path(out), state->data)) {
        state->refusal = ownFolder;
        return SQLITE_CANTOPEN;
    }
    return rc;
}

// Extensions stay off: nothing is ever loaded.
void* vfsDlOpen(sqlite3_vfs*, const char*) {
    return nullptr;
}

void vfsDlError(sqlite3_vfs*, int size, char* out) {
    if (size > 0) std::snprintf(out, static_cast<std::size_t>(size), "%s", "extensions are off");
}

void (*vfsDlSym(sqlite3_vfs*, void*, const char*))(void) {
    return nullptr;
}

void vfsDlClose(sqlite3_vfs*, void*) {}

int vfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
    // The default VFS's methods expect their own sqlite3_vfs, not ours, so base is passed as the
    // first argument here and in the forwarders below.
    return stateOf(vfs)->base->xRandomness(stateOf(vfs)->base, size, out);
}

int vfsSleep(sqlite3_vfs* vfs, int microseconds) {
    return stateOf(vfs)->base->xSleep(stateOf(vfs)->base, microseconds);
}

int vfsCurrentTime(sqlite3_vfs* vfs, double* out) {
    return stateOf(vfs)->base->xCurrentTime(stateOf(vfs)->base, out);
}

int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* base = stateOf(vfs)->base;
    return base->xGetLastError ? base->xGetLastError(base, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    sqlite3_vfs* base = stateOf(vfs)->base;
    if (base->iVersion >= 2 && base->xCurrentTimeInt64) return base->xCurrentTimeInt64(base, out);
    // xCurrentTime gives a Julian day and the result is wanted in milliseconds: 2440587.5 days,
    // the start of 1970, times 86400000 is 210866760000000.
    double days = 0;
    const int rc = base->xCurrentTime(base, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

// Numbers the VFS names. SQLite finds a VFS by name across the whole process, so blocks running
// side by side need different ones.
std::atomic<unsigned long> registered{0};

} // namespace

bool reachesDataFolder(const std::string& path, const std::string& dataFolder) {
    std::error_code ignored;
    State state;
    state.data = fs::weakly_canonical(fs::path(dataFolder), ignored);
    if (state.data.empty()) state.data = fs::path(dataFolder).lexically_normal();
    // weakly_canonical resolves the part that exists and keeps the rest, so a file not yet made is
    // judged too. stat takes a relative path from the process's working folder, so the block's
    // folder should already be joined on.
    return inside(fs::weakly_canonical(fs::path(path), ignored), state.data) ||
           namesIndexFile(state, path.c_str());
}

BlockFiles::BlockFiles(std::string folder, std::string dataFolder, std::int64_t temporaryBound)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.base = sqlite3_vfs_find(nullptr);
    if (!s.base) throw std::runtime_error("SQLite has no default VFS");
    s.folder = std::move(folder);
    std::error_code ignored;
    // Resolved because vfsFullPathname compares it with resolved paths; a data folder reached
    // through a link would otherwise not match them.
    s.data = fs::weakly_canonical(fs::path(dataFolder), ignored);
    if (s.data.empty()) s.data = fs::path(dataFolder).lexically_normal();
    s.bound = temporaryBound;
    s.name = "quivane-block-" + std::to_string(++registered);
    s.vfs.iVersion = 2;
    // SQLite allocates this much per open file, so it must hold our File and the default VFS's
    // behind it.
    s.vfs.szOsFile = static_cast<int>(sizeof(File)) + s.base->szOsFile;
    s.vfs.mxPathname = s.base->mxPathname;
    s.vfs.zName = s.name.c_str();
    s.vfs.pAppData = &s;
    s.vfs.xOpen = vfsOpen;
    s.vfs.xDelete = vfsDelete;
    s.vfs.xAccess = vfsAccess;
    s.vfs.xFullPathname = vfsFullPathname;
    s.vfs.xDlOpen = vfsDlOpen;
    s.vfs.xDlError = vfsDlError;
    s.vfs.xDlSym = vfsDlSym;
    s.vfs.xDlClose = vfsDlClose;
    s.vfs.xRandomness = vfsRandomness;
    s.vfs.xSleep = vfsSleep;
    s.vfs.xCurrentTime = vfsCurrentTime;
    s.vfs.xGetLastError = vfsGetLastError;
    s.vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The 0 keeps this from becoming the default VFS, so other connections are unaffected unless
    // they ask for it by name. On a throw the destructor doesn't run, and there is no registration
    // to take back.
    if (sqlite3_vfs_register(&s.vfs, 0) != SQLITE_OK) throw std::runtime_error("Can't register a VFS");
}

BlockFiles::~BlockFiles() {
    // Must happen before state_ is freed, as SQLite's list of VFSes links to the one inside it.
    sqlite3_vfs_unregister(&state_->vfs);
}

const char* BlockFiles::vfsName() const {
    return state_->name.c_str();
}

const std::optional<std::string>& BlockFiles::refusal() const {
    return state_->refusal;
}

bool BlockFiles::temporaryFull() const {
    return state_->full;
}

std::int64_t BlockFiles::temporaryBound() const {
    return state_->bound;
}

std::int64_t BlockFiles::temporaryBytes() const {
    return state_->temporary;
}

} // namespace quivane::SQLiteBlocks
