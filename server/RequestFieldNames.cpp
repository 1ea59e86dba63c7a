// The start time, taken when the library is loaded.
#include "server/RequestFieldNames.h"

namespace voxa {

namespace {
const TDateTime startTime = Now();
}  // namespace

TDateTime ApplicationStartTime() noexcept { return startTime; }

}  // namespace voxa
