// The processors a thread may run on, as a bit mask of processor numbers (bit 0: processor 0).
#pragma once

#include <cstdint>

namespace voxa {

/// Pins the calling thread to the processors of Mask (bits beyond the machine's processors are
/// ignored); false, leaving the thread as it was, when Mask names none of them or the system refuses.
bool SetCurrentThreadAffinityMask(std::uint64_t Mask) noexcept;
/// The processors the calling thread may run on; 0 when the system does not say.
std::uint64_t GetCurrentThreadAffinityMask() noexcept;

}  // namespace voxa
