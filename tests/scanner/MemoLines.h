// The lines of a form's memo as a view would show them, recorded through the form's hooks.
#pragma once

#include <string>
#include <vector>

#include "scanner/ScannerForm.h"

namespace voxa::testing {

/// Attaches to `form` and keeps its memo's lines (first the line "MemoSpl", as the window).
class MemoLines {
 public:
  explicit MemoLines(TForm1& form) {
    form.OnMemoAdd = [this](const std::string& line) { lines.push_back(line); };
    form.OnMemoReplaceLast = [this](const std::string& line) { lines.back() = line; };
    form.OnMemoClear = [this] { lines.clear(); };
  }
  MemoLines(const MemoLines&) = delete;
  MemoLines& operator=(const MemoLines&) = delete;

  std::vector<std::string> lines{"MemoSpl"};
};

}  // namespace voxa::testing
