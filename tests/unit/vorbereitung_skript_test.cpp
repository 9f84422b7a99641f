// The certificate target of the preparation script: which server hosts get
// a Let's Encrypt request and with which certbot options, and that the built
// script carries exactly that (or the one-line step) with no placeholder left.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "modules/server_skripte/vorbereitung_skript.hpp"

namespace korvex::server_skripte {
namespace {

// The host is an expected because the functions under test also take a failed address lookup, not
// just a string.
struct Fall {
  std::expected<std::string, std::string> host;
  std::optional<std::string> art;  // none: the one-line step
};

// Both tests walk this one table, so the chosen target and the finished script are held to the
// same rows. The two long rows mark the length limit: 253 characters still get a request, 254 fall
// back to the one-line step.
std::vector<Fall> faelle() {
  return {
      {std::string("203.0.113.5"), "--preferred-profile shortlived --ip-address 203.0.113.5"},
      {std::string("bots.example.com"), "-d bots.example.com"},
      {std::string("Server-1.Example.org"), "-d Server-1.Example.org"},
      {std::string("203.0.113"), "-d 203.0.113"},  // not dotted-decimal IPv4: a name to certbot
      {std::string(253, 'a'), "-d " + std::string(253, 'a')},
      {std::string(254, 'a'), std::nullopt},
      {std::string("2001:db8::1"), std::nullopt},
      {std::string("[2001:db8::1]"), std::nullopt},
      {std::string("bots example.com"), std::nullopt},
      {std::string("bots_1.example.com"), std::nullopt},
      {std::string("-d.example.com"), std::nullopt},
      {std::string(""), std::nullopt},
      {std::string("bots.example.com;reboot"), std::nullopt},
      {std::unexpected(std::string("Keine Server-Adresse hinterlegt.")), std::nullopt},
  };
}

// The error row has no host to dereference, so it gets a fixed label.
std::string name(const Fall& fall) { return fall.host ? "'" + *fall.host + "'" : "error"; }

TEST(Zertifikatziel, TableOfHosts) {
  for (const auto& fall : faelle()) {
    const auto ziel = zertifikat_ziel(fall.host);
    // A mismatch has to end the test here: the dereferences of fall.art and fall.host below rely
    // on a target existing exactly where the row expects one.
    ASSERT_EQ(ziel.has_value(), fall.art.has_value()) << name(fall);
    if (!ziel) continue;
    // The host comes back as it was given; "Server-1.Example.org" keeps its capitals.
    EXPECT_EQ(ziel->host, *fall.host) << name(fall);
    EXPECT_EQ(ziel->art, *fall.art) << name(fall);
  }
}

TEST(Zertifikatziel, TheScriptCarriesTheTargetOrTheOneLineStep) {
  const std::string einzeiler =
      "korvex_zertifikat() { echo \"SCHRITT Zertifikat: keine Server-Adresse, es bleibt beim eigenen Zertifikat\"; }\n";
  for (const auto& fall : faelle()) {
    const auto skript = vorbereitungsskript_bauen(fall.host);
    // A script is built for each row, the error row included: without a usable host the
    // certificate step shrinks, but the preparation still goes ahead.
    ASSERT_TRUE(skript) << skript.error();
    EXPECT_TRUE(skript->starts_with("set -e\nexport DEBIAN_FRONTEND=noninteractive\nkorvex_zertifikat()")) << name(fall);
    // Only capitals between double underscores count as a placeholder here. A new one with a digit
    // or a single underscore inside would not be noticed by this pattern.
    EXPECT_FALSE(std::regex_search(*skript, std::regex("__[A-Z]+__"))) << name(fall);
    if (fall.art) {
      EXPECT_EQ(skript->find(einzeiler), std::string::npos) << name(fall);
      EXPECT_NE(skript->find(" --webroot -w /var/www/korvex-acme " + *fall.art + " \\\n"), std::string::npos) << name(fall);
      EXPECT_NE(skript->find("    server_name " + *fall.host + ";\n"), std::string::npos) << name(fall);
      EXPECT_NE(skript->find("Let's Encrypt fuer " + *fall.host + "\"\n"), std::string::npos) << name(fall);
    } else {
      EXPECT_NE(skript->find(einzeiler), std::string::npos) << name(fall);
      EXPECT_EQ(skript->find("certbot"), std::string::npos) << name(fall);
    }
  }
}

}  // namespace
}  // namespace korvex::server_skripte
