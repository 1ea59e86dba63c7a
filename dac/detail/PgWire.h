// Readers of the PostgreSQL server's binary value format shared by the driver's decoders:
// big-endian integers and floats, and the error for a value whose bytes do not fit its type.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "dac/PgLib.h"
#include "platform/Exception.h"

namespace voxa::pgwire {

[[noreturn]] inline void Malformed(Oid type, int length) {
  throw EConvertError("Invalid binary value of type " + std::to_string(type) + " (" + std::to_string(length) +
                      " bytes)");
}

inline void RequireLength(Oid type, int length, int expected) {
  if (length != expected) Malformed(type, length);
}

inline std::uint64_t BigEndian(const char* data, int bytes) noexcept {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(data[i]);
  return v;
}

inline std::int16_t Int16(const char* data) noexcept { return static_cast<std::int16_t>(BigEndian(data, 2)); }
inline std::int32_t Int32(const char* data) noexcept { return static_cast<std::int32_t>(BigEndian(data, 4)); }
inline std::int64_t Int64(const char* data) noexcept { return static_cast<std::int64_t>(BigEndian(data, 8)); }

inline double Float64(const char* data) noexcept {
  const std::uint64_t bits = BigEndian(data, 8);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline float Float32(const char* data) noexcept {
  const auto bits = static_cast<std::uint32_t>(BigEndian(data, 4));
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace voxa::pgwire
