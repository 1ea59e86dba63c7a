// The scanner's vehicle lookup (one registration, one row back) through our ADO-like layer
// beside the same prepared statement driven directly with SQLite's C API, reading the row's four
// columns as the layer does, on a database of 10,000 loyalty vehicles. Prints the ratio of the two
// (above 1 = the layer is slower) and its table row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/SideBySide.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

namespace {

using namespace voxa;

// Two benchmarks send the same query text and the same run of keys to one temporary SQLite file,
// which the first call of DatabasePath builds and main removes at the end. The reporter handed to
// the benchmark library keeps the seconds per lookup of both sides while the usual console output
// goes on, so the ratio is formed only after the run. The table row comes from those kept times
// and not from the samples of bench::Measure, which neither side uses.
constexpr int kVehicles = 10000;
// Only Immatriculation is indexed, so Chassis is compared on the row found through the index.
constexpr const char* kLookup =
    "SELECT idClient, idtVO, DblImmat, DblChassis FROM tVehiclesNelvar WHERE Immatriculation = ? AND Chassis = ?";

// The file is built once, on the first call, and later calls return the same path. The process id
// in the name keeps two runs at the same time from sharing a file.
const std::string& DatabasePath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / ("ado_bench_" + std::to_string(::getpid()) + ".db")).string();
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    // The BEGIN at the end stays open until the COMMIT below, so the 10,000 inserts form one
    // transaction instead of one each.
    sqlite3_exec(db,
                 "CREATE TABLE tVehiclesNelvar (idtVO INTEGER PRIMARY KEY, idClient LONG, Immatriculation TEXT(20) COLLATE NOCASE,"
                 " Chassis TEXT(30) COLLATE NOCASE, DblImmat TEXT(10), DblChassis TEXT(10));"
                 "CREATE INDEX Immat ON tVehiclesNelvar (Immatriculation); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tVehiclesNelvar VALUES (?, ?, ?, ?, NULL, NULL)", -1, &insert, nullptr);
    for (int i = 0; i < kVehicles; ++i) {
      // Row 0 holds AB100000 and VF19000000, row 9,999 holds AB109999 and VF19009999: no
      // registration occurs twice, so a lookup finds one row.
      const std::string immat = "AB" + std::to_string(100000 + i), vin = "VF1" + std::to_string(9000000 + i);
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_int(insert, 2, i % 997);
      // SQLITE_TRANSIENT has SQLite copy the text, because the binding outlives the strings of
      // this round.
      sqlite3_bind_text(insert, 3, immat.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, vin.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
  }();
  return path;
}

void AdoLookup(benchmark::State& state) {
  ado::Connection c;
  c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + DatabasePath() + ";");
  // Connection, command and parameters are set up once, outside the timed loop; the recordset is
  // new for each lookup, so opening and releasing it count.
  ado::Command cmd(c);
  cmd.CommandText = kLookup;
  cmd.Params.Append(ado::CreateParameter("immat", ado::adVarWChar));
  cmd.Params.Append(ado::CreateParameter("vin", ado::adVarWChar));
  int i = 0;
  for (auto _ : state) {
    const int n = i++ % kVehicles;
    // The keys are in lower case while the table holds upper case, so they match only through
    // COLLATE NOCASE. Lookup 5 asks for ab100005 and vf19000005 and gets idtVO 6.
    cmd.Params.Item(0).Value = "ab" + std::to_string(100000 + n);
    cmd.Params.Item(1).Value = "vf1" + std::to_string(9000000 + n);
    ado::Recordset rs;
    rs.CursorLocation = ado::adUseClient;
    rs.Open(cmd);
    benchmark::DoNotOptimize(rs.Fields("idtVO").Value().AsInt64());
  }
}

void SqliteLookup(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(DatabasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kLookup, -1, &stmt, nullptr);
  int i = 0;
  for (auto _ : state) {
    const int n = i++ % kVehicles;
    const std::string immat = "ab" + std::to_string(100000 + n), vin = "vf1" + std::to_string(9000000 + n);
    sqlite3_bind_text(stmt, 1, immat.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, vin.c_str(), -1, SQLITE_TRANSIENT);
    // Every column of the row, as the layer's client cursor reads them.
    if (sqlite3_step(stmt) == SQLITE_ROW)
      for (int f = 0; f < 4; ++f)
        benchmark::DoNotOptimize(sqlite3_column_type(stmt, f) == SQLITE_TEXT ? sqlite3_column_bytes(stmt, f)
                                                                             : sqlite3_column_int64(stmt, f));
    // Without the reset the next round could not bind new values, as SQLite refuses to bind to a
    // statement that is still running.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

BENCHMARK(AdoLookup);
BENCHMARK(SqliteLookup);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Seconds per lookup: of the run, or the median of the repetitions.
    for (const Run& r : runs)
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median")
        times_[r.run_name.str()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    // The base class still prints the usual console lines; this override only notes the times
    // first.
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    const auto a = times_.find("AdoLookup"), s = times_.find("SqliteLookup");
    // Nothing is printed when a benchmark filter left one side out, and a time of zero is never
    // divided by.
    if (a == times_.end() || s == times_.end() || s->second == 0) return;
    std::printf("\nratio ADO layer / SQLite C API (time per lookup; above 1 = layer slower): %.2f\n", a->second / s->second);
    bench::PrintRow("ADO lookup by key (the scanner's vehicle query)", "sqlite3_prepare_v2 once, bind, step", a->second,
                    s->second, "s", 1.1);
  }

 private:
  // Seconds by run name. A median comes under the same name as its single runs and replaces their
  // figure; 5,000 in nanoseconds is divided by 1e9 and kept as 0.000005.
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  std::filesystem::remove(DatabasePath());
  return 0;
}
