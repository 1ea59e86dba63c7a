// TXMLHTTP's proxy choice against private nginx servers on 127.0.0.1 (an origin server and a
// forward proxy that marks what passed through it) and a SOCKS5 server (microsocks), and proxy
// scripts run by our evaluator.
// Servers: nginx socks
// Labels: threads
#include <gtest/gtest.h>

#include <thread>

#include "net/AutoProxyScript.h"
#include "net/XMLHTTP.h"
#include "net/XMLHTTPProxy.h"
#include "tests/net/nginx_server.h"

namespace voxa {
namespace {

using voxa::testing::NginxServer;
using voxa::testing::ScriptServer;

bool ViaProxy(const TXMLHTTP& http) {
  return !TXMLHTTP::HeaderValue("X-Test-Proxy:", http.ResponseHeaders.GetTextStr()).empty();
}

// Restores the process-wide settings after each test.
class ProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    origin_ = new NginxServer();
    proxy_ = new NginxServer("proxy");
    authProxy_ = new NginxServer("proxy-auth");
    if (origin_->Port() != 0) origin_->AddFile("hello.txt", "hello\n");
  }
  static void TearDownTestSuite() {
    delete origin_;
    delete proxy_;
    delete authProxy_;
  }
  void SetUp() override {
    VOXA_REQUIRE_NGINX(*origin_);
    VOXA_REQUIRE_NGINX(*proxy_);
    VOXA_REQUIRE_NGINX(*authProxy_);
  }
  void TearDown() override { SetInternetProxySettings({}); }
  static std::string Url() { return origin_->Base() + "/hello.txt"; }
  // Serves a proxy script and returns its address.
  static std::string Script(const std::string& name, const std::string& text) {
    origin_->AddFile(name, text);
    return origin_->Base() + "/" + name;
  }
  static NginxServer* origin_;
  static NginxServer* proxy_;
  static NginxServer* authProxy_;
};
NginxServer* ProxyTest::origin_ = nullptr;
NginxServer* ProxyTest::proxy_ = nullptr;
NginxServer* ProxyTest::authProxy_ = nullptr;

TEST_F(ProxyTest, DirectFixedAndBypassed) {
  TXMLHTTP direct;
  std::vector<std::string> traces;
  direct.OnTrace = [&](TObject*, const std::string& text) { traces.push_back(text); };
  direct.ProxyBypass.Add("a.local");
  direct.ProxyBypass.Add("b.local");
  EXPECT_EQ(direct.Get(Url()), "hello\n");
  EXPECT_FALSE(ViaProxy(direct));
  EXPECT_EQ(traces[0], "AccessType[1] ProxyName[] ProxyBypass[a.local\r\nb.local\r\n]");

  TXMLHTTP fixed;
  fixed.UseProxy = true;
  fixed.ProxyName = proxy_->HostPort();
  EXPECT_EQ(fixed.Get(Url()), "hello\n");
  EXPECT_TRUE(ViaProxy(fixed));
  EXPECT_EQ(fixed.AccessType(), INTERNET_OPEN_TYPE_PROXY);

  TXMLHTTP bypassed;
  bypassed.UseProxy = true;
  bypassed.ProxyName = proxy_->HostPort();
  bypassed.ProxyBypass.Add("127.0.0.*");
  bypassed.Get(Url());
  EXPECT_FALSE(ViaProxy(bypassed));
}

