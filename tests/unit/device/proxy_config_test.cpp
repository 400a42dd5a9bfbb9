// Proxy settings from their texts and from the system, and the credentials
// the user types.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded_text.h"
#include "base/log.h"
#include "device/proxy_credentials.h"
#include "device/proxy_settings.h"
#include "net/header_line.h"
#include "platform/environment.h"
#include "support/net_environment.h"
#include "support/work_dir.h"

namespace {

constexpr char kShortBuffer[] = "QvNetUtil::Encode64 fails, short buffer for creds.";

class ProxyVarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSettings({{"BrokerIP", "broker.example"}});
    for (char* field : {vars.szProxySetting, vars.szProxyServerName, vars.szHttpProxy,
                        vars.szHttpsProxy, vars.szCreds, vars.szCreds64}) {
      std::strcpy(field, "stale");
    }
    vars.bCredsNeeded = true;
    vars.bSocks = true;
    vars.nHttpsPort = 9;
  }
  ScopedWorkDir dir;
  ScopedEnvironment environment{NoProxyEnvironment()};
  QvProxyVars vars{};
};

}  // namespace

TEST(ParseProxySetting, ListSingleAndMalformedForms) {
  const std::string long_host(128, 'h');
  struct Case {
    std::string setting;
    const char* protocol;
    int result;
    std::string host;
    int port;
  } cases[] = {
      {"proxy.corp:8080", "http", 0, "proxy.corp", 8080},
      {"http=a:80;https=b:443", "http", 1, "a", 80},
      {"http=a:80;https=b:443", "socks", -2, "", 0},
      // A key containing the name answers: https comes first.
      {"https=b:443;http=a:80", "http", 1, "b", 443},
      {"ftp=f:21;;socks=s:1080", "socks", 1, "s", 1080},
      // Host names do not answer; entries without '=' are skipped.
      {"http=socks.corp:80", "socks", -2, "", 0},
      {"socks=s:1;http=httpsgate:80;https=b:443", "https", 1, "b", 443},
      {"myhttp:80;ftp=f:21;http=a:80", "http", 1, "a", 80},
      // Digits end the port; what follows is ignored.
      {"http=a:8080/;https=b:1", "http", 1, "a", 8080},
      {"proxy:65535", "http", 0, "proxy", 65535},
      {std::string(127, 'h') + ":1", "http", 0, std::string(127, 'h'), 1},
      // No host, no ':', no port in 1-65535, or a host that does not fit.
      {"proxy.corp", "http", -1, "", 0},
      {"proxy:0", "http", -1, "", 0},
      {"proxy:65536", "http", -1, "", 0},
      {"http=:80", "http", -1, "", 0},
      {long_host + ":80", "http", -1, "", 0},
      {"http=" + long_host + ":80", "http", -1, "", 0},
  };
  for (const Case& c : cases) {
    char host[128] = "before";
    int port = -5;
    EXPECT_EQ(ParseProxySetting(c.setting, c.protocol, host, &port), c.result)
        << c.setting << " / " << c.protocol;
    EXPECT_EQ(host, c.result >= 0 ? c.host : "before") << c.setting;
    EXPECT_EQ(port, c.result >= 0 ? c.port : -5) << c.setting;
  }
  int port = 7;
  char host[128];
  EXPECT_EQ(ParseProxySetting("", "http", host, &port), -1);
  EXPECT_EQ(port, 0);
}

