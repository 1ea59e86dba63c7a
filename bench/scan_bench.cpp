// Scanning a tree of spool files against a seeded dealership database: the scanner window's
// scan (TForm1::BtnScanFilesClick: per file read, recognise, parse, apply the parameters
// document, match vehicle and customer and update the document's row through the scan's
// connection) beside the floor of the same durable work done with the sqlite3 C API directly: walk the
// tree, read every file whole and run the same UPDATE of SPL_DOCS, prepared once and bound
// per file with the values the scanner wrote. Both sides open the file as the ADO layer does
// (read-write, 5 s busy time-out, no pragmas: SQLite's rollback journal with synchronous
// FULL) and commit each update on its own. Each run scans with both sides in turn; prints
// files per second of both and the row of the ratio of their medians.
//
// Memory: the peak resident memory of the program itself (lumo-scanner --headless, beside this
// benchmark in the build folder), each scan its own process, over trees of N and 10 x N files;
// the row's ratio is the growth (a flat line is 1). Those trees live in /dev/shm when it
// exists, so that their scans are not held up by the disk; the memory does not depend on it.
//
// The fixtures (bench/make_scan_fixtures.py) go to temporary folders that are removed at the
// end; $VOXA_SCAN_BENCH_FILES sets N (default 10000); $VOXA_SCAN_BENCH_MEMORY=0 skips the
// memory rows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/SideBySide.h"
#include "platform/Exception.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "request/HostSetup.h"
#include "scanner/ScannerForm.h"

namespace {

namespace fs = std::filesystem;

// The parameters document of the scan: e-mail prefixes to drop, loyalty items searched in the
// printed text for the listed categories and workshops, company names that flag a customer.
constexpr const char* kParams = R"(<?xml version="1.0" encoding="ISO-8859-15"?>
<document>
  <ListExcludeMailS>
    <ListExcludeMail><ExclMail>noreply@</ExclMail></ListExcludeMail>
    <ListExcludeMail><ExclMail>atelier.</ExclMail></ListExcludeMail>
  </ListExcludeMailS>
  <ListMoviraSearchS>
    <ListMoviraSearch><AbbrInfo>KG</AbbrInfo><LibelleInfo>KM;GARANTIE</LibelleInfo></ListMoviraSearch>
    <ListMoviraSearch><AbbrInfo>PH</AbbrInfo><LibelleInfo>PNEU;HIVER</LibelleInfo></ListMoviraSearch>
    <ListMoviraSearch><AbbrInfo>CO</AbbrInfo><LibelleInfo>CARROSSERIE;OFFERTE</LibelleInfo></ListMoviraSearch>
    <ListMoviraSearch><AbbrInfo>C30</AbbrInfo><LibelleInfo>CONTROLE;POINTS</LibelleInfo></ListMoviraSearch>
  </ListMoviraSearchS>
  <ListCategorieS>
    <ListCategorie><sCate>ENTRETIEN</sCate></ListCategorie>
    <ListCategorie><sCate>REPARATION</sCate></ListCategorie>
  </ListCategorieS>
  <ListAtelierS>
    <ListAtelier><LibelleInfo>MECANIQUE</LibelleInfo><AbbrInfo>x</AbbrInfo></ListAtelier>
    <ListAtelier><LibelleInfo>RAPIDE</LibelleInfo><AbbrInfo>PH</AbbrInfo></ListAtelier>
  </ListAtelierS>
  <ListExcludeSocS>
    <ListExcludeSoc><ExclSoc>SA</ExclSoc></ListExcludeSoc>
    <ListExcludeSoc><ExclSoc>SARL</ExclSoc></ListExcludeSoc>
  </ListExcludeSocS>
</document>
)";

// The columns of the scanner's update, in its order; the first three only in the second layout.
constexpr const char* kSecondLayoutColumns[] = {"DateDocument", "TypeDocument", "nDocument"};
constexpr const char* kColumns[] = {
    "TypeDoc",     "NumDoc",         "NumDocExt",     "sClient",      "MVItems",       "MVExcludeSoc",
    "TypeDMS",     "nOrdre",         "sCategorie",    "sAtelier",     "email",         "nClient",
    "nPolice",     "nTVA",           "sConseiller",   "sType",        "sMarque",       "sMoteur",
    "MEC",         "DateEntree",     "sModele",       "sCNIT",        "sMemo",         "sImmatriculation",
    "sChassis",    "sCP",            "sVille",        "sAdresse1",    "sAdresse2",     "nTelephone1",
    "nTelephone2", "KMS",            "HT",            "TTC",          "MtPrestations", "MtPieces",
    "MtRemises",   "idClient",       "idVehNelvar",   "vCheckImmat",  "vCheckChassis", "vCheckIdentite",
    "vCheckCPVille", "vCheckTelDom", "vCheckMobile",  "vCheckEmail",
};
constexpr int kSecondLayoutCount = static_cast<int>(std::size(kSecondLayoutColumns));
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

