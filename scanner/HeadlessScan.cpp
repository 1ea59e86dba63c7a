// The headless run of the scanner.
#include "scanner/HeadlessScan.h"

#include <exception>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/rtl/StrUtils.h"

namespace voxa {

namespace {

// A message as plain text lines.
std::string PlainTextLines(const std::string& Message) {
  return StringReplace(StringReplace(Message, "\r\n", "\n", rfReplaceAll), "<br>", "\n", rfReplaceAll);
}

}  // namespace

int RunHeadlessScan(TForm1& Form, std::ostream& Out, std::ostream& Err) {
  Form.OnMemoAdd = [&Out](const std::string& line) { Out << line << std::endl; };
  Form.OnMemoReplaceLast = [&Out](const std::string& line) { Out << line << std::endl; };
  Form.IdHTTP1().OnInfo = [&Err](const std::string& caption) { Err << caption << std::endl; };
  try {
    Form.FormActivate();
    // The scan passes over a missing database without a word, as the window does; here
    // nobody would see that nothing was scanned.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(Form.edtBaseName, ec))
      Err << "Could not find file '" << Form.edtBaseName << "'." << std::endl;
    Form.BtnScanFilesClick();
  } catch (const std::exception& e) {
    Err << PlainTextLines(e.what()) << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace voxa
