// A script-run server (see ScriptServer.h) shared by all the tests of one program: a gtest
// environment that starts it before the first test and stops it after the last.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScriptServer.h"

namespace voxa::testing {

class ScriptServerEnvironment : public ::testing::Environment {
 public:
  /// The server scripts/start-`name` FOLDER `args...` starts.
  explicit ScriptServerEnvironment(std::string name, std::vector<std::string> args = {})
      : name_(std::move(name)), args_(std::move(args)) {}

  void SetUp() override { server_ = std::make_unique<ScriptServer>(name_, args_); }
  void TearDown() override { server_.reset(); }

  /// The server started.
  bool Running() const { return server_ && server_->Running(); }
  /// The server's program is not installed (a skip outside CI).
  bool Missing() const { return server_ && server_->Missing(); }
  /// Why the server did not start.
  const std::string& Error() const { return server_ ? server_->Error() : notStarted_; }
  /// The server's port on 127.0.0.1; 0 when it did not start.
  int Port() const { return server_ ? server_->Port() : 0; }
  /// Whether a server that did not start may skip a test rather than fail it.
  bool MaySkip() const { return server_ && server_->MaySkip(); }

 protected:
  /// The running server's folder.
  const std::filesystem::path& Dir() const { return server_->Dir(); }

 private:
  std::string name_;
  std::vector<std::string> args_;
  std::unique_ptr<ScriptServer> server_;
  std::string notStarted_ = "the test environment has not started the server";
};

}  // namespace voxa::testing
