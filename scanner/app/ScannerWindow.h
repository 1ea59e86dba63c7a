// The scanner's window on FLTK: the controls of the form at their positions, bound to a
// TForm1 whose handlers do the work.
#pragma once

#include <memory>

#include "scanner/ScannerForm.h"

namespace voxa {

class ScannerWindow {
 public:
  /// Binds the window to Form. A refresh the caller already forces (the exchange's IsCtrlDown)
  /// stays forced beside the window's Ctrl key.
  explicit ScannerWindow(TForm1& Form);
  ~ScannerWindow();

  /// Shows the window (which activates the form) and runs the message loop until it closes.
  int Run();

 private:
  struct Widgets;
  std::unique_ptr<Widgets> w_;
};

}  // namespace voxa
