// lumo-scanner: the scanner's window, or the same steps without a window (--headless).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "foundation/ProcessSetup.h"
#include "scanner/HeadlessScan.h"
#include "scanner/ScannerForm.h"
#include "scanner/app/ScannerWindow.h"

namespace {

const char* const kUsage =
    "usage: lumo-scanner [--headless] [--directory DIR] [--database FILE] [--host URL] [--new]\n"
    "                    [--force-refresh] [--data-dir DIR]\n";

struct Options {
  bool headless = false, checkNew = false, forceRefresh = false;
  // An option that was not given stays disengaged, so main keeps the form's own value; an explicit
  // empty argument still replaces it.
  std::optional<std::string> directory, database, host, dataDir;
};

// Reads the arguments from left to right and stops with false at an unknown one or at an option
// whose value is missing. A repeated option keeps its last value.
bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::optional<std::string>& target) {
      if (i + 1 >= argc) return false;
      // Advancing the loop's own index consumes the value, whatever it looks like: "--host --new"
      // sets host to "--new" and leaves checkNew false.
      target = argv[++i];
      return true;
    };
    if (a == "--headless") o.headless = true;
    else if (a == "--new") o.checkNew = true;
    else if (a == "--force-refresh") o.forceRefresh = true;
    else if (a == "--directory") { if (!value(o.directory)) return false; }
    else if (a == "--database") { if (!value(o.database)) return false; }
    else if (a == "--host") { if (!value(o.host)) return false; }
    else if (a == "--data-dir") { if (!value(o.dataDir)) return false; }
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  voxa::ProcessSetup();
  voxa::TForm1 form;
  form.FormCreate();
  // Applied after FormCreate, so the command line wins over anything it put in these fields.
  if (o.directory) form.edtDirectory = *o.directory;
  if (o.database) form.edtBaseName = *o.database;
  if (o.host) form.edtHost = *o.host;
  if (o.dataDir) form.IdHTTP1().DataDir = *o.dataDir;
  form.checkboxNew = o.checkNew;
  // The data folder holds the kept answers; a fresh machine does not have it yet.
  std::error_code ec;
  // Needs the final DataDir, hence after the options. With the error code a failure does not
  // throw, and the run goes on.
  std::filesystem::create_directories(form.IdHTTP1().DataDir, ec);

  // Captures o by reference; o is declared before form and so outlives it.
  form.IdHTTP1().IsCtrlDown = [&] { return o.forceRefresh; };

  if (!o.headless) {
    voxa::ScannerWindow window(form);
    return window.Run();
  }

  return voxa::RunHeadlessScan(form, std::cout, std::cerr);
}
