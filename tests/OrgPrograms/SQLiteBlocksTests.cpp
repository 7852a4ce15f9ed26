#include "OrgPrograms/SQLiteBlocks.h"

#include "OrgCore/Babel/BabelSQLite.h"
#include "OrgPrograms/ProgramLookup.h"
#include "ProgramTesting.h"

#include <stop_token>

namespace quivane {
namespace {

using namespace testing_programs;
using Babel::Cell;
using Babel::VarValue;
using SQLiteBlocks::Seconds;

// The job as the option words give it, bypassing the planner.
BabelJob wordsJob(std::vector<std::u16string> words, std::u16string sql) {
    BabelJob job;
    job.language = u"sqlite";
    job.input = std::move(sql);
    job.sqlite = Babel::SQLiteCommand{u"sqlite3", std::move(words)};
    job.finish.params = {u"replace", u"verbatim"};
    return job;
}

class SQLiteBlocksTest : public ::testing::Test {
  protected:
    SQLiteBlocksTest() { setenv("XDG_RUNTIME_DIR", std::getenv("TMPDIR"), 1); }
    ~SQLiteBlocksTest() override { unsetenv("XDG_RUNTIME_DIR"); }

    // The job of an sqlite block with these header arguments and variables, as the planner makes it.
    BabelJob job(std::u16string sql, Babel::Layer headers = {}, Babel::Variables vars = {}) {
        Babel::Params params;
        for (auto& [key, value] : headers)
            params.merge(key, value);
        return Babel::sqliteJob(sql, vars, params, BabelJob{});
    }

    BabelOutput run(const BabelJob& j, Seconds timeout = Seconds(30), std::stop_token stop = {}) {
        auto output = SQLiteBlocks::run(j, doc.path(), timeout, stop);
        EXPECT_TRUE(output.has_value());
        return output.value_or(BabelOutput{});
    }

    std::string failure(const BabelJob& j) {
        try {
            SQLiteBlocks::run(j, doc.path(), Seconds(30), {});
        } catch (const BabelRunner::Failure& failure) {
            return failure.description();
        }
        return "no failure";
    }

