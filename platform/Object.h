// TObject: the root of objects that lists and containers carry by reference
// (the Object of a string-list item). Containers never own them unless they say so.
#pragma once

namespace voxa {

class TObject {
 public:
  virtual ~TObject() = default;
};

}  // namespace voxa