std::string UpdateStatement(bool secondLayout) {
  std::string sql = "UPDATE SPL_DOCS SET ";
  bool first = true;
  const auto add = [&](const char* column) {
    sql += (first ? "" : ", ") + std::string(column) + " = ?";
    first = false;
  };
  if (secondLayout)
    for (const char* column : kSecondLayoutColumns) add(column);
  for (const char* column : kColumns) add(column);
  return sql + " WHERE sFichier = ?";
}

void Check(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// Runs a program without a shell (the paths may hold any character) and waits for it; its
// standard output goes to /dev/null when `quiet`. The result is the child's resource usage.
rusage Run(std::vector<std::string> argv, bool quiet = false) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (quiet) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
  return usage;
}

// Opens the database file as the ADO layer does: read-write, never creating it, 5 s busy time-out.
sqlite3* OpenLikeAdo(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  sqlite3_busy_timeout(db, 5000);
  return db;
}

std::string PragmaText(sqlite3* db, const char* pragma) {
  sqlite3_stmt* stmt = nullptr;
  Check(db, sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr), pragma);
  std::string value = sqlite3_step(stmt) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)) : "";
  sqlite3_finalize(stmt);
  return value;
}

std::string AdoPragmaText(const std::string& path, const char* pragma) {
  voxa::ado::Connection connection;
  connection.Open("Data Source=" + path);
  voxa::ado::Recordset rs = connection.Execute(pragma);
  return rs.Fields(0).Value().AsString();
}

// Writes the spool tree of `count` files and the seeded database under `root`, through
// programs only (the memory measurement runs this in a process that must stay small).
void MakeFixtures(const fs::path& root, int count, const std::string& database) {
  Run({"python3", VOXA_SOURCE_DIR "/bench/make_scan_fixtures.py", "--out", root.string(), "--count",
       std::to_string(count)});
  Run({"sqlite3", database, ".read '" VOXA_SOURCE_DIR "/samples/dealer-schema.sql'",
       ".read '" + (root / "seed.sql").string() + "'"});
}

// One row as the scanner left it: the values of every updated column, first layout or second.
struct RowValues {
  bool secondLayout = false;
  std::vector<sqlite3_value*> values;  // kSecondLayoutColumns then kColumns
};

