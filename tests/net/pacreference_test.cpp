// The proxy-script fixtures of tests/net/pac, evaluated by our engine and by pacparser (Debian's
// python3-pacparser, run through tests/net/pac_reference.py) as the reference: every answer
// must be the same. The fixtures ask no name server (addresses and "localhost" only).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "net/AutoProxyScript.h"
#include "net/XMLHTTPProxy.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptServer.h"

namespace voxa {
namespace {

const std::string kFixtures = std::string(VOXA_SOURCE_DIR) + "/tests/net/pac/";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Our answers for each "URL HOST" line of the queries.
std::vector<std::string> OurAnswers(const std::string& script, const std::vector<std::string>& queries) {
  const TAutoProxyHelperFunctions helpers{&PACIsResolvable, &PACGetIPAddress, &PACResolveHostName, &PACIsInNet};
  std::lock_guard<std::mutex> guard(AutoProxyScriptLock());
  std::string error;
  if (!InternetInitializeAutoProxyDll(script, helpers, 5000, 16u << 20, error)) return {"load failed: " + error};
  std::vector<std::string> answers;
  for (const std::string& query : queries) {
    const std::size_t blank = query.find(' ');
    std::string answer;
    if (!InternetGetProxyInfo(query.substr(0, blank), query.substr(blank + 1), answer, error)) answer = "failed: " + error;
    answers.push_back(answer);
  }
  InternetDeInitializeAutoProxyDll();
  return answers;
}

TEST(ProxyScriptReference, FixturesAnswerAsPacparserDoes) {
  if (access("/usr/lib/python3/dist-packages/pacparser", F_OK) != 0) {
    if (voxa::testing::UnderCI()) FAIL() << "python3-pacparser is not installed";
    GTEST_SKIP() << "python3-pacparser is not installed";
  }
  const std::vector<std::string> queries = Lines(voxa::testing::ReadFile(kFixtures + "queries.txt"));
  ASSERT_FALSE(queries.empty());
  for (const char* fixture : {"corporate.pac", "helpers.pac", "strings.pac"}) {
    std::string out, err;
    const int status = voxa::testing::RunProgram(
        {"/usr/bin/python3", kFixtures + "../pac_reference.py", kFixtures + fixture, kFixtures + "queries.txt"}, out, err);
    ASSERT_EQ(status, 0) << fixture << ": " << err;
    const std::vector<std::string> reference = Lines(out);
    ASSERT_EQ(reference.size(), queries.size()) << fixture;
    EXPECT_EQ(OurAnswers(voxa::testing::ReadFile(kFixtures + fixture), queries), reference) << fixture;
  }
}

}  // namespace
}  // namespace voxa
