// The scanner without a window (lumo-scanner --headless): the activation and one scan of the
// form, the memo lines on standard output, the status and the errors on standard error as
// plain text lines.
#pragma once

#include <iosfwd>
#include <string>

#include "scanner/ScannerForm.h"

namespace voxa {

/// An error message as plain text lines: each "<br>" and each CR LF becomes a line break.
std::string PlainTextLines(std::string Message);

/// Activates Form and scans once: memo lines go to Out; status captions, a missing database
/// file and errors go to Err. The result
/// is the exit code: 1 when an error ended the run, else 0 (a missing database too).
int RunHeadlessScan(TForm1& Form, std::ostream& Out, std::ostream& Err);

}  // namespace voxa
