#include "OrgIndex/Sqlite.h"

#include <sqlite3.h>

#include "OrgCore/Support/Utf.h"

namespace quivane::Sqlite {

namespace {

std::string describe(int code, const char* message) {
    std::string out = "The index database failed: ";
    out += message && *message ? message : sqlite3_errstr(code);
    if (!out.empty() && out.back() != '.') out += '.';
    return out;
}

[[noreturn]] void failWith(sqlite3* db, int code) {
    // The extended code says more (SQLITE_CORRUPT_VTAB, SQLITE_IOERR_READ...).
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    throw Error(extended ? extended : code, describe(code, db ? sqlite3_errmsg(db) : nullptr));
}

// SQLite keeps statistics of its memory use, which take a lock shared by the
// whole process on every allocation; nothing here reads them, and writing an
// index allocates a few times per row. The setting must come before SQLite is
// first used, so it is made while the program loads, before any thread runs;
// should SQLite be in use already it refuses, and nothing changes.
[[maybe_unused]] const int memoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

} // namespace

Error::Error(int code, const std::string& message) : UserError(message), code_(code) {}

// Statement.

Statement::Statement(sqlite3* db, Sql sql) : db_(db) {
    const int rc = sqlite3_prepare_v3(db, sql.text(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        failWith(db, rc);
    }
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i)
        if (const char* name = sqlite3_column_name(stmt_, i)) columns_.emplace(name, i);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::fail(int code) const {
    failWith(db_, code);
}

// Query.

Query::Query(Statement& statement) : statement_(statement) {}

Query::~Query() {
    sqlite3_reset(statement_.stmt_);
    sqlite3_clear_bindings(statement_.stmt_);
}

void Query::bindOne(int index, std::int64_t value) {
    if (const int rc = sqlite3_bind_int64(statement_.stmt_, index, value); rc != SQLITE_OK)
        statement_.fail(rc);
}

void Query::bindOne(int index, double value) {
    if (const int rc = sqlite3_bind_double(statement_.stmt_, index, value); rc != SQLITE_OK)
        statement_.fail(rc);
}

void Query::bindOne(int index, std::string_view utf8) {
    // The explicit length keeps embedded NULs; SQLite copies the bytes.
    const int rc =
        sqlite3_bind_text64(statement_.stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) statement_.fail(rc);
}

void Query::bindOne(int index, std::u16string_view text) {
    const std::string utf8 = utf16ToUtf8(text);
    bindOne(index, std::string_view(utf8));
}

void Query::bindOne(int index, Null) {
    if (const int rc = sqlite3_bind_null(statement_.stmt_, index); rc != SQLITE_OK) statement_.fail(rc);
}

Query& Query::bindPointer(int index, void* pointer, const char* type) {
    if (const int rc = sqlite3_bind_pointer(statement_.stmt_, index, pointer, type, nullptr); rc != SQLITE_OK)
        statement_.fail(rc);
    return *this;
}

bool Query::next() {
    const int rc = sqlite3_step(statement_.stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    statement_.fail(rc);
}

void Query::run() {
    while (next()) {
    }
}

int Query::column(std::string_view name) const {
    const auto it = statement_.columns_.find(name);
    if (it == statement_.columns_.end())
        throw Error(SQLITE_RANGE, "The index database failed: no column " + std::string(name) + ".");
    return it->second;
}

bool Query::isNull(std::string_view name) const {
    return sqlite3_column_type(statement_.stmt_, column(name)) == SQLITE_NULL;
}

std::int64_t Query::integer(std::string_view name) const {
    return integer(column(name));
}

std::int64_t Query::integer(int column) const {
    return sqlite3_column_int64(statement_.stmt_, column);
}

double Query::real(std::string_view name) const {
    return sqlite3_column_double(statement_.stmt_, column(name));
}

std::optional<std::string_view> Query::textView(std::string_view name) const {
    return textView(column(name));
}

std::optional<std::string_view> Query::textView(int i) const {
    if (sqlite3_column_type(statement_.stmt_, i) == SQLITE_NULL) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.stmt_, i));
    const int size = sqlite3_column_bytes(statement_.stmt_, i);
    if (!bytes) return std::string_view();
    return std::string_view(bytes, static_cast<std::size_t>(size));
}

std::string Query::text(std::string_view name) const {
    return std::string(textView(name).value_or(std::string_view()));
}

std::u16string Query::text16(std::string_view name) const {
    return utf8ToUtf16(text(name));
}

std::optional<std::string> Query::optionalText(std::string_view name) const {
    if (auto view = textView(name)) return std::string(*view);
    return std::nullopt;
}

std::optional<std::u16string> Query::optionalText16(std::string_view name) const {
    if (isNull(name)) return std::nullopt;
    return text16(name);
}

std::optional<std::int64_t> Query::optionalInteger(std::string_view name) const {
    if (isNull(name)) return std::nullopt;
    return integer(name);
}

// Connection.

Connection::Connection(const std::optional<std::string>& path, Options options) {
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    // A reader opens the file for writing too, so that it can share the
    // write-ahead log's index, and is then kept from writing by a pragma.
    flags |= options.readOnly ? SQLITE_OPEN_READWRITE : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!path) flags |= SQLITE_OPEN_MEMORY;
    const int rc = sqlite3_open_v2(path ? path->c_str() : ":memory:", &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = describe(rc, db_ ? sqlite3_errmsg(db_) : nullptr);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(rc, message);
    }
    try {
        sqlite3_busy_timeout(db_, options.busyTimeoutMs);
        script("PRAGMA foreign_keys = ON;");
        if (path && options.wal && !options.readOnly) {
            script("PRAGMA journal_mode = WAL;");
            // With a write-ahead log a commit survives a crash of the program
            // without waiting for the disk; only a power loss may take back
            // the last batches, which the next pass writes again.
            script("PRAGMA synchronous = NORMAL;");
        }
        // A small page cache per connection: the pages that searches read
        // stay in the system's file cache anyway, and a large cache kept
        // tens of megabytes in the program after every pass.
        script("PRAGMA cache_size = -2048;");
        if (options.readOnly) script("PRAGMA query_only = ON;");
        // Reading the schema here turns a file that is not a database into an
        // error of the opening rather than of the first statement.
        script("SELECT count(*) FROM sqlite_master;");
    } catch (...) {
        statements_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

void Connection::releaseMemory() { sqlite3_db_release_memory(db_); }

Connection::~Connection() {
    statements_.clear();
    sqlite3_close_v2(db_);
}

Query Connection::query(Sql sql) {
    auto& slot = statements_[sql.text()];
    if (!slot) slot = std::make_unique<Statement>(db_, sql);
    return Query(*slot);
}

void Connection::script(Sql sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.text(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string text = describe(rc, message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        throw Error(sqlite3_extended_errcode(db_), text);
    }
}

std::int64_t Connection::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(db_);
}

bool Connection::inTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

// Transaction.

Transaction::Transaction(Connection& connection, Kind kind) : connection_(connection) {
    if (kind == Kind::immediate)
        connection_.script("BEGIN IMMEDIATE;");
    else
        connection_.script("BEGIN;");
}

Transaction::~Transaction() {
    if (!open_) return;
    // A failed statement may already have ended the transaction.
    if (connection_.inTransaction())
        sqlite3_exec(connection_.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    connection_.script("COMMIT;");
    open_ = false;
}

// Checkpointer.

namespace {
constexpr int checkpointPages = 1000;
}

Checkpointer::Checkpointer(Connection& writer, const std::string& path) : writer_(writer), connection_(path) {
    thread_ = std::thread([this] { work(); });
    // Replaces the writer's own copying after commits.
    sqlite3_wal_hook(writer_.handle(), &Checkpointer::committed, this);
}

Checkpointer::~Checkpointer() {
    sqlite3_wal_autocheckpoint(writer_.handle(), checkpointPages);
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

int Checkpointer::committed(void* self, sqlite3*, const char*, int pages) {
    if (pages >= checkpointPages) {
        auto& checkpointer = *static_cast<Checkpointer*>(self);
        {
            std::lock_guard guard(checkpointer.lock_);
            checkpointer.requested_ = true;
        }
        checkpointer.wake_.notify_all();
    }
    return SQLITE_OK;
}

void Checkpointer::work() {
    for (;;) {
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return requested_ || stopping_; });
            if (stopping_) return;
            requested_ = false;
        }
        // A passive copy never waits for readers or the writer; what it
        // cannot copy yet stays in the log for the next one.
        sqlite3_wal_checkpoint_v2(connection_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

// Migrator.

std::vector<std::string> Migrator::migrate(Connection& connection) const {
    connection.script("CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY);");
    std::vector<std::string> ran;
    for (const auto& step : steps_) {
        {
            auto seen = connection.query("SELECT 1 AS seen FROM schema_migrations WHERE identifier = ?");
            seen.bind(step.name);
            if (seen.next()) continue;
        }
        // The pragma is a no-op inside a transaction, so it is switched here.
        connection.script("PRAGMA foreign_keys = OFF;");
        try {
            Transaction transaction(connection);
            connection.script(step.script);
            {
                auto check = connection.query("PRAGMA foreign_key_check");
                if (check.next())
                    throw Error(SQLITE_CONSTRAINT_FOREIGNKEY, "The index database failed: migration " +
                                                                  step.name + " broke a foreign key.");
            }
            connection.run("INSERT INTO schema_migrations (identifier) VALUES (?)", step.name);
            transaction.commit();
        } catch (...) {
            connection.script("PRAGMA foreign_keys = ON;");
            throw;
        }
        connection.script("PRAGMA foreign_keys = ON;");
        ran.push_back(step.name);
    }
    return ran;
}

} // namespace quivane::Sqlite
