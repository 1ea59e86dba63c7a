// The scanner form's handlers: activation with its fallback, the recursive scan and the
// processing of one spool file from its bytes to the database update or the report.
#include "scanner/ScannerForm.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "scanner/Cp850.h"
#include "scanner/DealerDatabase.h"
#include "scanner/DocumentMatcher.h"
#include "scanner/DocumentUpdate.h"
#include "scanner/ParamsDocument.h"
#include "scanner/SpoolParser.h"

namespace fs = std::filesystem;

namespace voxa {

std::int32_t SpoolFilesSeen = 0;
std::int32_t SpoolDocumentsListed = 0;

namespace {

// "/" separates; "\" typed by a user is accepted; a trailing separator is dropped so that
// every path derived from the folder has one form.
std::string NormalizeFolder(std::string folder) {
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool FolderExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Reads the whole file, byte for byte.
std::string ReadSpoolFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EOSError("Cannot open file \"" + fileName + "\". " + std::strerror(errno), errno);
  // Read at its size in one call (the scan keeps only regular files), then whatever follows.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (!in.bad() && in.peek() != std::ifstream::traits_type::eof())
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw EOSError("Cannot read file \"" + fileName + "\".", EIO);
  return text;
}

bool NameLess(const std::string& a, const std::string& b) { return CompareText(a, b) < 0; }

// The life of a scan: the scan button disabled, and the scan's connection closed when it ends.
class ScanGuard {
 public:
  ScanGuard(bool& enabled, const std::function<void(bool)>& notify, bool& scanning,
            std::unique_ptr<TDealerDatabase>& database)
      : enabled_(enabled), notify_(notify), scanning_(scanning), database_(database) {
    scanning_ = true;
    Set(false);
  }
  ~ScanGuard() {
    database_.reset();
    scanning_ = false;
    Set(true);
  }

 private:
  void Set(bool v) {
    enabled_ = v;
    if (notify_) notify_(v);
  }
  bool& enabled_;
  const std::function<void(bool)>& notify_;
  bool& scanning_;
  std::unique_ptr<TDealerDatabase>& database_;
};

// Closes the connection when one file's processing ends, unless a running scan keeps it.
class ConnectionUse {
 public:
  ConnectionUse(std::unique_ptr<TDealerDatabase>& database, bool keep) : database_(database), keep_(keep) {}
  ~ConnectionUse() {
    if (!keep_) database_.reset();
  }

 private:
  std::unique_ptr<TDealerDatabase>& database_;
  bool keep_;
};

}  // namespace

TForm1::TForm1(TScannerSettings Settings)
    : edtDirectory(Settings.ProjectsRoot + "/lumo/data/spool"),
      edtBaseName(Settings.ProjectsRoot + "/lumo/vedudive.db"),
      edtHost("http://localhost/lumoBin/lumo.dll/"),
      settings_(std::move(Settings)),
      web_(settings_.DataDir()) {}

void TForm1::FormCreate() {
  TFormatSettings& f = FormatSettings();
  f.DecimalSeparator = '.';
  f.DateSeparator = '/';
  f.ShortDateFormat = "dd/mm/yyyy";
}

void TForm1::FormActivate() {
  // The fallback is applied once: later activations find the folder changed already.
  if (!FolderExists(edtDirectory) && !fallbackApplied_) {
    fallbackApplied_ = true;
    edtDirectory = StringReplace(edtDirectory, settings_.ProjectsRoot, settings_.FallbackRoot, rfReplaceAll) + "DCS";
    edtBaseName = StringReplace(edtBaseName, settings_.ProjectsRoot, settings_.FallbackRoot, rfReplaceAll);
    edtHost = "http://" + settings_.ReportHost + "/lumoBin/lumo.dll/";
  }
  web_.RefreshParams(edtHost);
}

void TForm1::BtnScanFilesClick() {
  if (!BtnScanFilesEnabled) return;
  if (!FolderExists(edtDirectory) || !FileExists(edtBaseName)) return;
  ScanGuard guard(BtnScanFilesEnabled, OnScanEnabled, scanning_, database_);
  if (OnMemoClear) OnMemoClear();
  ScanDirectory(NormalizeFolder(edtDirectory), "*.spl");
}

void TForm1::ScanDirectory(std::string Folder, const std::string& Mask) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  std::vector<std::string> files, folders;
  std::error_code ec;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Sub-folders are entered only when they are real folders, never through a link.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      if (name[0] != '.') folders.push_back(Folder + name);
    } else if (it->is_regular_file(ec) && fnmatch(Mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
      files.push_back(name);
    }
  }
  if (ec) throw EOSError("TForm1.ScanDirectory - " + Folder + ": " + ec.message(), ec.value());
  // The enumeration order of the dealer's file system: names in ascending order, ignoring case.
  std::sort(files.begin(), files.end(), NameLess);
  std::sort(folders.begin(), folders.end(), NameLess);
  for (const std::string& name : files) {
    if (ProcessMessages) ProcessMessages();
    MemoAdd(Folder + name);
    ProcessSpoolFile(Folder + name);
    ++SpoolFilesSeen;
  }
  for (const std::string& sub : folders) ScanDirectory(sub, Mask);
}

void TForm1::ProcessSpoolFile(const std::string& FileName) {
  const std::string text = ReadSpoolFile(FileName);
  const std::optional<TSpoolHeader> header = DetectSpoolHeader(text);
  if (!header) return;
  const TParamsDocument& params = params_.Get(web_.ParamsFileName());
  const std::optional<TSpoolDocument> doc =
      ParseSpoolDocument(text, *header, [&](const std::string& address) { return ExcludeMail(params, address); });
  if (!doc) return;

  const ConnectionUse connection(database_, scanning_);
  TDealerDatabase& db = Database();
  const TDocumentMatch match = MatchSpoolDocument(db, *doc, FileName, NormalizeFolder(edtDirectory),
                                                  GetSiteFolders(settings_.ProjectsRoot, settings_.FallbackRoot));
  if (match.State == TDocumentRowState::Skip) return;
  if (match.State == TDocumentRowState::New && !checkboxNew) return;

  ++SpoolDocumentsListed;
  const std::string line =
      doc->ShortNumber + " - " + std::to_string(SpoolDocumentsListed) + "/" + std::to_string(SpoolFilesSeen);
  MemoAdd(line);

  const std::string printed = Cp850ToUtf8(text);
  const std::string items = GetMVItems(params, printed, doc->TypeDocument, doc->sCategorie, doc->sAtelier);
  const std::string excludedCompany = GetMVExcludeSoc(params, doc->sClient);
  if (match.State == TDocumentRowState::Existing) {
    UpdateDocumentRow(db, *doc, match, GetSpoolFileName(FileName), items, excludedCompany);
  } else if (!web_.ReportNewDocument(edtHost, FileName, match.Site, doc->SecondLayout())) {
    MemoSetLast(line + " - " + web_.LbInfoIDHttp);
  }
}

TDealerDatabase& TForm1::Database() {
  if (!database_ || database_->BaseName() != edtBaseName || !database_->NamesTheOpenFile()) {
    database_.reset();
    database_ = std::make_unique<TDealerDatabase>(edtBaseName);
  }
  return *database_;
}

void TForm1::MemoAdd(const std::string& Line) {
  if (OnMemoAdd) OnMemoAdd(Line);
}

void TForm1::MemoSetLast(const std::string& Line) {
  if (OnMemoReplaceLast) OnMemoReplaceLast(Line);
}

}  // namespace voxa