TEST(ProxySettingFromAnswers, FirstUsableAnswerOfEachUrl) {
  using List = std::vector<std::string>;
  const std::optional<std::string> none;
  const std::string long_host(128, 'h');
  struct Case {
    List plain, secure;
    std::optional<std::string> setting;
  } cases[] = {
      {{}, {}, none},
      {{"direct://"}, {"direct://", "http://b:2"}, none},
      {{"http://user:p@ss@proxy.corp:3128/path"}, {}, "http=proxy.corp:3128"},
      {{"http://a:1"}, {"http://b:2", "direct://"}, "http=a:1;https=b:2"},
      {{"http://a:1"}, {"socks5h://s:9"}, "http=a:1"},
      {{"socks5://s"}, {"http://b:2"}, "socks=s:1080"},
      {{"direct://"}, {"socks://s:9"}, "socks=s:9"},
      // Kinds the device cannot speak are passed over.
      {{"socks4://x:1", "http://c:3"}, {"https://tls:443", "HTTP://d:4"}, "http=c:3;https=d:4"},
      {{"http://[::1]:3128"}, {}, none},
      {{"http://a:80x"}, {}, none},
      {{"http://a;b=c:1"}, {}, none},
      {{"proxy.corp:8080"}, {}, none},
      {{"http://" + long_host + ":1"}, {}, none},
      // Two hosts of 127 characters do not fit the 255 the setting may hold.
      {{"http://" + long_host.substr(1) + ":1"}, {"http://" + long_host.substr(1) + ":2"}, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxySettingFromAnswers(c.plain, c.secure), c.setting)
        << (c.plain.empty() ? "-" : c.plain[0]) << " " << (c.secure.empty() ? "-" : c.secure[0]);
  }
}

// A PAC file's URL is shown without its password, control characters or
// more than 200 characters.
TEST(ProxyOriginText, NamesTheSourceAndAPacFileWithoutItsPassword) {
  using platform::ProxyOrigin;
  const std::string long_url = "http://pac/" + std::string(300, 'p');
  struct Case {
    ProxyOrigin origin;
    std::string pac_url;
    std::string text;
  } cases[] = {
      {ProxyOrigin::kNone, "", "none"},
      {ProxyOrigin::kEnvironment, "", "environment"},
      {ProxyOrigin::kGnomeSettings, "", "GNOME settings"},
      {ProxyOrigin::kKdeSettings, "", "KDE settings"},
      {ProxyOrigin::kInternetSettings, "", "Internet Settings"},
      {ProxyOrigin::kPacFile, "", "PAC file (WPAD)"},
      {ProxyOrigin::kPacFile, "file:///etc/proxy.pac", "PAC file (file:///etc/proxy.pac)"},
      {ProxyOrigin::kPacFile, "http://u:s3cret@pac.corp/a@b.pac",
       "PAC file (http://pac.corp/a@b.pac)"},
      {ProxyOrigin::kPacFile, "http://pac/\x1b[2J\n", "PAC file (http://pac/?[2J?)"},
      {ProxyOrigin::kPacFile, long_url, "PAC file (" + long_url.substr(0, 200) + ")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxyOriginText(c.origin, c.pac_url), c.text) << c.pac_url;
  }
}

TEST_F(ProxyVarsTest, NoProxyClearsEveryStaleField) {
  platform::SetEnvironment("http_proxy", "");
  EXPECT_EQ(InitProxyVars(vars), "none");
  EXPECT_FALSE(vars.bProxyEnabled.load() || vars.bSocks.load() || vars.bCredsNeeded.load());
  EXPECT_EQ(ReadGuarded(vars.szBrokerIP), "broker.example");
  for (const char* field : {vars.szProxySetting, vars.szProxyServerName, vars.szHttpProxy,
                            vars.szHttpsProxy, vars.szCreds, vars.szCreds64}) {
    EXPECT_STREQ(field, "");
  }
  EXPECT_EQ(vars.nHttpsPort.load(), 0);
  EXPECT_TRUE(Logged("Internet Explorer proxy not enabled."));
}

// The environment as libproxy reads it: https_proxy for the secure URL,
// else http_proxy; no_proxy naming the broker sends both direct.
TEST_F(ProxyVarsTest, TheEnvironmentNamesTheBrokersProxies) {
  platform::SetEnvironment("http_proxy", "http://user:secret@proxy.corp:3128/");
  platform::SetEnvironment("https_proxy", "http://secure.corp:8443");
  EXPECT_EQ(InitProxyVars(vars), "environment");
  EXPECT_TRUE(vars.bProxyEnabled.load());
  EXPECT_FALSE(vars.bSocks.load());
  EXPECT_EQ(ReadGuarded(vars.szHttpProxy), "proxy.corp");
  EXPECT_EQ(vars.nHttpPort.load(), 3128);
  EXPECT_EQ(ReadGuarded(vars.szHttpsProxy), "secure.corp");
  EXPECT_EQ(vars.nHttpsPort.load(), 8443);
  EXPECT_TRUE(
      Logged("========================Internet Explorer Proxy is enabled!  "
             "ProxyServer=: http=proxy.corp:3128;https=secure.corp:8443"));
  EXPECT_FALSE(Contains(ReadText("QvDebug.log"), "secret"));

  platform::SetEnvironment("no_proxy", "localhost,.example");
  EXPECT_EQ(InitProxyVars(vars), "none");
  EXPECT_FALSE(vars.bProxyEnabled.load());

  platform::SetEnvironment("no_proxy", std::nullopt);
  platform::SetEnvironment("https_proxy", std::nullopt);
  platform::SetEnvironment("http_proxy", "socks5://s.corp");
  EXPECT_EQ(InitProxyVars(vars), "environment");
  EXPECT_TRUE(vars.bSocks.load());
  EXPECT_EQ(ReadGuarded(vars.szHttpsProxy), "s.corp");
  EXPECT_EQ(vars.nHttpPort.load(), 1080);
  EXPECT_EQ(vars.nHttpsPort.load(), 1080);
}

TEST(Encode64, InputsLongerThanOnePassRoundTrip) {
  std::vector<unsigned char> input(10001);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<unsigned char>(i * 7 + i / 251);
  std::string out(4 * ((input.size() + 2) / 3) + 1, '\0');
  ASSERT_EQ(Encode64(input.data(), input.size(), out.data(), out.size()), 0);
  std::vector<unsigned char> decoded(out.size());
  EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(out.data()),
                  static_cast<int>(out.size() - 1));
  decoded.resize(input.size());
  EXPECT_EQ(decoded, input);
}

