// MD5 digests against the RFC 1321 test suite and against md5sum for the padding boundaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/MD5.h"

namespace voxa {
namespace {

std::string Md5sumOf(const std::string& data) {
  const auto path = std::filesystem::temp_directory_path() / ("md5_test_" + std::to_string(data.size()));
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  std::string output;
  if (FILE* pipe = popen(("md5sum '" + path.string() + "'").c_str(), "r")) {
    char buffer[128];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  std::filesystem::remove(path);
  return output.substr(0, 32);
}

// Bytes of every value, so that high bytes and zeros are hashed too.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

TEST(MD5, RfcSuite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(MD5String(c.text), c.digest) << c.text;
}

TEST(MD5, MatchesMd5sumAtPaddingBoundaries) {
  for (const std::size_t size : {0u, 55u, 56u, 63u, 64u, 65u, 1u << 20}) {
    const std::string data = Pattern(size);
    const std::string digest = MD5String(data);
    EXPECT_EQ(digest, Md5sumOf(data)) << size << " bytes";
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(MD5, TextIsHashedAsItsUtf8Bytes) {
  EXPECT_EQ(MD5Hex("abc"), MD5String("abc"));
  // "é" is C3 A9 in UTF-8; two different texts outside Latin-1 no longer collide.
  EXPECT_EQ(MD5Hex("\xC3\xA9"), Md5sumOf("\xC3\xA9"));
  EXPECT_NE(MD5Hex("\xE2\x82\xAC"), MD5Hex("\xE2\x84\xA2"));
}

}  // namespace
}  // namespace voxa
