#include "net/proxy_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>

#include "common/guarded_text.h"
#include "common/log.h"
#include "platform/environment.h"
#include "support/work_dir.h"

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
      {"proxy.corp:8080", "socks", 0, "proxy.corp", 8080},
      {"http=a:80;https=b:443", "http", 1, "a", 80},
      {"http=a:80;https=b:443", "https", 1, "b", 443},
      {"http=a:80;https=b:443", "socks", -2, "", 0},
      // A key containing the name answers: https comes first.
      {"https=b:443;http=a:80", "http", 1, "b", 443},
      {"ftp=f:21;;socks=s:1080", "socks", 1, "s", 1080},
      {"ftp=f:21", "http", -2, "", 0},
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
      {"proxy.corp:", "http", -1, "", 0},
      {"proxy:0", "http", -1, "", 0},
      {"proxy:65536", "http", -1, "", 0},
      {"http=a", "http", -1, "", 0},
      {"http=:80", "http", -1, "", 0},
      {"ftp=f:21;http=a:", "http", -1, "", 0},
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

TEST(ProxySettingFromEnvironment, PrecedenceAndForms) {
  using Env = ProxyEnvironment;
  const std::optional<std::string> none;
  struct Case {
    Env env;
    std::optional<std::string> setting;
  } cases[] = {
      {Env{}, none},
      {Env{"http://user:p@ss@proxy.corp:3128/path", none, none}, "http=proxy.corp:3128"},
      {Env{"proxy.corp", none, none}, "http=proxy.corp:1080"},
      {Env{none, none, "http://all:8080"}, "http=all:8080;https=all:8080"},
      {Env{"http://a:1", "http://b:2", "http://c:3"}, "http=a:1;https=b:2"},
      {Env{"http://a:1", "socks5h://s:9", "http://c:3"}, "http=a:1"},
      {Env{"socks5://s", "http://b:2", none}, "socks=s:1080"},
      {Env{none, "http://b:2", "socks5h://s:9"}, "socks=s:9"},
      {Env{none, "http://b:2", none}, "https=b:2"},
      // What the text cannot say counts as not set.
      {Env{"socks4://x:1", none, "http://c:3"}, "http=c:3;https=c:3"},
      {Env{"https://tls:443", none, none}, none},
      {Env{"http://[::1]:3128", none, none}, none},
      {Env{"http://a:80x", none, none}, none},
      {Env{"http://a;b=c:1", none, none}, none},
      {Env{"http://" + std::string(128, 'h') + ":1", none, none}, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxySettingFromEnvironment(c.env), c.setting)
        << c.env.http_proxy.value_or("-") << " " << c.env.https_proxy.value_or("-") << " "
        << c.env.all_proxy.value_or("-");
  }
  // Two hosts of 127 characters do not fit the 255 the setting may hold.
  const std::string host(127, 'h');
  EXPECT_EQ(ProxySettingFromEnvironment(Env{"http://" + host + ":1", "http://" + host + ":2", none}),
            none);
}

namespace {

class InitProxyVarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      saved_[name] = platform::GetEnvironment(name);
      platform::SetEnvironment(name, std::nullopt);
    }
    WriteText("vane.ini", "[Quovane]\nLogLevel=3\nBrokerIP=broker.example\n");
    QvLog::ReleaseInstance();
    for (char* field : {vars.szProxySetting, vars.szProxyServerName, vars.szHttpProxy,
                        vars.szHttpsProxy, vars.szCreds, vars.szCreds64}) {
      std::strcpy(field, "stale");
    }
    vars.bCredsNeeded = true;
    vars.bSocks = true;
    vars.nHttpsPort = 9;
  }
  void TearDown() override {
    QvLog::ReleaseInstance();
    for (const auto& [name, value] : saved_) platform::SetEnvironment(name, value);
  }

  // The trace log without its stamps.
  static std::string Log() {
    return std::regex_replace(ReadText("QvDebug.log"),
                              std::regex(R"(\d\d:\d\d:\d\d \d\d/\d\d/\d{4} \( *\d+\): )"), "");
  }

  ScopedWorkDir dir;
  QvProxyVars vars{};
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST_F(InitProxyVarsTest, NoProxyLeavesEverythingEmpty) {
  platform::SetEnvironment("HTTP_PROXY", "http://upper:1");  // curl ignores it too
  platform::SetEnvironment("http_proxy", "");
  InitProxyVars(vars);
  EXPECT_FALSE(vars.bProxyEnabled.load());
  EXPECT_FALSE(vars.bSocks.load());
  EXPECT_FALSE(vars.bCredsNeeded.load());
  EXPECT_EQ(ReadGuarded(vars.szBrokerIP), "broker.example");
  for (const char* field : {vars.szProxySetting, vars.szProxyServerName, vars.szHttpProxy,
                            vars.szHttpsProxy, vars.szCreds, vars.szCreds64}) {
    EXPECT_STREQ(field, "");
  }
  EXPECT_EQ(vars.nHttpsPort.load(), 0);
  EXPECT_EQ(Log(), "Internet Explorer proxy not enabled.\n");
}

TEST_F(InitProxyVarsTest, HttpAndHttpsProxies) {
  platform::SetEnvironment("http_proxy", "http://user:secret@proxy.corp:3128/");
  platform::SetEnvironment("HTTPS_PROXY", "http://upper:1");
  platform::SetEnvironment("https_proxy", "secure.corp:8443");
  InitProxyVars(vars);
  EXPECT_TRUE(vars.bProxyEnabled.load());
  EXPECT_FALSE(vars.bSocks.load());
  EXPECT_EQ(ReadGuarded(vars.szProxySetting), "http=proxy.corp:3128;https=secure.corp:8443");
  EXPECT_EQ(ReadGuarded(vars.szHttpProxy), "proxy.corp");
  EXPECT_EQ(vars.nHttpPort.load(), 3128);
  EXPECT_EQ(ReadGuarded(vars.szHttpsProxy), "secure.corp");
  EXPECT_EQ(vars.nHttpsPort.load(), 8443);
  EXPECT_EQ(Log(),
            "=====================================\n"
            "========================Internet Explorer Proxy is enabled!  ProxyServer=: "
            "http=proxy.corp:3128;https=secure.corp:8443\n"
            "=====================================\n"
            "QvDevice::InitProxyVars() performed\n");

  // Upper case counts only where the lower case is unset.
  platform::SetEnvironment("https_proxy", std::nullopt);
  platform::SetEnvironment("http_proxy", std::nullopt);
  platform::SetEnvironment("ALL_PROXY", "http://all:3");
  InitProxyVars(vars);
  EXPECT_EQ(ReadGuarded(vars.szProxySetting), "http=all:3;https=upper:1");
}

TEST_F(InitProxyVarsTest, SocksProxyServesBothProtocols) {
  platform::SetEnvironment("ALL_PROXY", "http://upper:1");
  platform::SetEnvironment("all_proxy", "socks5h://s.corp");
  InitProxyVars(vars);
  EXPECT_TRUE(vars.bProxyEnabled.load());
  EXPECT_TRUE(vars.bSocks.load());
  EXPECT_EQ(ReadGuarded(vars.szHttpProxy), "s.corp");
  EXPECT_EQ(ReadGuarded(vars.szHttpsProxy), "s.corp");
  EXPECT_EQ(vars.nHttpPort.load(), 1080);
  EXPECT_EQ(vars.nHttpsPort.load(), 1080);
}
