// The database layer beside the raw client libraries, on the same server and table in the same
// run: 10,000 single-row SELECTs by primary key (prepared once) and one scan of 100,000 rows,
// each through the components (TDacDatabase and TDacQuery), through the driver itself and
// through the client library (SQLite's C API, libmariadb, libpq). Every side reads every value
// of every row as text, which is what the drivers hand on. SQLite is reached by the ADO driver;
// private MariaDB and PostgreSQL servers are started by scripts/start-* on 127.0.0.1 (a server
// that does not start leaves its rows out). The client libraries are called through the
// drivers' own bindings, which forward each call to the loaded library unchanged.
// Prints table rows: components / library and driver / library (above 1: slower).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/SideBySide.h"
#include "dac/AdoDatabase.h"
#include "dac/AdoQuery.h"
#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "dac/MySqlDatabase.h"
#include "dac/MySqlLib.h"
#include "dac/MySqlQuery.h"
#include "dac/PgDatabase.h"
#include "dac/PgLib.h"
#include "dac/PgQuery.h"
#include "foundation/WideStrings.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"

namespace {

using namespace voxa;
using voxa::bench::Measure;
using voxa::bench::kNoGoal;
using voxa::bench::PrintRow;

// Each server holds the same bench_rows table, filled on first use, and has six benchmarks:
// lookups and scan through the client library, the driver and the components. The driver and
// component flows are written once and get a side name and connection parameters, while the
// library sides are written out per client. Values read go to Consume, and Measure keeps the
// seconds under names such as "mariadb scan driver", which main puts together again to find its
// pairs. Without a server its benchmarks return before Measure, so no seconds exist and their rows
// stay out.
constexpr int kRows = 100000;
// 7919 shares no factor with 100,000 and there are fewer lookups than rows, so LookupId repeats no
// key: lookup 0 reads row 1, lookup 1 row 7,920 and lookup 13 row 102,947 % 100,000 + 1 = 2,948.
constexpr int kLookups = 10000;
// The ":id" form is for the drivers and components; the library sides write the same query with
// their client's own placeholder. The reading loops count on four columns in both queries.
constexpr const char* kLookupSql = "SELECT id, name, amount, qty FROM bench_rows WHERE id = :id";
constexpr const char* kScanSql = "SELECT id, name, amount, qty FROM bench_rows";
// The server script, PgConnect and PgParams must all get the same password, so it stands here
// once.
constexpr const char* kPgPassword = "bench";

// The key of lookup `i`: every lookup reads another row, spread over the table.
int LookupId(int i) { return static_cast<int>((static_cast<long long>(i) * 7919) % kRows) + 1; }

// What a side read, so that no side can skip its work.
std::size_t& Checksum() {
  static std::size_t sum = 0;
  return sum;
}
void Consume(const std::string& value) { Checksum() += value.size(); }
// A null pointer of length 0 adds 1 and an empty text adds 0, so the sum depends on the pointer as
// well as on the length.
void Consume(const char* value, std::size_t length) { Checksum() += length + (value ? 0 : 1); }

// ---- the three databases ----

const std::string& SqlitePath() {
  // The directory object is static like the path, so it lives on while later benchmarks open the
  // file again.
  static const testing::TempDir dir("dac-bench");
  static const std::string path = [] {
    const std::string p = (dir / "bench.db").string();
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    // The recursive query counts from 1 to 100,000, the value of kRows, so any key from LookupId
    // exists. Row 3 is 'name 3', 3.75, 3; the other two servers are filled by the same formulas.
    sqlite3_exec(db,
                 "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, name VARCHAR(40), amount DOUBLE, qty INTEGER);"
                 "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 100000)"
                 " INSERT INTO bench_rows SELECT i, 'name ' || i, i * 1.25, i % 100 FROM s;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
  }();
  return path;
}

testing::ScriptServer* MariaDb() {
  // The server is started on the first call and the object is kept even when the start fails, so
  // the failure is reported once and later calls return null without another try.
  static const std::unique_ptr<testing::ScriptServer> server = [] {
    auto s = std::make_unique<testing::ScriptServer>("mariadb");
    if (!s->Running()) std::fprintf(stderr, "dac_bench: no MariaDB server: %s\n", s->Error().c_str());
    return s;
  }();
  return server->Running() ? server.get() : nullptr;
}

std::string MariaDbPassword() {
  // MariaDb() is dereferenced here without a check, so call this only after it has returned a
  // server.
  std::ifstream in(MariaDb()->Dir() / "password");
  std::string password;
  std::getline(in, password);
  return password;
}

testing::ScriptServer* Postgres() {
  // Works as MariaDb does: one attempt, one message, and null from then on if the server does not
  // run.
  static const std::unique_ptr<testing::ScriptServer> server = [] {
    auto s = std::make_unique<testing::ScriptServer>("postgres", std::vector<std::string>{kPgPassword});
    if (!s->Running()) std::fprintf(stderr, "dac_bench: no PostgreSQL server: %s\n", s->Error().c_str());
    return s;
  }();
  return server->Running() ? server.get() : nullptr;
}

// ---- raw client sides ----

MYSQL* MariaDbConnect() {
  // The library must be loaded before the first call through MySQLClient's functions.
  LoadMySQLLibrary();
  const TMySQLClient& my = MySQLClient();
  MYSQL* c = my.mysql_init(nullptr);
  if (!my.mysql_real_connect(c, "127.0.0.1", "voxa", MariaDbPassword().c_str(), "voxa_test",
                             static_cast<unsigned>(MariaDb()->Port()), nullptr, 0))
    std::fprintf(stderr, "dac_bench: %s\n", my.mysql_error(c));
  // The caller owns the handle and closes it with mysql_close.
  return c;
}

void MariaDbTable() {
  // The static makes the fill happen once per process, although several benchmarks ask for the
  // table and the benchmark library may call one function repeatedly while it looks for an
  // iteration count.
  static const bool done = [] {
    const TMySQLClient& my = MySQLClient();
    MYSQL* c = MariaDbConnect();
    // The statements depend on their order. seq_1_to_100000 is a table MariaDB's sequence engine
    // makes up from its name, so its upper number has to follow kRows.
    for (const char* sql : {"DROP TABLE IF EXISTS bench_rows",
                            "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, name VARCHAR(40), amount DOUBLE, qty INTEGER) ENGINE=InnoDB",
                            "INSERT INTO bench_rows SELECT seq, CONCAT('name ', seq), seq * 1.25, seq % 100 FROM seq_1_to_100000"})
      if (my.mysql_real_query(c, sql, std::strlen(sql)) != 0) std::fprintf(stderr, "dac_bench: %s\n", my.mysql_error(c));
    my.mysql_close(c);
    return true;
  }();
  (void)done;
}

// A prepared statement whose four result columns are bound as text.
struct MariaDbStatement {
  MYSQL_STMT* stmt;
  // 64 bytes are ample for these values; the longest name, 'name 100000', has 11. A value cut
  // short can make mysql_stmt_fetch return MYSQL_DATA_TRUNCATED, which ReadRows would take for the
  // end of the rows.
  char buffers[4][64];
  unsigned long lengths[4];
  my_bool nulls[4];
  // These point into the arrays of the same object, so a statement must not be copied or moved
  // once it is built.
  MYSQL_BIND results[4];

  MariaDbStatement(MYSQL* c, const char* sql) {
    const TMySQLClient& my = MySQLClient();
    stmt = my.mysql_stmt_init(c);
    my.mysql_stmt_prepare(stmt, sql, std::strlen(sql));
    // The bind structures must start zeroed, since the client library also looks at members that
    // are not set here.
    std::memset(results, 0, sizeof results);
    for (int i = 0; i < 4; ++i) {
      // A prepared statement delivers numbers in binary form; asking for strings makes the client
      // library convert them, so this side too pays for text.
      results[i].buffer_type = MYSQL_TYPE_STRING;
      results[i].buffer = buffers[i];
      results[i].buffer_length = sizeof buffers[i];
      results[i].length = &lengths[i];
      results[i].is_null = &nulls[i];
    }
    // The binding holds for later executions as well, so it is done once, outside the timing.
    my.mysql_stmt_bind_result(stmt, results);
  }
  // The statement has to be closed before its connection, which is why the benchmarks keep it in
  // an inner block that ends ahead of mysql_close.
  ~MariaDbStatement() { MySQLClient().mysql_stmt_close(stmt); }
  void ReadRows() {
    const TMySQLClient& my = MySQLClient();
    // Zero means a row was fetched; the end of the rows and an error both stop the loop. The
    // length of a NULL is not used and counts as 0.
    while (my.mysql_stmt_fetch(stmt) == 0)
      for (int i = 0; i < 4; ++i) Consume(buffers[i], nulls[i] ? 0 : lengths[i]);
    // Frees the stored rows so that the statement can be executed again.
    my.mysql_stmt_free_result(stmt);
  }
};

PGconn* PgConnect() {
  LoadPostgreSQLLibrary();
  const std::string conninfo =
      "host=127.0.0.1 port=" + std::to_string(Postgres()->Port()) + " dbname=postgres user=voxa password=" + kPgPassword;
  // PQconnectdb returns only once the connection is made or has failed, so the status can be
  // checked at once. The caller ends the connection with PQfinish.
  PGconn* c = VOXA_PQ(PQconnectdb)(conninfo.c_str());
  if (VOXA_PQ(PQstatus)(c) != CONNECTION_OK) std::fprintf(stderr, "dac_bench: %s\n", VOXA_PQ(PQerrorMessage)(c));
  return c;
}

void PgTable() {
  // Filled once per process, for the same reason as the MariaDB table.
  static const bool done = [] {
    PGconn* c = PgConnect();
    // Each statement goes in its own PQexec, because VACUUM cannot run inside a transaction and
    // several statements in one call would share one. It comes last so that the planner has
    // figures for the filled table.
    for (const char* sql : {"DROP TABLE IF EXISTS bench_rows",
                            "CREATE TABLE bench_rows (id integer PRIMARY KEY, name varchar(40), amount double precision, qty integer)",
                            "INSERT INTO bench_rows SELECT i, 'name ' || i, i * 1.25, i % 100 FROM generate_series(1, 100000) i",
                            "VACUUM ANALYZE bench_rows"})
      VOXA_PQ(PQclear)(VOXA_PQ(PQexec)(c, sql));
    VOXA_PQ(PQfinish)(c);
    return true;
  }();
  (void)done;
}

void ConsumePgResult(PGresult* res) {
  // A failed result has no rows and so adds nothing to the sum.
  const int rows = VOXA_PQ(PQntuples)(res), fields = VOXA_PQ(PQnfields)(res);
  for (int r = 0; r < rows; ++r)
    for (int f = 0; f < fields; ++f) Consume(VOXA_PQ(PQgetvalue)(res, r, f), static_cast<std::size_t>(VOXA_PQ(PQgetlength)(res, r, f)));
}

// ---- the driver and component sides, the same for every server ----

std::string AdoParams() {
  // The parameters travel as one comma text, which the driver and the components both accept, so
  // the two sides connect alike. Calling SqlitePath here also makes sure the table exists before
  // either opens the file.
  TWideStrings params;
  params.Add("ConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + SqlitePath() + ";");
  params.Add("SQLFormat=TEXT");
  return params.GetCommaText();
}

std::string MariaDbParams() {
  TWideStrings params;
  params.Add("Host=127.0.0.1");
  params.Add("Port=" + std::to_string(MariaDb()->Port()));
  params.Add("User=voxa");
  params.Add("Password=" + MariaDbPassword());
  params.Add("Database=voxa_test");
  return params.GetCommaText();
}

// These name the same server, database and user as PgConnect, so they reach the table that PgTable
// filled.
std::string PgParams() {
  TWideStrings params;
  params.Add("host=127.0.0.1");
  params.Add("port=" + std::to_string(Postgres()->Port()));
  params.Add("dbname=postgres");
  params.Add("user=voxa");
  params.Add(std::string("password=") + kPgPassword);
  return params.GetCommaText();
}

void ReadRow(IDacQuery& q) {
  for (int f = 0; f < 4; ++f) Consume(q.GetFieldNoAsString(f));
}
// The same loop for the component class, so that both flows read four values by field number and
// differ only in the layer under them.
void ReadRow(TDacQuery& q) {
  for (int f = 0; f < 4; ++f) Consume(q.GetFieldNoAsString(f));
}

template <class Database, class Query>
void DriverLookups(benchmark::State& state, const char* side, const std::string& params) {
  // Connecting, setting the SQL and preparing stay outside Measure; only the runs of the prepared
  // query are timed.
  Ref<Database> db = MakeRef<Database>();
  db->SetParams(params);
  db->Open();
  Ref<Query> q = MakeRef<Query>();
  q->SetDatabase(db);
  q->SetSQL(kLookupSql);
  q->Prepare();
  // Parameter 0 is ":id". Its type is set once and the loop changes only the value.
  q->SetParamTypeNo(0, "INTEGER");
  Measure(state, side, 0, [&] {
    for (int i = 0; i < kLookups; ++i) {
      q->SetParamNoAsString(0, std::to_string(LookupId(i)));
      q->Open();
      // The row is read without a test for the end, which relies on LookupId staying within 1 to
      // 100,000 and on the table holding those keys.
      ReadRow(*q);
      q->Close();
    }
  });
  // The query lets go of the database before the database is closed; keep this order.
  q->SetDatabase(nullptr);
  db->Close();
}

template <class Database, class Query>
void DriverScan(benchmark::State& state, const char* side, const std::string& params) {
  Ref<Database> db = MakeRef<Database>();
  db->SetParams(params);
  db->Open();
  Ref<Query> q = MakeRef<Query>();
  q->SetDatabase(db);
  q->SetSQL(kScanSql);
  q->Prepare();
  Measure(state, side, 0, [&] {
    // Opening and closing belong to the timed run, so a scan includes executing the query and
    // giving up its result.
    for (q->Open(); !q->GetEof(); q->Next()) ReadRow(*q);
    q->Close();
  });
  q->SetDatabase(nullptr);
  db->Close();
}

void ComponentLookups(benchmark::State& state, const char* side, const char* middleware, const std::string& params) {
  // Called by each component benchmark, so none of them depends on another having run first, for
  // example under a filter.
  RegisterDacDrivers();
  TDacDatabase db;
  // This name selects the driver: "ADO", "MySQL" or "PostgreSQL".
  db.SetMiddleware(middleware);
  db.Params().SetCommaText(params);
  db.Open();
  TDacQuery q;
  q.SetDatabase(&db);
  q.SQL().SetTextStr(kLookupSql);
  // Here the type is given by parameter name and before Prepare, while DriverLookups sets it by
  // number afterwards.
  q.ParamTypes().Add("id=INTEGER");
  q.Prepare();
  Measure(state, side, 0, [&] {
    for (int i = 0; i < kLookups; ++i) {
      q.SetParamNoAsString(0, std::to_string(LookupId(i)));
      q.Open();
      ReadRow(q);
      q.Close();
    }
  });
  q.SetDatabase(nullptr);
  db.Close();
}

void ComponentScan(benchmark::State& state, const char* side, const char* middleware, const std::string& params) {
  RegisterDacDrivers();
  TDacDatabase db;
  db.SetMiddleware(middleware);
  db.Params().SetCommaText(params);
  db.Open();
  TDacQuery q;
  q.SetDatabase(&db);
  q.SQL().SetTextStr(kScanSql);
  // No Prepare comes before the timing here, unlike in DriverScan, so any preparing is done within
  // Open and counts in the run.
  Measure(state, side, 0, [&] {
    for (q.Open(); !q.GetEof(); q.Next()) ReadRow(q);
    q.Close();
  });
  q.SetDatabase(nullptr);
  db.Close();
}

// ---- SQLite ----

void BM_Sqlite_Lookups_Library(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(SqlitePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, name, amount, qty FROM bench_rows WHERE id = ?", -1, &stmt, nullptr);
  Measure(state, "sqlite lookups library", 0, [&] {
    for (int i = 0; i < kLookups; ++i) {
      sqlite3_bind_int(stmt, 1, LookupId(i));
      if (sqlite3_step(stmt) == SQLITE_ROW)
        for (int f = 0; f < 4; ++f)
          Consume(reinterpret_cast<const char*>(sqlite3_column_text(stmt, f)), static_cast<std::size_t>(sqlite3_column_bytes(stmt, f)));
      // Ends this lookup so that the next key can be bound.
      sqlite3_reset(stmt);
    }
  });
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

void BM_Sqlite_Scan_Library(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(SqlitePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kScanSql, -1, &stmt, nullptr);
  Measure(state, "sqlite scan library", 0, [&] {
    while (sqlite3_step(stmt) == SQLITE_ROW)
      for (int f = 0; f < 4; ++f)
        Consume(reinterpret_cast<const char*>(sqlite3_column_text(stmt, f)), static_cast<std::size_t>(sqlite3_column_bytes(stmt, f)));
    // Puts the statement back to its start, so the next run scans from the first row again.
    sqlite3_reset(stmt);
  });
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

void BM_Sqlite_Lookups_Driver(benchmark::State& state) {
  DriverLookups<TDacAdoDatabase, TDacAdoQuery>(state, "sqlite lookups driver", AdoParams());
}
void BM_Sqlite_Scan_Driver(benchmark::State& state) {
  DriverScan<TDacAdoDatabase, TDacAdoQuery>(state, "sqlite scan driver", AdoParams());
}
void BM_Sqlite_Lookups_Components(benchmark::State& state) { ComponentLookups(state, "sqlite lookups components", "ADO", AdoParams()); }
void BM_Sqlite_Scan_Components(benchmark::State& state) { ComponentScan(state, "sqlite scan components", "ADO", AdoParams()); }

// ---- MariaDB ----

void BM_MariaDb_Lookups_Library(benchmark::State& state) {
  // This test must come first: the table, the password and the port below all need a running
  // server.
  if (!MariaDb()) return state.SkipWithError("no MariaDB server");
  MariaDbTable();
  MYSQL* c = MariaDbConnect();
  {
    // The block ends the statement's life before mysql_close runs on its connection.
    MariaDbStatement s(c, "SELECT id, name, amount, qty FROM bench_rows WHERE id = ?");
    int id = 0;
    MYSQL_BIND param{};
    param.buffer_type = MYSQL_TYPE_LONG;
    param.buffer = &id;
    // The parameter is bound by address and only once; each execution reads what id holds at that
    // moment, so the loop merely assigns it.
    MySQLClient().mysql_stmt_bind_param(s.stmt, &param);
    Measure(state, "mariadb lookups library", 0, [&] {
      for (int i = 0; i < kLookups; ++i) {
        id = LookupId(i);
        MySQLClient().mysql_stmt_execute(s.stmt);
        // Brings the whole result over to the client, so the fetches in ReadRows read from local
        // memory.
        MySQLClient().mysql_stmt_store_result(s.stmt);
        s.ReadRows();
      }
    });
  }
  MySQLClient().mysql_close(c);
}

void BM_MariaDb_Scan_Library(benchmark::State& state) {
  if (!MariaDb()) return state.SkipWithError("no MariaDB server");
  MariaDbTable();
  MYSQL* c = MariaDbConnect();
  {
    MariaDbStatement s(c, kScanSql);
    Measure(state, "mariadb scan library", 0, [&] {
      MySQLClient().mysql_stmt_execute(s.stmt);
      MySQLClient().mysql_stmt_store_result(s.stmt);
      s.ReadRows();
    });
  }
  MySQLClient().mysql_close(c);
}

void BM_MariaDb_Lookups_Driver(benchmark::State& state) {
  if (!MariaDb()) return state.SkipWithError("no MariaDB server");
  // The table must exist before the driver prepares its SELECT on it.
  MariaDbTable();
  DriverLookups<TDacMySQLDatabase, TDacMySQLQuery>(state, "mariadb lookups driver", MariaDbParams());
}
void BM_MariaDb_Scan_Driver(benchmark::State& state) {
  if (!MariaDb()) return state.SkipWithError("no MariaDB server");
  MariaDbTable();
  DriverScan<TDacMySQLDatabase, TDacMySQLQuery>(state, "mariadb scan driver", MariaDbParams());
}
void BM_MariaDb_Lookups_Components(benchmark::State& state) {
  if (!MariaDb()) return state.SkipWithError("no MariaDB server");
  MariaDbTable();
  ComponentLookups(state, "mariadb lookups components", "MySQL", MariaDbParams());
}
void BM_MariaDb_Scan_Components(benchmark::State& state) {
  if (!MariaDb()) return state.SkipWithError("no MariaDB server");
  MariaDbTable();
  ComponentScan(state, "mariadb scan components", "MySQL", MariaDbParams());
}

// ---- PostgreSQL ----

void BM_Postgres_Lookups_Library(benchmark::State& state) {
  if (!Postgres()) return state.SkipWithError("no PostgreSQL server");
  PgTable();
  PGconn* c = PgConnect();
  // The statement belongs to this connection and is found again by its name "lookup". With no
  // types given, the server infers that of $1 from the comparison with id. Even this result must
  // be cleared.
  VOXA_PQ(PQclear)(VOXA_PQ(PQprepare)(c, "lookup", "SELECT id, name, amount, qty FROM bench_rows WHERE id = $1", 1, nullptr));
  Measure(state, "postgres lookups library", 0, [&] {
    for (int i = 0; i < kLookups; ++i) {
      const std::string id = std::to_string(LookupId(i));
      // The array points into id, which lives until the end of the round; PQexecPrepared waits for
      // the result, so that is long enough.
      const char* values[] = {id.c_str()};
      PGresult* res = VOXA_PQ(PQexecPrepared)(c, "lookup", 1, values, nullptr, nullptr, PQ_FORMAT_TEXT);
      ConsumePgResult(res);
      // Each execution returns a new result that libpq does not free by itself; clearing it inside
      // the loop times its release too.
      VOXA_PQ(PQclear)(res);
    }
  });
  VOXA_PQ(PQfinish)(c);
}

void BM_Postgres_Scan_Library(benchmark::State& state) {
  if (!Postgres()) return state.SkipWithError("no PostgreSQL server");
  PgTable();
  PGconn* c = PgConnect();
  VOXA_PQ(PQclear)(VOXA_PQ(PQprepare)(c, "scan", kScanSql, 0, nullptr));
  Measure(state, "postgres scan library", 0, [&] {
    // The complete result of 100,000 rows is in memory when this returns, and only then are its
    // values read.
    PGresult* res = VOXA_PQ(PQexecPrepared)(c, "scan", 0, nullptr, nullptr, nullptr, PQ_FORMAT_TEXT);
    ConsumePgResult(res);
    VOXA_PQ(PQclear)(res);
  });
  VOXA_PQ(PQfinish)(c);
}

void BM_Postgres_Lookups_Driver(benchmark::State& state) {
  if (!Postgres()) return state.SkipWithError("no PostgreSQL server");
  PgTable();
  DriverLookups<TDacPostgreSQLDatabase, TDacPostgreSQLQuery>(state, "postgres lookups driver", PgParams());
}
void BM_Postgres_Scan_Driver(benchmark::State& state) {
  if (!Postgres()) return state.SkipWithError("no PostgreSQL server");
  PgTable();
  DriverScan<TDacPostgreSQLDatabase, TDacPostgreSQLQuery>(state, "postgres scan driver", PgParams());
}
void BM_Postgres_Lookups_Components(benchmark::State& state) {
  if (!Postgres()) return state.SkipWithError("no PostgreSQL server");
  PgTable();
  ComponentLookups(state, "postgres lookups components", "PostgreSQL", PgParams());
}
void BM_Postgres_Scan_Components(benchmark::State& state) {
  if (!Postgres()) return state.SkipWithError("no PostgreSQL server");
  PgTable();
  ComponentScan(state, "postgres scan components", "PostgreSQL", PgParams());
}

// Real time decides how long a benchmark runs, because the work waits for servers; it agrees with
// the wall clock that Measure uses by default. MinTime asks for at least one second of runs.
#define VOXA_DAC_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)
VOXA_DAC_BENCH(BM_Sqlite_Lookups_Library);
VOXA_DAC_BENCH(BM_Sqlite_Lookups_Driver);
VOXA_DAC_BENCH(BM_Sqlite_Lookups_Components);
VOXA_DAC_BENCH(BM_Sqlite_Scan_Library);
VOXA_DAC_BENCH(BM_Sqlite_Scan_Driver);
VOXA_DAC_BENCH(BM_Sqlite_Scan_Components);
VOXA_DAC_BENCH(BM_MariaDb_Lookups_Library);
VOXA_DAC_BENCH(BM_MariaDb_Lookups_Driver);
VOXA_DAC_BENCH(BM_MariaDb_Lookups_Components);
VOXA_DAC_BENCH(BM_MariaDb_Scan_Library);
VOXA_DAC_BENCH(BM_MariaDb_Scan_Driver);
VOXA_DAC_BENCH(BM_MariaDb_Scan_Components);
VOXA_DAC_BENCH(BM_Postgres_Lookups_Library);
VOXA_DAC_BENCH(BM_Postgres_Lookups_Driver);
VOXA_DAC_BENCH(BM_Postgres_Lookups_Components);
VOXA_DAC_BENCH(BM_Postgres_Scan_Library);
VOXA_DAC_BENCH(BM_Postgres_Scan_Driver);
VOXA_DAC_BENCH(BM_Postgres_Scan_Components);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Goals: a lookup by key through TDacQuery within 1.1 of SQLite's C API, every 100,000-row
  // scan over SQLite and PostgreSQL within 1.3 of its client library.
  struct Server {
    // The first word of the names passed to Measure; a different spelling here would silently drop
    // the server's rows.
    const char* side;
    const char* name;
    const char* library;
    // Applies to the components alone, whereas scanGoal holds for components and driver.
    double lookupGoal;
    double scanGoal;
  };
  const Server servers[] = {{"sqlite", "SQLite", "SQLite C API", 1.1, 1.3},
                            {"mariadb", "MariaDB", "libmariadb", kNoGoal, kNoGoal},
                            {"postgres", "PostgreSQL", "libpq", kNoGoal, 1.3}};
  for (const Server& server : servers)
    for (const char* work : {"lookups", "scan"})
      for (const char* side : {"components", "driver"}) {
        // For SQLite lookups this is "sqlite lookups ", to which "components", "driver" or
        // "library" is added below.
        const std::string prefix = std::string(server.side) + " " + work + " ";
        const bool lookups = std::string_view(work) == "lookups";
        const std::string what = lookups ? "10,000 lookups by key" : "scan of 100,000 rows";
        const std::string through = std::string(side) == "components" ? "TDacQuery" : "the driver's query";
        // SQLite lookups get 1.1 through the components and no goal through the driver; a
        // PostgreSQL scan gets 1.3 on both.
        const double goal = lookups ? (std::string_view(side) == "components" ? server.lookupGoal : kNoGoal) : server.scanGoal;
        // The names select the PrintRow that looks up recorded seconds and prints nothing when
        // either side is absent, as after a filter or without a server.
        PrintRow(std::string(server.name) + " " + what + " through " + through,
                 std::string(server.library) + (lookups ? ", prepared once" : ""), prefix + side, prefix + "library", goal);
      }
  // Printing the sum makes it part of the program's output, so the reads behind it cannot be
  // optimised away. The line lacks the "table-row" start and so is no row of the table.
  std::printf("(read %zu bytes)\n", Checksum());
  return 0;
}