    PrivateTmp tmp;
    TempFolder doc;
};

TEST_F(SQLiteBlocksTest, OutputModesAsTheShellPrintsThem) {
    const std::u16string people = u"create table t(name text, n int); insert into t values "
                                  u"('a',1),('bbbbbb',22),(null,333); select * from t;";
    struct Case {
        std::vector<std::u16string> words;
        std::u16string sql;
        std::u16string stdoutText;
    };
    const Case cases[] = {
        {{u"-header", u"-column"},
         people,
         u" name    n\n------  ---\na         1\nbbbbbb   22\n        333\n"},
        {{u"-noheader", u"-line"},
         u"select 1 as a, 'x'||char(10)||'y' as abcd union all select 2, null;",
         u"   a: 1\nabcd: x\n      y\n\n   a: 2\nabcd: \n"},
        // -csv keeps newline rows; .mode csv uses CR LF.
        {{u"-header", u"-csv"},
         u"select 1 as n, '' as e, null as z, 'a b' as s, 'x,y' as c, 'é' as u;",
         u"n,e,z,s,c,u\n1,\"\",,\"a b\",\"x,y\",\"é\"\n"},
        {{u"-noheader", u"-csv"}, u".mode csv\n.headers on\nselect 1 as a;", u"a\r\n1\r\n"},
        {{u"-noheader", u"-list"}, u"select 'a|b', null, 2;\n.nullvalue NA\nselect null;", u"a|b||2\nNA\n"},
        {{u"-header", u"-html"},
         u"select '<b>' as \"t&\", null as n;",
         u"<TR>\n<TH>t&amp;\n<TH>n\n</TR>\n<TR>\n<TD>&lt;b&gt;\n<TD>null\n</TR>\n"},
        // Only statements with rows print a header; a mode word after -noheader keeps it off.
        {{u"-noheader", u"-column"},
         u"create table x(a); select 1 as a;\n.headers on\nselect 2 as b where 0;\nselect 3 as c;",
         u"1\nc\n-\n3\n"},
        // .mode resets the separator that .separator set before it.
        {{u"-noheader", u"-list"}, u".separator :\nselect 1, 2;", u"1:2\n"},
        {{u"-noheader", u"-list"}, u".separator :\n.mode list\nselect 1, 2;", u"1|2\n"},
        {{u"-noheader", u"-csv"}, u"select fts3_tokenizer('simple') is null;", u"1\n"},
    };
    for (const auto& c : cases) {
        const BabelOutput output = run(wordsJob(c.words, c.sql));
        EXPECT_EQ(output.stdoutText, c.stdoutText) << utf16ToUtf8(c.sql);
        EXPECT_EQ(output.stderrText, u"") << utf16ToUtf8(c.sql);
    }
    // The planner's words: :colnames yes over the default csv mode, and a separator without a mode.
    EXPECT_EQ(run(job(u"select 1 as a, 'x' as b;", {{u":colnames", u"yes"}})).stdoutText, u"a,b\n1,x\n");
    EXPECT_EQ(run(job(u"select 1, null;", {{u":separator", u";"}, {u":nullvalue", u"-"}})).stdoutText,
              u"1;-\n");
}

TEST_F(SQLiteBlocksTest, ScriptsSplitIntoItemsWithTheirLines) {
    using Kind = SQLiteBlocks::Item::Kind;
    const auto items = SQLiteBlocks::Shell::items(
        "-- note\n.mode csv\nselect 1; select 2;\n\n  select\n3\n;\n/* a\nb */\n# x\nselect 4");
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].kind, Kind::echo);
    EXPECT_EQ(items[1].words, (std::vector<std::string>{"mode", "csv"}));
    EXPECT_EQ(items[2].line, 3);
    EXPECT_EQ(items[4].text, "select\n3\n;");
    EXPECT_EQ(items[4].line, 5);
    EXPECT_EQ(items[5].text, "/* a\nb */");
    EXPECT_EQ(items[6].kind, Kind::echo);
    EXPECT_EQ(items[7].kind, Kind::sql);
    EXPECT_TRUE(SQLiteBlocks::Shell::isAllWhitespace(" -- a\n /* b */"));
    EXPECT_FALSE(SQLiteBlocks::Shell::isAllWhitespace("/*/"));
    EXPECT_FALSE(SQLiteBlocks::Shell::isAllWhitespace("- "));

    const BabelOutput failed = run(wordsJob({u"-noheader", u"-list"}, u"selec 1;\nselect 2;"));
    EXPECT_EQ(failed.stdoutText, u"2\n");
    EXPECT_EQ(failed.stderrText, u"Parse error near line 1: near \"selec\": syntax error\n");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(run(wordsJob({u"-noheader", u"-list", u"-bail"}, u"selec 1;\nselect 2;")).stdoutText, u"");
    const BabelOutput stepping =
        run(wordsJob({u"-noheader", u"-list"}, u"\n\ncreate table u(a unique);\n"
                                               u"insert into u values (1);\ninsert into u\n"
                                               u"values (1);\nselect 5;"));
    EXPECT_EQ(stepping.stderrText, u"Error near line 5: UNIQUE constraint failed: u.a\n");
    EXPECT_EQ(stepping.stdoutText, u"5\n");
    EXPECT_EQ(run(wordsJob({u"-noheader", u"-list", u"-echo"}, u"-- c\n  select 1;")).stdoutText,
              u"-- c\nselect 1;\n1\n");
}

