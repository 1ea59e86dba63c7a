// The scanner without a window (lumo-scanner --headless): the activation and one scan of the
// form, the memo lines on standard output, the status and the errors on standard error as
// plain text lines.
#pragma once

#include <iosfwd>

#include "scanner/ScannerForm.h"

namespace voxa {

/// Activates Form and scans once: memo lines go to Out; status captions, a missing database
/// file and errors go to Err, as plain text lines (each "<br>" and CR LF of a message becomes
/// a line break). The result is the exit code: 1 when an error ended the run, else 0 (a
/// missing database too).
int RunHeadlessScan(TForm1& Form, std::ostream& Out, std::ostream& Err);

}  // namespace voxa
