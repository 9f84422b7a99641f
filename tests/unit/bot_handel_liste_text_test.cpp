// The trade listing's answer text, byte for byte, on a fixed database: the
// files under tests/fixtures/handel_liste/ hold the answers as the listing
// wrote them when every fill still became a JSON tree. Set
// KORVEX_GOLDEN_SCHREIBEN=1 to write them anew (only after a deliberate change
// of the answer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "support/dispatch_call.hpp"
#include "support/file_text.hpp"
#include "support/test_app.hpp"
#include "support/trade_rows.hpp"

namespace korvex::bot_handel {
namespace {

using test::utc_ms;

const std::filesystem::path kOrdner = std::filesystem::path(KORVEX_SOURCE_DIR) / "tests/fixtures/handel_liste";

struct Fall {
  std::string name;
  nlohmann::json payload;
};

void add_bot(db::Connection& c, const std::string& name, const std::string& konto) {
  auto& q = c.cached("INSERT INTO bot_instances (name, base_url, account_id) VALUES (?1, ?2, ?3)");
  q.bind(1, name);
  q.bind(2, "https://bot-" + konto + ".example");
  q.bind(3, konto);
  q.exec();
}

// Three accounts over two years with texts that need escaping, amounts the
// totals cannot read, fees in other currencies and positions that turn.
void fuellen(db::Connection& c) {
  add_bot(c, "Ölbot \"Nord\"", "k-a");
  add_bot(c, "beta", "k-b");
  add_bot(c, "Zeta", "k-z");
  const std::vector<std::string> texte = {"BTC", "ETH\t", "Δ-Münze", "a\"b\\c", "zeile\nzwei", std::string("x\x01y"),
                                          "€", "\x7f"};
  const std::int64_t start = utc_ms(2025, 1, 1);
  for (int i = 0; i < 240; ++i) {
    const int n = i / 3;
    const bool kauf = n % 2 == 0;
    test::insert_fill(c, {.konto = i % 3 == 0 ? "k-a" : i % 3 == 1 ? "k-b" : "k-ü",
                          .adresse = i % 5 == 0 ? "0xb" : "0xa",
                          .zeit = start + static_cast<std::int64_t>(i) * 3'600'000 * 37,
                          .coin = texte[i % texte.size()],
                          .seite = kauf ? "B" : "A",
                          .menge = i % 11 == 0 ? "0.3" : "0.015",
                          .start = kauf ? "0" : (i % 7 == 0 ? "" : "0.015"),
                          .gebuehr = i % 13 == 0 ? "x" : "0.0123",
                          .waehrung = i % 9 == 0 ? "HYPE" : i % 4 == 0 ? " usdt " : "USDC",
                          .gewinn = kauf ? "0" : std::to_string((n % 7 - 3) * 0.37),
                          .tid = 1000 + i,
                          .oid = i % 2 == 0 ? 9'007'199'254'740'993LL : -i,
                          .richtung = kauf ? "Open Long" : "Close Long",
                          .preis = i % 17 == 0 ? "1e-7" : "64123.5",
                          .hash = "0x" + std::to_string(i) + texte[(i + 3) % texte.size()]});
  }
  for (int i = 0; i < 90; ++i)
    test::insert_funding(c, {.konto = i % 3 == 0 ? "k-a" : i % 3 == 1 ? "k-f" : "k-ü",
                             .zeit = start + static_cast<std::int64_t>(i) * 3'600'000 * 97,
                             .coin = i % 2 ? "BTC" : "Δ",
                             .betrag = i % 10 == 0 ? "0.1" : std::to_string((i % 11 - 5) * 0.0123)});
}

std::string antwort(test::TestApp& t, const nlohmann::json& payload) {
  test::Call call("bot_handel_liste", payload);
  EXPECT_TRUE(dispatch(command_registry(), t.app, call.invocation));
  auto answer = call.wait();
  if (!answer) return "keine Antwort";
  return std::string(answer->ok ? "ok " : "fehler ") + answer->json + "\n";
}

void vergleichen(test::TestApp& t, const std::vector<Fall>& faelle) {
  const bool schreiben = std::getenv("KORVEX_GOLDEN_SCHREIBEN") != nullptr;
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    const std::string text = antwort(t, fall.payload);
    const auto datei = kOrdner / (fall.name + ".txt");
    if (schreiben) {
      std::filesystem::create_directories(kOrdner);
      test::write_file_text(datei, text);
    }
    ASSERT_TRUE(std::filesystem::exists(datei));
    EXPECT_EQ(text, test::read_file_text(datei));
  }
}

class BotHandelListeText : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    fuellen(**db);
  }
  test::TimeZone tz{"<-05>5"};
  test::TestApp t;
};

TEST_F(BotHandelListeText, AnswersKeepTheirBytes) {
  vergleichen(t, {{"alle_jahre", {{"jahr", 0}}},
                  {"neuestes_jahr", nlohmann::json::object()},
                  {"jahr_2025", {{"jahr", 2025}}},
                  {"konto_k-b", {{"jahr", 0}, {"konto", " k-b "}}},
                  {"konto_umlaut", {{"jahr", 2026}, {"konto", "k-ü"}}},
                  {"konto_unbekannt", {{"konto", "unbekannt"}}},
                  {"leeres_jahr", {{"jahr", 2031}}}});
}

// A fill whose text is not UTF-8 rejects the call with the writer's message;
// the same fill outside the filter does not.
TEST_F(BotHandelListeText, BrokenTextInAFillKeepsItsRejection) {
  {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    test::insert_fill(**db, {.konto = "k-b", .zeit = utc_ms(2026, 6, 1), .coin = "ok", .hash = std::string("ab\xff")});
    test::insert_fill(**db, {.konto = "k-b", .zeit = utc_ms(2026, 6, 2), .coin = std::string("\xc3"), .hash = "h"});
  }
  vergleichen(t, {{"kaputt_alle", {{"jahr", 0}}}, {"kaputt_gefiltert", {{"jahr", 0}, {"konto", "k-a"}}}});
}

// Broken text in an account's bot name comes before the fills in the answer.
TEST_F(BotHandelListeText, BrokenNameAndFillRejectWithTheName) {
  {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    add_bot(**db, std::string("n\xfe"), "k-n");
    test::insert_fill(**db, {.konto = "k-n", .zeit = utc_ms(2026, 6, 1), .hash = std::string("\xff")});
  }
  vergleichen(t, {{"kaputt_name", {{"jahr", 0}}}});
}

}  // namespace
}  // namespace korvex::bot_handel