TEST_F(SQLiteBlocksTest, RefusalsNameWhatCantRunHere) {
    const std::string head = "This sqlite block can't run here: ";
    struct Case {
        std::vector<std::u16string> words;
        std::u16string sql;
        std::string what;
    };
    const Case cases[] = {
        {{u"-noheader", u"-list"}, u"explain select 1;", "EXPLAIN statements."},
        {{u"-noheader", u"-list"},
         u"select 1;\nexplain query plan select 1;",
         "EXPLAIN statements. The statements before it ran."},
        {{u"-noheader", u"-list"}, u"select 1;\n.tables", "the dot-command .tables."},
        {{u"-noheader", u"-list"}, u".mode tabs", "the dot-command .mode."},
        {{u"-noheader", u"-list"}, u".separator ';'", "the dot-command .separator."},
        {{u"-noheader", u"-list"}, u".import a b.c", "the dot-command .import."},
        {{u"-noheader", u"-bogus"}, u"select 1;", "header arguments with shell syntax."},
        {{u"a.db", u"b.db"}, u"select 1;", "header arguments with shell syntax."},
        {{u"-separator"}, u"select 1;", "header arguments with shell syntax."},
        {{u"-noheader", u"-list"}, u"select x'00';", "BLOB values."},
        {{u"-noheader", u"-list"}, u"select char(7);", "control characters in values."},
        {{u"-noheader", u"-column"}, u"select 'é';", "text other than plain ASCII in column or line mode."},
        {{u"-noheader", u"-line"}, u"select 1 as é;", "text other than plain ASCII in column or line mode."},
        {{u"-noheader", u"-list"}, u"select cast(x'ff' as text);", "text that isn't UTF-8."},
        {{u"-noheader", u"-list"},
         u".import data.csv nowhere",
         ".import into a table that doesn't exist yet."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(wordsJob(c.words, c.sql)), head + c.what) << utf16ToUtf8(c.sql);
    BabelJob shellSyntax = wordsJob({}, u"select 1;");
    shellSyntax.sqlite->arguments.reset();
    EXPECT_EQ(failure(shellSyntax), head + "header arguments with shell syntax.");
    BabelJob echoTable = job(u"select 1;", {{u":echo", u""}});
    EXPECT_EQ(failure(echoTable), head + ":echo with a result that isn't text.");
    echoTable.finish.params = {u"verbatim"};
    EXPECT_EQ(run(echoTable).stdoutText, u"\nselect 1;\n1\n\n");
    // A refusal discards the output but keeps what the script already changed.
    EXPECT_EQ(failure(wordsJob({u"x.db"}, u"create table t(a); insert into t values (1);\nselect x'01';")),
              head + "BLOB values. The statements before it ran.");
    EXPECT_EQ(run(wordsJob({u"x.db"}, u"select a from t;")).stdoutText, u"1\n");
}

TEST_F(SQLiteBlocksTest, TableVariablesImportFromAScratchFolderThatGoes) {
    const auto table = VarValue::table({std::vector<Cell>{Cell::number(u"1"), Cell::text(u"x")},
                                        std::vector<Cell>{Cell::number(u"2"), Cell::text(u"y,z")}});
    const BabelOutput imported = run(job(u"create table t(a, b);\n.import --csv $data t\nselect * from t;",
                                         {{u":list", u""}}, {{u"data", table}}));
    EXPECT_EQ(imported.stdoutText, u"1|x\n2|y,z\n");
    EXPECT_EQ(imported.stderrText, u"");
    EXPECT_TRUE(tmp.entries().empty());

    const auto clash = VarValue::table({std::vector<Cell>{Cell::number(u"1"), Cell::text(u"x")},
                                        std::vector<Cell>{Cell::number(u"2"), Cell::text(u"y")},
                                        std::vector<Cell>{Cell::number(u"1"), Cell::text(u"z")}});
    const BabelOutput failed =
        run(job(u"create table t(a unique, b);\n.import --csv $data t\nselect count(*) from t;",
                {{u":list", u""}}, {{u"data", clash}}));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.stdoutText, u"2\n");
    EXPECT_NE(failed.stderrText.find(u":3: INSERT failed: UNIQUE constraint failed: t.a\n"),
              std::u16string::npos);
    EXPECT_TRUE(tmp.entries().empty());

    // A relative path is the block's; rows must fit the table.
    doc.write("rows.csv", "1,a\r\n2,b");
    EXPECT_EQ(run(wordsJob({u"-noheader", u"-list"},
                           u"create table r(n, s);\n.import --csv rows.csv r\nselect * from r;"))
                  .stdoutText,
              u"1|a\n2|b\n");
    EXPECT_EQ(failure(wordsJob({u"-noheader", u"-list"}, u"create table r(n);\n.import --csv rows.csv r")),
              "This sqlite block can't run here: .import of rows that don't fit the table. The statements "
              "before it ran.");
    EXPECT_EQ(
        run(wordsJob({u"-noheader", u"-list"}, u"create table r(n);\n.import missing.csv r")).stderrText,
        u"Error: cannot open \"missing.csv\"\n");
}

