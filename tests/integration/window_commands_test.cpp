// Window-level commands: which addresses reach the desktop's opener (a
// recording `xdg-open` placed first on PATH), and the UTC time text.
#include "app/window_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/utc_time.hpp"
#include "support/file_text.hpp"
#include "support/recording_opener.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

constexpr std::string_view kNurHttps = "Die Adresse muss mit https:// beginnen.";

using test::opened_with;
using test::PathPrefix;
using test::RecordingOpener;

TEST(WindowCommands, BrowserAddressAcceptsHttpsAndLocalHttpOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::string answer;  // normalised address or error text
  };
  const Case cases[] = {
      {"  https://example.com/pfad?x=1  ", true, "https://example.com/pfad?x=1"},
      {"\thttps://Example.COM\n", true, "https://example.com/"},
      {"HTTPS://example.com/a b", true, "https://example.com/a%20b"},
      {"http://127.0.0.1:8080/panel", true, "http://127.0.0.1:8080/panel"},
      {"http://localhost:3000", true, "http://localhost:3000/"},
      {"http://LOCALHOST/", true, "http://localhost/"},
      {"http://[::1]:9000/x", true, "http://[::1]:9000/x"},
      {"http://example.com/", false, std::string(kNurHttps)},
      {"http://127.0.0.1.example.com/", false, std::string(kNurHttps)},
      {"http://localhost@example.com/", false, std::string(kNurHttps)},
      {"ftp://example.com/datei", false, std::string(kNurHttps)},
      {"file:///etc/passwd", false, std::string(kNurHttps)},
      {"javascript:alert(1)", false, std::string(kNurHttps)},
      {"mailto:jemand@example.com", false, std::string(kNurHttps)},
      {"", false, "Ungültige Adresse"},
      {"   ", false, "Ungültige Adresse"},
      {"example.com", false, "Ungültige Adresse"},
      {"https://", false, "Ungültige Adresse"},
      {"https://exa mple.com/", false, "Ungültige Adresse"},
  };
  for (const auto& c : cases) {
    auto got = browser_address(c.text);
    // Checked apart from the text, because an address and an error are both strings and the text
    // alone would not say which of the two came back.
    ASSERT_EQ(got.has_value(), c.ok) << '"' << c.text << "\" " << (got ? *got : got.error());
    EXPECT_EQ(got ? *got : got.error(), c.answer) << c.text;
  }
}

TEST(WindowCommands, OnlyAllowedAddressesReachTheOpener) {
  RecordingOpener opener;
  PathPrefix path(opener.bin());

  // Refused before anything starts.
  for (const char* ziel : {"Vultr", "vultr ", "", "https://example.com", "boerse_", "anthropic_Schluessel"}) {
    // Keys must match exactly. Unlike addresses they are neither trimmed nor freed from case
    // differences, so "vultr " and "Vultr" are both unknown.
    auto result = einrichtung_link(ziel);
    ASSERT_FALSE(result) << ziel;
    EXPECT_EQ(result.error(), "Unbekannte Seite");
  }
  // `expected` starts empty after these calls, so an opener started by one of them would appear as
  // an extra line in the comparisons below.
  for (const char* address : {"http://example.com/", "ftp://example.com/", ""}) EXPECT_FALSE(open_url(address));

  // Every allow-list key opens its fixed https page, as one argument.
  const std::pair<const char*, const char*> pages[] = {
      {"vultr", "https://www.vultr.com/"},
      {"digitalocean", "https://www.digitalocean.com/"},
      {"anthropic", "https://console.anthropic.com/"},
      {"anthropic_guthaben", "https://console.anthropic.com/settings/billing"},
      {"anthropic_schluessel", "https://console.anthropic.com/settings/keys"},
      {"botfather", "https://t.me/BotFather"},
      {"userinfobot", "https://t.me/userinfobot"},
      {"boerse_binance", "https://www.binance.com/"},
      {"boerse_bybit", "https://www.bybit.com/"},
      {"boerse_okx", "https://www.okx.com/"},
      {"boerse_bitget", "https://www.bitget.com/"},
      {"boerse_mexc", "https://www.mexc.com/"},
      {"boerse_kucoin", "https://www.kucoin.com/"},
      {"boerse_gate", "https://www.gate.io/"},
      {"boerse_bingx", "https://bingx.com/"},
      {"boerse_cryptocom", "https://crypto.com/exchange"},
  };
  // Grows with each page, and the whole record is compared each time, so a page opened twice or
  // out of order fails at the key that caused it.
  std::vector<std::string> expected;
  for (const auto& [key, page] : pages) {
    SCOPED_TRACE(key);
    const auto address = einrichtung_address(key);
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, page);
    EXPECT_TRUE(address->starts_with("https://"));
    ASSERT_TRUE(einrichtung_link(key));
    // Started one at a time so the record keeps their order.
    expected.push_back(opened_with(*address));
    EXPECT_EQ(opener.wait_for_lines(expected.size()), expected);
  }
  EXPECT_EQ(*einrichtung_address("botfather"), "https://t.me/BotFather");

  // The blank in the query becomes "+", while the table above shows one in the path becoming
  // "%20". The outer blanks are trimmed before the address is handed on.
  ASSERT_TRUE(open_url("  http://127.0.0.1:8443/panel?x=1 2  "));
  expected.push_back(opened_with("http://127.0.0.1:8443/panel?x=1+2"));
  EXPECT_EQ(opener.wait_for_lines(expected.size()), expected);
}