TEST(ProxyBypass, MatchesWildcardsAndLocalNames) {
  const struct {
    std::string list, host;
    bool bypassed;
  } cases[] = {
      {"<local>", "intranet", true},     {"<local>", "www.example.com", false},
      {"*.example.com", "A.Example.com", true}, {"*.example.com", "example.org", false},
      {"one;two three", "three", true},  {"", "anything", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ProxyBypassed(c.list, c.host), c.bypassed) << c.list << " " << c.host;
  EXPECT_EQ(ProxyUrlFor("P1:8080; DIRECT", "http"), "http://P1:8080");
  EXPECT_EQ(ProxyUrlFor("DIRECT", "http"), "");
  EXPECT_EQ(ProxyUrlFor("http=h1:1;https=h2:2", "https"), "http://h2:2");
  EXPECT_EQ(ProxyUrlFor("socks=s1:1080", "http"), "socks4://s1:1080");
  EXPECT_EQ(ProxyUrlFor("SOCKS=S1:1080; PROXY P1:8080", "http"), "socks4://S1:1080");
  EXPECT_EQ(ProxyUrlFor("SOCKS5=S1:1080", "https"), "socks5://S1:1080");
}

TEST(ProxyBypass, WildcardsMatchInPolynomialTime) {
  const struct {
    std::string pattern, host;
    bool match;
  } cases[] = {
      {"a*b*c", "axxbyyc", true},  {"a*b*c", "axxbyy", false}, {"**a***", "xxa", true},
      {"*", "", true},             {"a*", "a", true},           {"*ab", "aab", true},
      {"*.*.test", "a.b.test", true}, {"*.*.test", "ab.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ProxyBypassed(c.pattern, c.host), c.match) << c.pattern << " " << c.host;
  // A host from a URL (a server's Location included) against a pattern with many stars: the
  // recursive match of old tried every split of the host and did not end for hours.
  EXPECT_FALSE(ProxyBypassed("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a')));
  EXPECT_TRUE(ProxyBypassed("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a') + "b"));
}

TEST_F(ProxyTest, ProxyCredentialsFromFieldsOrHandler) {
  TXMLHTTP given;
  given.UseProxy = true;
  given.ProxyName = authProxy_->HostPort();
  given.ProxyUserName = "puser";
  given.ProxyPassword = "psecret";
  EXPECT_EQ(given.Get(Url()), "hello\n");
  EXPECT_TRUE(ViaProxy(given));

  TXMLHTTP asked;
  asked.UseProxy = true;
  asked.ProxyName = authProxy_->HostPort();
  int prompts = 0;
  asked.OnProxyAuthenticate = [&](std::string& user, std::string& password) {
    ++prompts;
    user = "puser";
    password = "psecret";
  };
  EXPECT_EQ(asked.Get(Url()), "hello\n");
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(asked.Get(Url()), "hello\n");
  EXPECT_EQ(prompts, 1);
}

TEST_F(ProxyTest, SettingsNameTheProxyServer) {
  TInternetProxySettings settings;
  settings.Flags = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
  settings.ProxyServer = proxy_->HostPort();
  settings.ProxyBypass = "<local>";
  SetInternetProxySettings(settings);
  TXMLHTTP http;
  http.AutoDetectProxy = true;
  std::vector<std::string> infos;
  http.OnInfo = [&](TObject*, const std::string& text) { infos.push_back(text); };
  int detections = 0;
  http.OnTrace = [&](TObject*, const std::string& text) { detections += text == "TXMLHTTP.Connect - Detecting Proxy..."; };
  EXPECT_EQ(http.Get(Url()), "hello\n");
  EXPECT_TRUE(ViaProxy(http));
  EXPECT_EQ(infos, std::vector<std::string>{"DetectProxy - INTERNET_PER_CONN_PROXY_SERVER ProxyName[" +
                                            proxy_->HostPort() + "] ProxyBypass[<local>]"});
  // A second request keeps the choice without detecting again.
  http.Get(Url());
  EXPECT_EQ(detections, 1);

  // Without a proxy flag the handle opens direct.
  SetInternetProxySettings({});
  TXMLHTTP plain;
  plain.AutoDetectProxy = true;
  plain.Get(Url());
  EXPECT_EQ(plain.AccessType(), INTERNET_OPEN_TYPE_DIRECT);
}

TEST_F(ProxyTest, ScriptFromSettingsChoosesTheProxy) {
  const std::string script =
      "function FindProxyForURL(url, host) {\n"
      "  if (isPlainHostName(host) || dnsDomainIs(host, '.intranet')) return 'DIRECT';\n"
      "  if (shExpMatch(url, '/hello*') && isInNet(host, '127.0.0.0', '255.0.0.0'))\n"
      "    return 'proxy " + proxy_->HostPort() + "; DIRECT';\n"
      "  return 'DIRECT';\n"
      "}\n";
  TInternetProxySettings settings;
  settings.Flags = PROXY_TYPE_AUTO_PROXY_URL;
  settings.AutoConfigUrl = Script("proxy.pac", script);
  SetInternetProxySettings(settings);
  TXMLHTTP http;
  http.AutoDetectProxy = true;
  std::vector<std::string> infos;
  http.OnInfo = [&](TObject*, const std::string& text) { infos.push_back(text); };
  EXPECT_EQ(http.Get(Url()), "hello\n");
  EXPECT_TRUE(ViaProxy(http));
  EXPECT_EQ(http.OpenedProxyName(), proxy_->HostPort() + "; DIRECT");
  EXPECT_EQ(infos[0], "DetectProxy - INTERNET_PER_CONN_AUTOCONFIG_URL URL[" + settings.AutoConfigUrl + "]");

  // The auto-detect address is a setting too; without one nothing is found and the client goes direct.
  settings.Flags = PROXY_TYPE_AUTO_DETECT;
  settings.AutoDetectUrl.clear();
  SetInternetProxySettings(settings);
  TXMLHTTP undetected;
  undetected.AutoDetectProxy = true;
  undetected.Get(Url());
  EXPECT_EQ(undetected.AccessType(), INTERNET_OPEN_TYPE_DIRECT);
  settings.AutoDetectUrl = settings.AutoConfigUrl;
  SetInternetProxySettings(settings);
  TXMLHTTP detected;
  detected.AutoDetectProxy = true;
  detected.Get(Url());
  EXPECT_TRUE(ViaProxy(detected));
}

TEST_F(ProxyTest, ScriptAnswersAreReducedToTheProxyText) {
  const struct {
    std::string answer, proxy;
  } cases[] = {
      {"PROXY p1:8080; DIRECT", "P1:8080; DIRECT"},
      {"proxy a:1; proxy b:2", "A:1; PROXY B:2"},
      {"DIRECT", ""},
      {"DIRECT; PROXY p1:8080", ""},
      // A SOCKS choice stays a SOCKS proxy, also when an HTTP proxy follows it.
      {"SOCKS s1:1080", "SOCKS=S1:1080"},
      {"SOCKS s1:1080; PROXY p1:8080", "SOCKS=S1:1080; PROXY P1:8080"},
      {"SOCKS5 s1:1080", "SOCKS5=S1:1080"},
  };
  TXMLHTTP http;
  for (const auto& c : cases) {
    const std::string url = Script("answer.pac", "function FindProxyForURL(u, h) { return '" + c.answer + "'; }");
    EXPECT_EQ(http.ResolvePACFile(url, "/x", "host"), c.proxy) << c.answer;
  }
  // A script from a configured file is read from disk.
  const auto file = origin_->Dir() / "local.pac";
  std::ofstream(file) << "function FindProxyForURL(u, h) { return 'PROXY ' + h + ':3128'; }";
  EXPECT_EQ(http.ResolvePACFile("file://" + file.string(), "/", "web"), "WEB:3128");
}

TEST_F(ProxyTest, SocksAnswerGoesThroughTheSocksServer) {
  ScriptServer socks("socks");
  VOXA_REQUIRE_SCRIPT_SERVER(socks, "microsocks did not start");
  TInternetProxySettings settings;
  settings.Flags = PROXY_TYPE_AUTO_PROXY_URL;
  settings.AutoConfigUrl = Script("socks.pac", "function FindProxyForURL(u, h) { return 'SOCKS5 127.0.0.1:" +
                                                   std::to_string(socks.Port()) + "; PROXY " + proxy_->HostPort() + "'; }");
  SetInternetProxySettings(settings);
  TXMLHTTP http;
  http.AutoDetectProxy = true;
  EXPECT_EQ(http.Get(Url()), "hello\n");
  EXPECT_FALSE(ViaProxy(http));
  const std::string log = voxa::testing::ReadFile(socks.Dir() / "socks.log");
  EXPECT_NE(log.find("connected to 127.0.0.1:" + std::to_string(origin_->Port())), std::string::npos) << log;
}

TEST_F(ProxyTest, HelperFunctionsSeeTheStandardRules) {
  const std::string script = R"JS(
    function FindProxyForURL(url, host) {
      return 'PROXY ' + [isPlainHostName('www'), isPlainHostName('www.a.b'), dnsDomainIs('www.a.b', '.a.b'),
              dnsDomainIs('www.x.b', '.a.b'), localHostOrDomainIs('www', 'www.a.b'),
              localHostOrDomainIs('www.a.c', 'www.a.b'), shExpMatch('http://x.org/a.html', '*.org/*'),
              shExpMatch('a.b', 'a?c'), dnsDomainLevels('a.b.c'), isResolvable('localhost'),
              dnsResolve('localhost'), isInNet('localhost', '127.0.0.0', '255.0.0.0'),
              isInNet('10.1.2.3', '10.2.0.0', '255.255.0.0'), typeof myIpAddress(),
              weekdayRange('SUN', 'SAT'), timeRange(0, 24), dateRange('JAN', 'DEC'),
              typeof require, typeof Duktape].join(',');
    })JS";
  TXMLHTTP http;
  EXPECT_EQ(http.ResolvePACFile(Script("helpers.pac", script), "/", "h"),
            "TRUE,FALSE,TRUE,FALSE,TRUE,FALSE,TRUE,FALSE,2,TRUE,127.0.0.1,TRUE,FALSE,STRING,TRUE,TRUE,TRUE,"
            "UNDEFINED,UNDEFINED");
}

TEST_F(ProxyTest, RunawayOrBrokenScriptsFail) {
  TInternetProxySettings settings;
  settings.ScriptTimeoutMs = 300;
  settings.ScriptMaxBytes = 4u << 20;
  SetInternetProxySettings(settings);
  const struct {
    std::string script, message;
  } cases[] = {
      {"function FindProxyForURL(u, h) { for (;;) {} }", "InternetGetProxyInfo - RangeError: execution timeout"},
      {"for (;;) {}", "InternetInitializeAutoProxyDll - RangeError: execution timeout"},
      {"var s = 'x'; for (;;) s = s + s;", "InternetInitializeAutoProxyDll - Error: alloc failed"},
      {"function FindProxyForURL(u, h) { return require('fs'); }", "InternetGetProxyInfo - ReferenceError"},
      {"function (", "InternetInitializeAutoProxyDll - SyntaxError"},
      {"var x = 1;", "InternetGetProxyInfo - the script has no function FindProxyForURL"},
      // Each of these ended the whole process once, from an engine call outside a protected one.
      {"Object.defineProperty(this, 'FindProxyForURL', { get: function () { throw new Error('boom'); } });",
       "InternetGetProxyInfo - Error: boom"},
      {"Object.defineProperty(this, 'FindProxyForURL', { get: function () { for (;;) {} } });",
       "InternetGetProxyInfo - RangeError: execution timeout"},
      {"function FindProxyForURL(u, h) { return { toString: function () { throw 'no text'; } }; }",
       "InternetGetProxyInfo - no text"},
      {"function FindProxyForURL(u, h) { throw { toString: function () { for (;;) {} } }; }",
       "InternetGetProxyInfo - the script failed"},
      {"function f() { return f() + 1; } function FindProxyForURL(u, h) { return f(); }",
       "InternetGetProxyInfo - RangeError"},
      // A backtracking pattern runs inside the matcher, between bytecode instructions: the
      // budget holds there too (the matcher's own step limit took minutes).
      {"function FindProxyForURL(u, h) { return /^(a+)+$/.test(new Array(40).join('a') + '!'); }",
       "InternetGetProxyInfo - RangeError: execution timeout"},
      {"function FindProxyForURL(u, h) { return shExpMatch(new Array(30).join('a') + 'b', '*a*a*a*a*a*a*a*a*a*a*c'); }",
       "InternetGetProxyInfo - RangeError: execution timeout"},
  };
  for (const auto& c : cases) {
    // The memory case must reach its cap before any time-out, also on a loaded machine.
    settings.ScriptTimeoutMs = c.message.find("alloc failed") != std::string::npos ? 30000 : 300;
    SetInternetProxySettings(settings);
    TXMLHTTP http;
    std::vector<std::string> errors;
    http.OnError = [&](TObject*, const std::string& text) { errors.push_back(text); };
    try {
      http.ResolvePACFile(Script("bad.pac", c.script), "/", "h");
      ADD_FAILURE() << c.script;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().substr(0, c.message.size()), c.message) << e.Message();
      EXPECT_EQ(errors, std::vector<std::string>{e.Message()});
    }
  }
  // A script that cannot be fetched fails the request that needed the proxy; credentials in
  // its address show in no message, information or trace.
  settings.Flags = PROXY_TYPE_AUTO_PROXY_URL;
  settings.AutoConfigUrl = "http://pac:topsecret@" + origin_->HostPort() + "/missing.pac";
  SetInternetProxySettings(settings);
  TXMLHTTP http;
  http.AutoDetectProxy = true;
  std::vector<std::string> texts;
  http.OnInfo = http.OnTrace = http.OnError = [&](TObject*, const std::string& text) { texts.push_back(text); };
  try {
    http.Get(Url());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The server's error page is never run as a script.
    EXPECT_EQ(e.Message(), "Cannot invoke http action (URL=http://*****:*****@" + origin_->HostPort() +
                               "/missing.pac) HTTP/1.1 404 Not Found");
  }
  ASSERT_FALSE(texts.empty());
  for (const auto& text : texts) EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
}

TEST(ProxyScript, EvaluationsOnSeveralThreadsDoNotMix) {
  const auto dir = std::filesystem::temp_directory_path() / ("voxa-pac-" + NginxServer::UniqueId());
  std::filesystem::create_directories(dir);
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (int i = 0; i < 4; ++i) {
    const auto file = dir / (std::to_string(i) + ".pac");
    std::ofstream(file) << "function FindProxyForURL(u, h) { return 'PROXY p" << i << ":' + h; }";
    threads.emplace_back([&results, i, file] {
      TXMLHTTP http;
      for (int round = 0; round < 20; ++round) {
        const std::string answer = http.ResolvePACFile("file://" + file.string(), "/", std::to_string(round));
        if (answer != "P" + std::to_string(i) + ":" + std::to_string(round)) results[i] = answer;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<std::string>(4));
  std::filesystem::remove_all(dir);
}

TEST(PACServices, ResolveAndMatchAddresses) {
  char buffer[64];
  unsigned size = sizeof buffer;
  EXPECT_EQ(PACResolveHostName("localhost", buffer, size), 0);
  EXPECT_STREQ(buffer, "127.0.0.1");
  EXPECT_EQ(size, 9u);
  unsigned small = 9;  // "127.0.0.1" and its zero need 10
  buffer[0] = 0;
  EXPECT_EQ(PACResolveHostName("127.0.0.1", buffer, small), 122);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(PACIsResolvable("localhost"));
  size = sizeof buffer;
  EXPECT_EQ(PACGetIPAddress(buffer, size), 0);

  const struct {
    const char *address, *destination, *mask;
    bool in;
  } cases[] = {
      {"10.1.2.3", "10.1.0.0", "255.255.0.0", true},
      {"10.2.2.3", "10.1.0.0", "255.255.0.0", false},
      {"10.1.2.3", "10.1.2.3", "255.255.255.255", true},
      {"10.1.2.3", "10.1.2.3", "255.255.0.0", true},  // both sides are masked
      {"not-an-address", "10.1.0.0", "255.255.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PACIsInNet(c.address, c.destination, c.mask), c.in) << c.address;
}

}  // namespace
}  // namespace voxa
