// A private SMTP server for the mail client tests, on 127.0.0.1 with a free port, stopped when
// the object goes. By default OpenSMTPD (scripts/start-smtp), which stores the mail for
// example.test; "smtp-tls" is the STARTTLS and AUTH server (scripts/start-smtp-tls). Both put
// the messages they take in DIR/mail/new. Under CI=true a server that cannot start fails the
// test; elsewhere a missing program skips it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScriptServer.h"

namespace voxa::testing {

class SmtpServer : public ScriptServer {
 public:
  explicit SmtpServer(std::string name = "smtp", const std::vector<std::string>& args = {})
      : ScriptServer(std::move(name), args) {}

  // The stored messages, waiting up to 10 s until at least `count` have arrived.
  std::vector<std::string> Messages(std::size_t count = 1) const {
    std::vector<std::string> messages;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      messages.clear();
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(Dir() / "mail" / "new", ignored)) {
        if (entry.path().extension() == ".tmp") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        messages.push_back(text.str());
      }
      if (messages.size() >= count || std::chrono::steady_clock::now() > deadline) return messages;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

}  // namespace voxa::testing

/// Skips (outside CI, the server's program missing) or fails the test when `server` did not start.
#define REQUIRE_SMTP_SERVER(server) VOXA_REQUIRE_SCRIPT_SERVER(server, "SMTP test server")