// The spool tree, the database, the parameters document and the form, built once per run.
class ScanFixture {
 public:
  explicit ScanFixture(int count)
      : root_(fs::temp_directory_path() / ("voxa-scan-bench-" + std::to_string(getpid()))), count_(count) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "log");
    setenv("VOXA_LOG_DIR", (root_ / "log").c_str(), 0);
    voxa::HostSetup();

    MakeFixtures(root_, count_, Database());
    std::ofstream(root_ / "data" / "MoviraParams.xml", std::ios::binary) << kParams;

    voxa::TScannerSettings settings;
    settings.ProjectsRoot = root_.string();
    settings.FallbackRoot = (root_ / "p").string();
    settings.ReportHost = "127.0.0.1";
    form_ = std::make_unique<voxa::TForm1>(settings);
    form_->FormCreate();
    form_->edtDirectory = (root_ / "spool").string();
    form_->edtBaseName = Database();
    form_->IdHTTP1().DataDir = (root_ / "data").string();
    form_->checkboxNew = false;

    // The first scan fills the rows; the measured runs of both sides then rewrite rows of the
    // same size with the same values, so they change the same pages.
    Scan();
    CaptureRows();
    PrintSetting();
  }

  ~ScanFixture() {
    for (auto& [name, row] : rows_)
      for (sqlite3_value* v : row.values) sqlite3_value_free(v);
    form_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  int Count() const { return count_; }
  std::string Database() const { return (root_ / "dealer.db").string(); }
  fs::path SpoolRoot() const { return root_ / "spool"; }
  const RowValues* Row(const std::string& name) const {
    const auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : &it->second;
  }

  // One scan of the tree; raises unless every file was matched to its row and updated.
  void Scan() {
    const std::int32_t seen = voxa::SpoolFilesSeen, listed = voxa::SpoolDocumentsListed;
    form_->BtnScanFilesClick();
    if (voxa::SpoolFilesSeen - seen != count_ || voxa::SpoolDocumentsListed - listed != count_)
      throw std::runtime_error("scan handled " + std::to_string(voxa::SpoolDocumentsListed - listed) + " documents of " +
                               std::to_string(voxa::SpoolFilesSeen - seen) + " files, expected " +
                               std::to_string(count_));
  }

 private:
  void CaptureRows() {
    sqlite3* db = OpenLikeAdo(Database());
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, sqlite3_close);
    std::string sql = "SELECT sFichier";
    for (const char* column : kSecondLayoutColumns) sql += std::string(", ") + column;
    for (const char* column : kColumns) sql += std::string(", ") + column;
    sql += " FROM SPL_DOCS";
    sqlite3_stmt* stmt = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), "select");
    int vehicles = 0, customers = 0, items = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      RowValues row;
      for (int i = 1; i <= kSecondLayoutCount + kColumnCount; ++i) row.values.push_back(sqlite3_value_dup(sqlite3_column_value(stmt, i)));
      const auto column = [&](const char* name) {
        for (int i = 0; i < kColumnCount; ++i)
          if (std::string(kColumns[i]) == name) return row.values[kSecondLayoutCount + i];
        throw std::logic_error(name);
      };
      row.secondLayout = std::string(reinterpret_cast<const char*>(sqlite3_value_text(column("TypeDMS")))) == "2";
      vehicles += sqlite3_value_int(column("idVehNelvar")) != 0;
      customers += sqlite3_value_int(column("idClient")) != 0;
      items += sqlite3_value_type(column("MVItems")) != SQLITE_NULL;
      rows_.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), std::move(row));
    }
    sqlite3_finalize(stmt);
    std::printf("fixtures: %d spool files in %s; rows with a matched vehicle %d, customer %d, loyalty items %d\n",
                count_, SpoolRoot().c_str(), vehicles, customers, items);
  }

  void PrintSetting() {
    sqlite3* db = OpenLikeAdo(Database());
    std::printf("durability: ADO layer journal_mode=%s synchronous=%s; direct sqlite3 journal_mode=%s synchronous=%s\n",
                AdoPragmaText(Database(), "PRAGMA journal_mode").c_str(),
                AdoPragmaText(Database(), "PRAGMA synchronous").c_str(), PragmaText(db, "PRAGMA journal_mode").c_str(),
                PragmaText(db, "PRAGMA synchronous").c_str());
    sqlite3_close(db);
  }

  fs::path root_;
  int count_;
  std::unique_ptr<voxa::TForm1> form_;
  std::unordered_map<std::string, RowValues> rows_;
};

std::unique_ptr<ScanFixture>& Fixture() {
  static std::unique_ptr<ScanFixture> fixture;
  return fixture;
}

// Reads the file whole, as the floor of what the scanner must do with it.
std::string ReadWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
  struct stat st {};
  ::fstat(fd, &st);
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  return text;
}

