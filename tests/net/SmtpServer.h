// A private SMTP server (OpenSMTPD) for the mail client tests, started on 127.0.0.1 with a
// free port through scripts/start-smtp and stopped when the object goes; it stores the mail
// for example.test in a maildir. Under CI=true a server that cannot start fails the test;
// elsewhere a missing smtpd skips it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace voxa::testing {

class SmtpServer {
 public:
  SmtpServer() {
    dir_ = (std::filesystem::temp_directory_path() / ("voxa-smtp-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter_++)))
               .string();
    const std::string command =
        Quote(std::string(VOXA_SOURCE_DIR) + "/scripts/start-smtp") + " " + Quote(dir_) + " 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) {
      error_ = "cannot run scripts/start-smtp";
      return;
    }
    std::string text;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, out)) text += chunk;
    const int status = ::pclose(out);
    if (status == 0) {
      port_ = std::atoi(text.c_str());
    } else {
      error_ = "scripts/start-smtp failed: " + text;
      missing_ = WIFEXITED(status) && WEXITSTATUS(status) == 2;
    }
  }
  ~SmtpServer() {
    const std::string command = Quote(std::string(VOXA_SOURCE_DIR) + "/scripts/stop-smtp") + " " + Quote(dir_);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "stop-smtp failed for %s\n", dir_.c_str());
  }
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  // The server's port; 0 when it did not start.
  int Port() const { return port_; }
  const std::string& Error() const { return error_; }
  bool MaySkip() const {
    const char* ci = std::getenv("CI");
    return missing_ && !(ci && std::string(ci) == "true");
  }
  // The stored messages, waiting up to 10 s until at least `count` have arrived.
  std::vector<std::string> Messages(std::size_t count = 1) const {
    std::vector<std::string> messages;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      messages.clear();
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/mail/new", ignored)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        messages.push_back(text.str());
      }
      if (messages.size() >= count || std::chrono::steady_clock::now() > deadline) return messages;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  static std::string Quote(const std::string& s) {
    std::string quoted = "'";
    for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  static inline int counter_ = 0;
  std::string dir_;
  std::string error_;
  bool missing_ = false;
  int port_ = 0;
};

}  // namespace voxa::testing

/// Skips (outside CI, smtpd missing) or fails the test when `server` did not start.
#define REQUIRE_SMTP_SERVER(server)                            \
  do {                                                         \
    if ((server).Port() != 0) break;                           \
    if ((server).MaySkip()) GTEST_SKIP() << (server).Error();  \
    FAIL() << (server).Error();                                \
  } while (false)
