#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrgCore/Support/UserError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quivane {

// A thin layer over SQLite: one connection, prepared statements cached per
// connection, bound values, transactions and named migrations.
//
// Statement text is always a constant of the program: `Sql` can only be made
// from a string known at compile time, so no value supplied at run time can
// ever become part of a statement. Values travel as bound arguments.
namespace Sqlite {

// SQLite's own failure, with its result code and message.
class Error : public UserError {
  public:
    Error(int code, const std::string& message);
    int code() const { return code_; }
    // The primary result code (SQLITE_CORRUPT for SQLITE_CORRUPT_VTAB, ...).
    int primaryCode() const { return code_ & 0xff; }

  private:
    int code_;
};

// The text of a statement or script, fixed at compile time.
class Sql {
  public:
    consteval Sql(const char* text) : text_(text) {}
    const char* text() const { return text_; }

  private:
    const char* text_;
};

// A value bound to a "?" parameter.
struct Null {};

class Statement;

// One use of a prepared statement: arguments bound, rows read by column name.
// The statement is reset and its bindings cleared when the use ends, so the
// cached statement is ready for the next caller.
class Query {
  public:
    explicit Query(Statement& statement);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    // Binds the arguments in order to parameters 1, 2, ...
    template <typename... Args> Query& bind(const Args&... args) { return bindFrom(1, args...); }
    // Binds the arguments in order to parameters first, first + 1, ...: one
    // row of a statement that inserts several.
    template <typename... Args> Query& bindFrom(int first, const Args&... args) {
        int index = first;
        (bindOne(index++, args), ...);
        return *this;
    }

    // Binds a pointer that only an SQL function asking for the same type
    // name can read (SQL itself sees NULL); it must outlive this use.
    Query& bindPointer(int index, void* pointer, const char* type);

    // Steps to the next row; false when the statement is done.
    bool next();
    // Steps until the statement is done.
    void run();

    bool isNull(std::string_view column) const;
    std::int64_t integer(std::string_view column) const;
    double real(std::string_view column) const;
    // Text as stored (UTF-8 bytes, embedded NULs kept).
    std::string text(std::string_view column) const;
    std::u16string text16(std::string_view column) const;
    // The stored text without a copy, or none for NULL; valid until the
    // next step or the end of this use.
    std::optional<std::string_view> textView(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    std::optional<std::u16string> optionalText16(std::string_view column) const;
    std::optional<std::int64_t> optionalInteger(std::string_view column) const;

    // A column's position, for loops over many rows that read it by
    // position instead of looking its name up in every row.
    int column(std::string_view name) const;
    std::int64_t integer(int column) const;
    std::optional<std::string_view> textView(int column) const;

  private:
    void bindOne(int index, std::int64_t value);
    void bindOne(int index, int value) { bindOne(index, static_cast<std::int64_t>(value)); }
    void bindOne(int index, std::size_t value) { bindOne(index, static_cast<std::int64_t>(value)); }
    void bindOne(int index, bool value) { bindOne(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    void bindOne(int index, double value);
    void bindOne(int index, std::string_view utf8);
    void bindOne(int index, const std::string& utf8) { bindOne(index, std::string_view(utf8)); }
    void bindOne(int index, const char* utf8) { bindOne(index, std::string_view(utf8)); }
    void bindOne(int index, std::u16string_view text);
    void bindOne(int index, const std::u16string& text) { bindOne(index, std::u16string_view(text)); }
    void bindOne(int index, Null);
    template <typename T> void bindOne(int index, const std::optional<T>& value) {
        if (value)
            bindOne(index, *value);
        else
            bindOne(index, Null{});
    }

    Statement& statement_;
};

// A prepared statement, owned by its connection's cache.
class Statement {
  public:
    Statement(sqlite3* db, Sql sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

  private:
    friend class Query;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    // Looked up by a view of the name: rows are read a column at a time, and
    // a key made for every lookup cost more than reading the value.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> columns_;
    [[noreturn]] void fail(int code) const;
};

// One SQLite connection. Not safe for concurrent use: its owner serialises
// access (IndexStore holds a mutex per connection).
class Connection {
  public:
    struct Options {
        bool readOnly = false;
        bool wal = true;          // ignored for memory databases
        int busyTimeoutMs = 5000; // waits for another process's lock
    };

    // A file at the path (created when missing and not read-only), or a
    // private in-memory database when the path is absent. Foreign keys are
    // enforced.
    Connection(const std::optional<std::string>& path, Options options);
    explicit Connection(const std::optional<std::string>& path) : Connection(path, Options{}) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // A use of the cached statement for this text.
    Query query(Sql sql);
    // Runs a statement with arguments to its end.
    template <typename... Args> void run(Sql sql, const Args&... args) {
        Query q = query(sql);
        q.bind(args...);
        q.run();
    }
    // Runs a constant script of several statements without arguments.
    void script(Sql sql);

    // Gives back the page cache's memory that no statement holds.
    void releaseMemory();

    std::int64_t lastInsertRowid() const;
    bool inTransaction() const;
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
};

// A transaction that rolls back unless committed.
class Transaction {
  public:
    enum class Kind { deferred, immediate };
    explicit Transaction(Connection& connection, Kind kind = Kind::immediate);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

  private:
    Connection& connection_;
    bool open_ = true;
};

// Copies the write-ahead log of a database file back into the file on a
// thread of its own, for the connection that writes: the copy after a large
// batch, and the wait for the disk that ends it, would otherwise hold up the
// commit that wrote it. As with SQLite's own rule, a copy is made once a
// commit leaves 1,000 pages or more in the log. A copy that fails leaves the
// log as it is (reads go through it), to be copied by the next one or when
// the last connection closes.
class Checkpointer {
  public:
    // Takes over the writer's copying; `path` is the writer's file.
    Checkpointer(Connection& writer, const std::string& path);
    // Waits for a copy under way; the writer copies for itself again.
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

  private:
    static int committed(void* self, sqlite3* db, const char* schema, int pages);
    void work();

    Connection& writer_;
    Connection connection_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Named schema steps, each run once, in order, in its own transaction, and
// recorded in the table "schema_migrations" once it has run. Foreign keys are
// not enforced while a step runs and are checked when it ends, so a step may
// rebuild tables that others refer to.
class Migrator {
  public:
    void add(std::string name, Sql script) { steps_.push_back({std::move(name), script}); }
    // Runs the steps not yet recorded; returns the names that ran.
    std::vector<std::string> migrate(Connection& connection) const;

  private:
    struct Step {
        std::string name;
        Sql script;
    };
    std::vector<Step> steps_;
};

} // namespace Sqlite
} // namespace quivane
