// The scanner's window logic (the form TForm1): its fields, check boxes, memo and status
// label as plain values, and the handlers of creation, activation and the scan button. The
// FLTK window (ScannerWindow) and the headless driver both drive this class; tests drive it
// without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "scanner/DealerDatabase.h"
#include "scanner/ParamsDocument.h"
#include "scanner/ScannerSettings.h"
#include "scanner/WebExchange.h"

namespace voxa {

/// Spool files whose processing has finished, and documents listed in the memo, over the
/// process's life (never reset, not even by a new scan).
extern std::int32_t SpoolFilesSeen;
extern std::int32_t SpoolDocumentsListed;

class TForm1 {
 public:
  explicit TForm1(TScannerSettings Settings = TScannerSettings::FromEnvironment());

  // Controls, by their names in the window.
  std::string edtDirectory;
  std::string edtBaseName;
  std::string edtHost;
  bool checkboxNew = false;
  bool checkboxDCS = false;
  bool BtnScanFilesEnabled = true;

  /// The view's hooks, each tested before it is called. The memo (MemoSpl, first holding the
  /// line "MemoSpl") is the view's: the form hands it every change and keeps no line, so that
  /// a scan holds no more memory for many files than for few.
  std::function<void(const std::string& Line)> OnMemoAdd;
  /// The last memo line was rewritten (a failed report marks its document's line).
  std::function<void(const std::string& Line)> OnMemoReplaceLast;
  std::function<void()> OnMemoClear;
  /// Lets the window process its pending messages once (before each spool file).
  std::function<void()> ProcessMessages;
  /// Called when the scan button becomes enabled or disabled.
  std::function<void(bool Enabled)> OnScanEnabled;

  /// The HTTP client with its status label (LbInfoIDHttp) and Ctrl-key query.
  TWebExchange& IdHTTP1() { return web_; }
  const TWebExchange& IdHTTP1() const { return web_; }

  /// Fixes the number and date formats the parser and database steps rely on.
  void FormCreate();
  /// Applies the fallback folders when the spool folder is missing, then refreshes the parameters.
  void FormActivate();
  /// Scans the spool folder tree; an error ends the scan and is raised to the caller.
  void BtnScanFilesClick();
  /// Processes Folder's files matching Mask, then its sub-folders (not those whose name begins with ".").
  void ScanDirectory(std::string Folder, const std::string& Mask);
  /// Recognises, parses, matches, updates or reports one spool file.
  void ProcessSpoolFile(const std::string& FileName);

 private:
  void MemoAdd(const std::string& Line);
  void MemoSetLast(const std::string& Line);
  // The connection to edtBaseName, opened when first needed, and again when the name changed or
  // names another file now (so a replaced database gets the updates, a removed one fails).
  TDealerDatabase& Database();

  TScannerSettings settings_;
  TWebExchange web_;
  bool fallbackApplied_ = false;
  // A running scan keeps one connection, its statements and the parameters for all its files.
  bool scanning_ = false;
  std::unique_ptr<TDealerDatabase> database_;
  TParamsFile params_;
};

}  // namespace voxa