TEST_F(ProxyVarsTest, Encode64FillsTheBufferButNeverPassesIt) {
  const std::string creds(96, 'u');
  char out[128];
  size_t length = 0;
  // 94 to 96 characters need all 128 bytes: encoded, but no room to end it.
  for (size_t n : {93u, 94u, 96u}) {
    std::memset(out, '#', sizeof out);
    ASSERT_EQ(Encode64(creds.data(), n, out, sizeof out, &length), 0) << n;
    EXPECT_EQ(length, n == 93 ? 124u : 128u);
    EXPECT_NE(out[length - 1], '#');
  }
  EXPECT_FALSE(Logged(kShortBuffer));
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Encode64("abcd", 4, out, 7, &length), -2);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(out[0], '#');
  EXPECT_TRUE(Logged(kShortBuffer));
}

TEST_F(ProxyVarsTest, StoresCredentialsWhoseEncodingFitsAndRefusesLonger) {
  SubmitProxyCredentials(vars, "Aladdin:open sesame");
  SubmitProxyCredentials(vars, "");  // nothing typed: the pair stays
  EXPECT_EQ(ReadGuarded(vars.szCreds), "Aladdin:open sesame");
  EXPECT_EQ(ReadGuarded(vars.szCreds64), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // 94 characters encode to 128, with no room left to end the text.
  SubmitProxyCredentials(vars, std::string(94, 'x'));
  EXPECT_STREQ(vars.szCreds, "");
  EXPECT_STREQ(vars.szCreds64, "");
}

TEST(ExtractHeaderLine, FindsNameAndColonAnywhere) {
  const std::string reply =
      "HTTP/1.1 407 x\r\nServer: squid/5.7\r\nX-Via: inner\nVia: 1.1 g\r\n\r\n";
  EXPECT_EQ(ExtractHeaderLine(reply, "Server"), "Server: squid/5.7\r");
  EXPECT_EQ(ExtractHeaderLine(reply, "Via"), "Via: inner");  // inside "X-Via:"
  EXPECT_EQ(ExtractHeaderLine(reply, "server"), std::nullopt);
  EXPECT_EQ(ExtractHeaderLine("Server: last", "Server"), "Server: last");
  EXPECT_EQ(ExtractHeaderLine("Server", "Server"), std::nullopt);
}