TEST_F(SQLiteBlocksTest, CsvRowsAcceptOnlyWhatTheShellReadsTheSameWay) {
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(SQLiteBlocks::Shell::csvRows("", ','), Rows{});
    EXPECT_EQ(SQLiteBlocks::Shell::csvRows("a,\"b,\"\"c\"\"\"\n\nd,", ','),
              (Rows{{"a", "b,\"c\""}, {""}, {"d", ""}}));
    EXPECT_EQ(SQLiteBlocks::Shell::csvRows("a|b\r\n", '|'), (Rows{{"a", "b"}}));
    for (const char* bad : {"\"a\"\r\n", "\"open", "a\"b",
                            "\xEF\xBB\xBF"
                            "a",
                            "\xFF"}) {
        EXPECT_THROW(SQLiteBlocks::Shell::csvRows(bad, ','), SQLiteBlocks::Refusal) << bad;
    }
}

TEST_F(SQLiteBlocksTest, DatabasesLimitsAndTheDataFolder) {
    const BabelOutput missing = run(wordsJob({u"/nonexistent-dir/x.db"}, u"select 1;"));
    EXPECT_EQ(missing.stderrText,
              u"Error: unable to open database \"/nonexistent-dir/x.db\": unable to open database file\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(run(wordsJob({u"-readonly", u"notes.db"}, u"select 1;")).status, 1);

    TempFolder data;
    setenv("QUIVANE_DATA_DIR", data.path().c_str(), 1);
    EXPECT_EQ(failure(wordsJob({utf8ToUtf16(data.path() + "/../" + fs::path(data.path()).filename().string() +
                                            "/index.db")},
                               u"select 1;")),
              "This sqlite block can't open quivane's own data folder.");
    unsetenv("QUIVANE_DATA_DIR");

    const BabelJob endless =
        wordsJob({u"-noheader", u"-list"},
                 u"with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c;");
    try {
        SQLiteBlocks::run(endless, doc.path(), Seconds(0.2), {});
        ADD_FAILURE() << "no time limit";
    } catch (const BabelRunner::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The block took longer than 0.2 seconds and was stopped.");
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(run(endless, Seconds(30), stop.get_token()), Cancelled);
    EXPECT_EQ(run(wordsJob({u"-noheader", u"-list"}, u"select load_extension('/nonexistent');")).status, 1);
    BabelJob other = processJob(u"sqlite3");
    EXPECT_EQ(SQLiteBlocks::run(other, doc.path(), Seconds(1), {}), std::nullopt);
}

// The block runs in the program's own process: ATTACH and VACUUM INTO stay
// out of the data folder however the name is spelt, the pragmas that set the
// whole program's memory are refused, and the block's own memory is bounded.
TEST_F(SQLiteBlocksTest, ABlockStaysOutOfTheDataFolderAndWithinItsMemory) {
    TempFolder data;
    setenv("QUIVANE_DATA_DIR", data.path().c_str(), 1);
    const std::string index = data.file("index.sqlite");
    const std::string relative = "../" + fs::path(data.path()).filename().string() + "/index.sqlite";
    const std::string own = "This sqlite block can't open quivane's own data folder.";
    struct Case {
        std::string sql;
        std::string sentence;
    } cases[] = {
        {"attach database '" + index + "' as x; create table x.pwned(a);", own},
        {"attach '" + relative + "' as x; create table x.pwned(a);", own},
        {"attach 'file:" + index + "?mode=rwc' as x; create table x.pwned(a);", own},
        {"attach 'file://localhost" + data.path() + "/index%2Esqlite' as x; create table x.pwned(a);", own},
        {"create table t(a); vacuum into '" + index + "';", own},
        {"attach '" + data.path() + "/' || 'index.sqlite' as x; create table x.pwned(a);",
         "This sqlite block can't attach a database whose name is computed."},
        {"pragma hard_heap_limit = 1;", "This sqlite block can't run here: PRAGMA hard_heap_limit, which "
                                        "sets memory for the whole program."},
        {"select 1; pragma temp_store = memory;",
         "This sqlite block can't run here: PRAGMA temp_store, which "
         "sets memory for the whole program. The statements before it ran."},
        {"select length(zeroblob(100000000));", "The block made a value longer than 64 MiB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(failure(wordsJob({u"-noheader", u"-list"}, utf8ToUtf16(c.sql))), c.sentence);
        EXPECT_FALSE(fs::exists(index));
    }
    // Elsewhere ATTACH is the shell's, and reading a pragma is no setting.
    const BabelOutput elsewhere = run(wordsJob(
        {u"-noheader", u"-list"}, utf8ToUtf16("attach '" + doc.file("other.db") +
                                              "' as o; create table o.t(a); insert into o.t values (7); "
                                              "select a from o.t; pragma cache_size;")));
    EXPECT_EQ(elsewhere.stdoutText, u"7\n-2000\n");
    EXPECT_EQ(elsewhere.status, 0);
    unsetenv("QUIVANE_DATA_DIR");

    // Rows of a table in memory, a megabyte each, past a bound of 8 MiB.
    SQLiteBlocks::Limits limits;
    limits.memory = 8 << 20;
    const SQLiteBlocks::Shell shell(std::vector<std::string>{"-noheader", "-list"});
    try {
        shell.run("create table t(b); insert into t select zeroblob(1000000) from (with recursive c(x) as "
                  "(select 1 union all select x + 1 from c where x < 100) select x from c);",
                  doc.path(), limits);
        ADD_FAILURE() << "no memory bound";
    } catch (const BabelRunner::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The block used more than 8 MB of memory.");
    }
}

// Every name SQLite opens is the block's folder's when relative, whichever
// statement opens it, and the index is refused however it is reached: by a
// relative name from the working folder, a link, a hard link beside the
// block (as its database, its journal or an attachment), or a "file:" name
// that picks another VFS. The pragmas that move the whole program's folders
// are refused.
TEST_F(SQLiteBlocksTest, EveryNameIsTheBlocksFolderAndNoneReachesTheIndex) {
    TempFolder home;
    const std::string dataFolder = home.file(".local/share/quivane");
    fs::create_directories(dataFolder);
    setenv("QUIVANE_DATA_DIR", dataFolder.c_str(), 1);
    const std::string index = dataFolder + "/index.sqlite";
    home.write(".local/share/quivane/index.sqlite", "");
    const fs::path working = fs::current_path();
    fs::current_path(home.path());
    const std::string own = "This sqlite block can't open quivane's own data folder.";

    // Relative names land beside the document, never in the working folder.
    const BabelOutput here =
        run(wordsJob({u"-noheader", u"-list"},
                     u"attach 'here.sqlite' as h; create table h.t(a);\n"
                     u"attach 'file:uri.sqlite?mode=rwc' as u; create table u.t(a);\n"
                     u"create table t(a); vacuum into 'v.sqlite';\n"
                     u"attach '.local/share/quivane/index.sqlite' as x; create table x.pwned(a);"));
    EXPECT_EQ(here.stderrText,
              u"Error near line 4: unable to open database: .local/share/quivane/index.sqlite\n");
    for (const char* name : {"here.sqlite", "uri.sqlite", "v.sqlite"}) {
        EXPECT_TRUE(fs::exists(doc.file(name))) << name;
        EXPECT_FALSE(fs::exists(home.file(name))) << name;
    }

    fs::create_hard_link(index, doc.file("hard.sqlite"));
    fs::create_hard_link(index, doc.file("main.db-journal"));
    fs::create_symlink(index, doc.file("soft.sqlite"));
    fs::create_symlink(dataFolder + "/new.sqlite", doc.file("dangling.sqlite"));
    struct Case {
        std::vector<std::u16string> words;
        std::string sql;
        std::string sentence;
    } cases[] = {
        {{u"-noheader"}, "attach 'hard.sqlite' as x; create table x.pwned(a);", own},
        {{u"-noheader"}, "attach 'file:hard.sqlite' as x; create table x.pwned(a);", own},
        {{u"-noheader"}, "attach 'soft.sqlite' as x; create table x.pwned(a);", own},
        {{u"-noheader"}, "create table t(a); vacuum into 'dangling.sqlite';", own},
        {{u"-noheader", u"hard.sqlite"}, "create table pwned(a);", own},
        {{u"-noheader", u"main.db"}, "create table t(a); insert into t values (1);", own},
        {{u"-noheader"}, "create table t(a);\n.import hard.sqlite t", own},
        {{u"-noheader"}, "create table t(a);\n.import soft.sqlite t", own},
        {{u"-noheader"},
         "attach 'file:other.sqlite?vfs=unix' as o; create table o.t(a);",
         "This sqlite block can't choose how SQLite opens a file (vfs= in a file: name)."},
        {{u"-noheader"},
         "create table t(a); vacuum into 'file:other.sqlite?vfs=unix';",
         "This sqlite block can't choose how SQLite opens a file (vfs= in a file: name)."},
        {{u"-noheader"},
         "attach 'file:other.sqlite?%76fs=unix-none' as o;",
         "This sqlite block can't choose how SQLite opens a file (vfs= in a file: name)."},
        {{u"-noheader"},
         "pragma temp_store_directory = '" + home.path() + "';",
         "This sqlite block can't run here: PRAGMA temp_store_directory, which sets a folder for the whole "
         "program."},
        {{u"-noheader"},
         "select 1; PRAGMA data_store_directory = '" + home.path() + "';",
         "This sqlite block can't run here: PRAGMA data_store_directory, which sets a folder for the whole "
         "program. The statements before it ran."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(failure(wordsJob(c.words, utf8ToUtf16(c.sql))), c.sentence);
        EXPECT_EQ(fs::file_size(index), 0u);
        EXPECT_FALSE(fs::exists(dataFolder + "/new.sqlite"));
        EXPECT_FALSE(fs::exists(doc.file("other.sqlite")));
    }
    fs::current_path(working);
    unsetenv("QUIVANE_DATA_DIR");
}

// A block's temporary tables and sorting stay within a bound on disk: past
// it the statement stops with the bound's sentence, and what the temporary
// files held is given back when they close.
TEST_F(SQLiteBlocksTest, TemporaryStorageIsBounded) {
    SQLiteBlocks::Limits limits;
    limits.temporary = 1 << 20;
    const SQLiteBlocks::Shell shell(std::vector<std::string>{"-noheader", "-list"});
    const std::string rows =
        "(with recursive c(x) as (select 1 union all select x + 1 from c where x < 20000) "
        "select x from c)";
    for (const std::string& sql :
         {"create temp table t(a); insert into t select hex(zeroblob(1000)) from " + rows + ";",
          "select count(*) from (select hex(zeroblob(1000)) || x as v from " + rows + " order by v);"}) {
        SCOPED_TRACE(sql);
        try {
            shell.run(sql, doc.path(), limits);
            ADD_FAILURE() << "no bound on temporary storage";
        } catch (const BabelRunner::Failure& failure) {
            EXPECT_STREQ(failure.what(), "The block used more than 1 MiB of temporary storage.");
        }
    }
    const BabelOutput small =
        shell.run("create temp table t(a); insert into t values (1); select a from t;", doc.path(), limits);
    EXPECT_EQ(small.stdoutText, u"1\n");
}

} // namespace
} // namespace quivane