TEST(WindowCommands, EinrichtungLinkThroughTheDispatcher) {
  RecordingOpener opener;
  PathPrefix path(opener.bin());
  TempDir dir;
  // Declared before the app, as is the directory, so both are destroyed after it and remain valid
  // while the app shuts down.
  Runtime runtime(2);
  Options options;
  options.data_dir = dir.path();
  App app(std::move(options), runtime);

  // Filled by the responder through a reference. The size is checked right after the two calls
  // without waiting, so the handler has to answer before invoke_handler returns.
  std::vector<std::pair<bool, std::string>> answers;
  auto call = [&](const char* ziel) {
    Invocation invocation{"einrichtung_link", {{"ziel", ziel}}, Responder([&](bool ok, std::string text) {
                            answers.emplace_back(ok, std::move(text));
                          })};
    EXPECT_TRUE(invoke_handler(app, invocation));
  };
  call("Vultr");
  call("userinfobot");
  ASSERT_EQ(answers.size(), 2u);
  // The responder receives JSON text, hence the quotes inside the string; a success without a
  // value arrives as null.
  EXPECT_EQ(answers[0], std::make_pair(false, std::string(R"("Unbekannte Seite")")));
  EXPECT_EQ(answers[1], std::make_pair(true, std::string("null")));
  EXPECT_EQ(opener.wait_for_lines(1), std::vector<std::string>{opened_with("https://t.me/userinfobot")});
}

TEST(WindowCommands, MissingOpenerIsReportedWithTheSystemText) {
  TempDir empty;
  // PATH consists of the empty directory alone. If the rest were kept, an xdg-open installed on
  // the machine would be found and started.
  PathPrefix path(empty.path(), /*keep_rest=*/false);
  auto result = open_url("https://example.com/");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Browser ließ sich nicht öffnen: No such file or directory");
}

TEST(WindowCommands, IsoUtcText) {
  using namespace std::chrono;
  // Fractions of a second are cut off, not rounded: 9.999 seconds stay 09. Instants before 1970
  // give the epoch itself, even half a second before it. 2024 has a 29 February and 2100 has none,
  // so 24 hours after the start of 28 February 2100 is 1 March.
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {sys_days{2026y / March / 5} + 7h + 8min + 9s, "2026-03-05T07:08:09Z"},
      {sys_days{2026y / March / 5} + 7h + 8min + 9s + 999ms, "2026-03-05T07:08:09Z"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
      {sys_days{1970y / January / 1}, "1970-01-01T00:00:00Z"},
      {sys_days{1969y / December / 31} + 23h, "1970-01-01T00:00:00Z"},
      {system_clock::time_point{} - 500ms, "1970-01-01T00:00:00Z"},
      {sys_days{1900y / January / 2}, "1970-01-01T00:00:00Z"},
      {sys_days{2100y / February / 28} + 24h, "2100-03-01T00:00:00Z"},
  };
  for (const auto& [instant, text] : cases) EXPECT_EQ(iso_utc(instant), text);

  // The text has a fixed width and runs from year to second, so comparing strings compares times.
  // All three calls usually fall within one second, which is why equality is allowed.
  const auto before = iso_utc(system_clock::now());
  const auto now = now_iso_utc();
  const auto after = iso_utc(system_clock::now());
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  // Ten characters for the date, the T, eight for the time and the Z.
  EXPECT_EQ(now.size(), 20u);
}

}  // namespace
}  // namespace korvex
