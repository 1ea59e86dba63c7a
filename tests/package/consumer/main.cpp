// Uses two layers of the framework through their installed headers: the database layer's
// parameter preprocessing and the foundation's string list and digest.
#include <iostream>

#include "dac/SqlParams.h"
#include "foundation/MD5.h"
#include "foundation/WideStrings.h"

int main() {
  voxa::TWideStrings params;
  std::cout << voxa::PreprocessSQL("SELECT :a, ':b', :c", params, true, voxa::TPlaceholderStyle::Numbered) << '\n'
            << params.GetCommaText() << '\n'
            << voxa::MD5Hex("abc") << '\n';
}
