// The test certificate authority of one test program: scripts/make-test-ca run once into a
// temporary folder, removed when the program ends. Its files: ca.pem (the authority), server,
// wrongname and rogue (.pem and .key; see the script).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"

namespace voxa::testing {

/// The folder of the test authority's files (scripts/make-test-ca), made once per program.
inline const std::filesystem::path& TestCA() {
  static TempDir dir("voxa-test-ca");
  static const bool made = [] {
    std::string out, err;
    return RunProgram({std::string(VOXA_SOURCE_DIR) + "/scripts/make-test-ca", dir.Path().string()}, out, err) == 0;
  }();
  if (!made) ADD_FAILURE() << "scripts/make-test-ca failed";
  return dir.Path();
}

}  // namespace voxa::testing
