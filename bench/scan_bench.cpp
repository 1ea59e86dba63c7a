// Scanning a tree of spool files against a seeded dealership database: the scanner window's
// scan (TForm1::BtnScanFilesClick: per file read, recognise, parse, load the parameters
// document, open the database, match vehicle and customer, update the document's row, close)
// beside the floor of the same durable work done with the sqlite3 C API directly: walk the
// tree, read every file whole and run the same UPDATE of SPL_DOCS, prepared once and bound
// per file with the values the scanner wrote. Both sides open the file as the ADO layer does
// (read-write, 5 s busy time-out, no pragmas: SQLite's rollback journal with synchronous
// FULL) and commit each update on its own. Prints files per second of both and the ratio.
//
// The fixtures (bench/make_scan_fixtures.py) go to a temporary folder that is removed at the
// end; $VOXA_SCAN_BENCH_FILES sets the number of files (default 10000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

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

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program without a shell (the paths may hold any character) and waits for it.
void Run(std::vector<std::string> argv) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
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

// One row as the scanner left it: the values of every updated column, first layout or second.
struct RowValues {
  bool secondLayout = false;
  std::vector<sqlite3_value*> values;  // kSecondLayoutColumns then kColumns
};

// The spool tree, the database, the parameters document and the form, built once per run.
class ScanFixture {
 public:
  ScanFixture() : root_(fs::temp_directory_path() / ("voxa-scan-bench-" + std::to_string(getpid()))) {
    if (const char* n = std::getenv("VOXA_SCAN_BENCH_FILES"); n && *n) count_ = std::atoi(n);
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "log");
    setenv("VOXA_LOG_DIR", (root_ / "log").c_str(), 0);
    voxa::HostSetup();

    Run({"python3", VOXA_SOURCE_DIR "/bench/make_scan_fixtures.py", "--out", root_.string(), "--count",
         std::to_string(count_)});
    SeedDatabase();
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
  void SeedDatabase() {
    sqlite3* db = nullptr;
    Check(db, sqlite3_open_v2(Database().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), "create");
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, sqlite3_close);
    Check(db, sqlite3_exec(db, ReadText(VOXA_SOURCE_DIR "/samples/dealer-schema.sql").c_str(), nullptr, nullptr, nullptr),
          "schema");
    Check(db, sqlite3_exec(db, ReadText(root_ / "seed.sql").c_str(), nullptr, nullptr, nullptr), "seed");
  }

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
  int count_ = 10000;
  std::unique_ptr<voxa::TForm1> form_;
  std::unordered_map<std::string, RowValues> rows_;
};

std::unique_ptr<ScanFixture>& Fixture() {
  static std::unique_ptr<ScanFixture> fixture;
  return fixture;
}

std::map<std::string, double>& FilesPerSecond() {
  static std::map<std::string, double> rates;
  return rates;
}

template <class Body>
void Measure(benchmark::State& state, const char* name, Body body) {
  ScanFixture& fixture = *Fixture();
  const auto start = std::chrono::steady_clock::now();
  std::int64_t runs = 0;
  try {
    for (auto _ : state) {
      body(fixture);
      ++runs;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FilesPerSecond()[name] = static_cast<double>(runs) * fixture.Count() / seconds;
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(runs) * fixture.Count(), benchmark::Counter::kIsRate);
}

void BM_ScannerScan(benchmark::State& state) {
  Measure(state, "scanner", [](ScanFixture& fixture) { fixture.Scan(); });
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

void BM_SqliteFloor(benchmark::State& state) {
  ScanFixture& fixture = *Fixture();
  sqlite3* db = OpenLikeAdo(fixture.Database());
  sqlite3_stmt* update[2] = {nullptr, nullptr};
  for (int layout = 0; layout < 2; ++layout)
    Check(db, sqlite3_prepare_v2(db, UpdateStatement(layout == 1).c_str(), -1, &update[layout], nullptr), "prepare");
  Measure(state, "floor", [&](ScanFixture& f) {
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(f.SpoolRoot())) {
      if (!entry.is_regular_file() || entry.path().extension() != ".spl") continue;
      const std::string text = ReadWhole(entry.path().c_str());
      benchmark::DoNotOptimize(text.data());
      const std::string name = entry.path().filename().string();
      const RowValues* row = f.Row(name);
      if (!row) throw std::runtime_error("no row for " + name);
      sqlite3_stmt* stmt = update[row->secondLayout];
      const int first = row->secondLayout ? 0 : kSecondLayoutCount;
      int index = 1;
      for (int i = first; i < kSecondLayoutCount + kColumnCount; ++i) sqlite3_bind_value(stmt, index++, row->values[i]);
      sqlite3_bind_text(stmt, index, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      const int rc = sqlite3_step(stmt);
      sqlite3_reset(stmt);
      Check(db, rc, "update");
      if (sqlite3_changes(db) != 1) throw std::runtime_error("no row updated for " + name);
      ++files;
    }
    if (files != f.Count()) throw std::runtime_error("floor saw " + std::to_string(files) + " files");
  });
  for (sqlite3_stmt* stmt : update) sqlite3_finalize(stmt);
  sqlite3_close(db);
}

BENCHMARK(BM_ScannerScan)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SqliteFloor)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    Fixture() = std::make_unique<ScanFixture>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_bench: set-up failed: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Fixture().reset();
  auto& rates = FilesPerSecond();
  if (rates.count("scanner") && rates.count("floor")) {
    std::printf("files per second: scanner %.0f, sqlite3 floor %.0f\n", rates["scanner"], rates["floor"]);
    std::printf("ratio scanner time / sqlite3 floor time: %.2f\n", rates["floor"] / rates["scanner"]);
  }
  return 0;
}
