#pragma once
// A client of a running korvex-core in browser mode: the port and token from
// the printed address, and requests that carry the session cookie.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "support/korvex_process.hpp"

namespace korvex::test {

struct BrowserSession {
  std::uint16_t port = 0;
  std::string token;

  // Waits for the address; fails the test when none is printed.
  static BrowserSession of(KorvexProcess& process) {
    BrowserSession session;
    auto address = process.wait_for_address();
    EXPECT_TRUE(address) << process.stderr_text();
    if (!address) return session;
    const std::string prefix = "http://127.0.0.1:";
    const auto slash = address->find('/', prefix.size());
    session.port = static_cast<std::uint16_t>(std::stoi(address->substr(prefix.size(), slash - prefix.size())));
    session.token = address->substr(address->find("token=") + 6);
    return session;
  }

  std::string cookie() const { return "korvex_sitzung=" + token; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);
    c.set_write_timeout(60, 0);
    return c;
  }

  httplib::Result post(const std::string& path, const std::string& body) const {
    return client().Post(path, {{"Cookie", cookie()}}, body, "application/json");
  }
};

}  // namespace korvex::test