// The floor: the tree walked, every file read whole and its row's UPDATE run through the
// sqlite3 C API, prepared once.
class SqliteFloor {
 public:
  explicit SqliteFloor(const ScanFixture& fixture) : fixture_(fixture), db_(OpenLikeAdo(fixture.Database())) {
    for (int layout = 0; layout < 2; ++layout)
      Check(db_, sqlite3_prepare_v2(db_, UpdateStatement(layout == 1).c_str(), -1, &update_[layout], nullptr), "prepare");
  }
  ~SqliteFloor() {
    for (sqlite3_stmt* stmt : update_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  SqliteFloor(const SqliteFloor&) = delete;
  SqliteFloor& operator=(const SqliteFloor&) = delete;

  void Scan() {
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fixture_.SpoolRoot())) {
      if (!entry.is_regular_file() || entry.path().extension() != ".spl") continue;
      const std::string text = ReadWhole(entry.path().c_str());
      benchmark::DoNotOptimize(text.data());
      const std::string name = entry.path().filename().string();
      const RowValues* row = fixture_.Row(name);
      if (!row) throw std::runtime_error("no row for " + name);
      sqlite3_stmt* stmt = update_[row->secondLayout];
      const int first = row->secondLayout ? 0 : kSecondLayoutCount;
      int index = 1;
      for (int i = first; i < kSecondLayoutCount + kColumnCount; ++i) sqlite3_bind_value(stmt, index++, row->values[i]);
      sqlite3_bind_text(stmt, index, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      const int rc = sqlite3_step(stmt);
      sqlite3_reset(stmt);
      Check(db_, rc, "update");
      if (sqlite3_changes(db_) != 1) throw std::runtime_error("no row updated for " + name);
      ++files;
    }
    if (files != fixture_.Count()) throw std::runtime_error("floor saw " + std::to_string(files) + " files");
  }

 private:
  const ScanFixture& fixture_;
  sqlite3* db_;
  sqlite3_stmt* update_[2] = {nullptr, nullptr};
};

// One run is one scan of each side, right after each other and in turns first, so that both
// see the same moment of the shared disk (its flushes dominate and change from minute to
// minute); each side's seconds are recorded per run, and the table takes their medians.
void BM_ScanSideBySide(benchmark::State& state) {
  ScanFixture& fixture = *Fixture();
  try {
    SqliteFloor floor(fixture);
    static int turn = 0;
    for (auto _ : state) {
      const auto timed = [](const char* side, auto&& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        voxa::bench::RecordSeconds(side, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      };
      const auto scanner = [&] { timed("scanner", [&] { fixture.Scan(); }); };
      const auto sqlite = [&] { timed("floor", [&] { floor.Scan(); }); };
      if (turn++ % 2 == 0) scanner(), sqlite();
      else sqlite(), scanner();
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const auto& seconds = voxa::bench::SecondsPerRun();
  state.counters["scanner files/s"] = fixture.Count() / seconds.at("scanner");
  state.counters["floor files/s"] = fixture.Count() / seconds.at("floor");
}

BENCHMARK(BM_ScanSideBySide)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The peak resident memory, in bytes, of the program scanning a new tree of `count` files.
double ScanPeakMemory(const fs::path& base, int count) {
  const fs::path root = base / ("voxa-scan-memory-" + std::to_string(getpid()) + "-" + std::to_string(count));
  fs::remove_all(root);
  fs::create_directories(root / "data");
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remove{root};
  const std::string database = (root / "dealer.db").string();
  MakeFixtures(root, count, database);
  std::ofstream(root / "data" / "MoviraParams.xml", std::ios::binary) << kParams;  // fresh: no fetch
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) throw std::runtime_error("cannot find this program's folder");
  const std::string program = (fs::path(std::string(self, static_cast<std::size_t>(n))).parent_path() / "lumo-scanner").string();
  const rusage usage = Run({program, "--headless", "--directory", (root / "spool").string(), "--database", database,
                            "--data-dir", (root / "data").string(), "--host", "http://127.0.0.1:9/lumoBin/lumo.dll/"},
                           true);
  return static_cast<double>(usage.ru_maxrss) * 1024;  // KiB on Linux
}

// The peak resident memory of scans of `count` and 10 x `count` files, measured from a process
// forked before this one grew: a child's peak counts the memory it had before its exec, so
// the programs are started from that small process. Its figures come back through a pipe.
std::pair<double, double> MeasurePeakMemory(int count) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(channel[0]);
    double peaks[2] = {0, 0};
    try {
      std::error_code ec;
      const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
      peaks[0] = ScanPeakMemory(base, count);
      peaks[1] = ScanPeakMemory(base, 10 * count);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "scan_bench: memory measurement failed: %s\n", e.what());
    }
    const bool sent = write(channel[1], peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
    _exit(sent && peaks[1] > 0 ? 0 : 1);
  }
  close(channel[1]);
  double peaks[2] = {0, 0};
  const bool read = ::read(channel[0], peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("no memory figures");
  return {peaks[0], peaks[1]};
}

void PrintMemoryRow(int count, std::pair<double, double> peaks) {
  const auto [small, large] = peaks;
  std::printf("peak resident memory of lumo-scanner --headless: %.1f MiB for %d files, %.1f MiB for %d files\n",
              small / 1048576, count, large / 1048576, 10 * count);
  voxa::bench::PrintRow("scan peak memory, " + std::to_string(10 * count) + " files",
                        "the same scan of " + std::to_string(count) + " files", large, small, "B", 1.1);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 10000;
  if (const char* n = std::getenv("VOXA_SCAN_BENCH_FILES"); n && *n) count = std::atoi(n);
  std::optional<std::pair<double, double>> peaks;
  if (const char* memory = std::getenv("VOXA_SCAN_BENCH_MEMORY"); !memory || std::string(memory) != "0") {
    try {
      peaks = MeasurePeakMemory(count);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "scan_bench: %s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  try {
    Fixture() = std::make_unique<ScanFixture>(count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_bench: set-up failed: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Fixture().reset();
  const auto& seconds = voxa::bench::SecondsPerRun();
  if (seconds.count("scanner") && seconds.count("floor"))
    std::printf("files per second: scanner %.0f, sqlite3 floor %.0f\n", count / seconds.at("scanner"),
                count / seconds.at("floor"));
  voxa::bench::PrintRow("scan of " + std::to_string(count) + " spool files with their UPDATEs",
                        "read + the same UPDATEs through the SQLite C API", "scanner", "floor", 1.2);
  if (peaks) PrintMemoryRow(count, *peaks);
  return 0;
}
