// The new bot's settings: coin spelling, the ten content checks in their
// order, the language of the bot's texts and the configuration text byte for
// byte, read back by the server's own Python.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "modules/bot_einrichtung/bot_einrichtung.hpp"
#include "modules/bot_einrichtung/bot_vorlage.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "platform/process.hpp"
#include "platform/service_urls.hpp"
#include "support/temp_dir.hpp"

namespace korvex::bot_einrichtung {
namespace {

// These tests follow a new bot's settings from the request to the finished configuration text.
// NeuerBot::read takes the JSON, bot_vorgaben_bauen normalises it, bot_eingaben_pruefen accepts
// the result or returns a German refusal, and bot_vorlage_bauen renders it with the keys from
// bot_zugaenge_bauen. The renderer repeats the check itself, so the refusal cases run through
// both. The baseline built here passes every check, which lets a test change just the fields it is
// about and blame the outcome on them.
BotVorgaben gute_vorgaben() {
  // Designated initialisers must follow the order in which the struct declares its members, so a
  // new field has to go in at its declared place. The two empty optionals mean no cap and no
  // stop-loss, and they are rendered as null.
  return BotVorgaben{.max_usdt = std::nullopt,
                     .sl_pct = std::nullopt,
                     .slug = "btc1",
                     .symbol = "BTC",
                     .signal_symbol = "BTCUSDT",
                     .timeframe = "60",
                     .sprache = "de",
                     .reserve_pct = 10,
                     .leverage = 5,
                     .port = 8100,
                     .cross = false,
                     .dry_run = false,
                     .testnet = false};
}

// Splits at the first colon only: the part before it is lower-cased, the rest upper-cased, and
// blanks around both are dropped. So "Xyz : gold" becomes "xyz:GOLD" and "a:b:c" becomes "a:B:C".
// Without a colon the whole text is upper-cased.
TEST(MuenzeSchreiben, SpellsCoinsAsHyperliquidDoes) {
  // Spelling never refuses. An empty text stays empty and ":gold" becomes ":GOLD", which
  // bot_eingaben_pruefen turns down later.
  const std::pair<const char*, const char*> cases[] = {
      {"btc", "BTC"},         {"  eth ", "ETH"},       {"Xyz : gold", "xyz:GOLD"}, {"xyz:gold", "xyz:GOLD"},
      {"a:b:c", "a:B:C"},     {"", ""},                {":gold", ":GOLD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(muenze_schreiben(in), out) << in;
}

// The request as the run turns it into settings: slug, coin, signal symbol
// and time frame normalised, the rest taken over.
TEST(BotVorgabenBauen, NormalisesTheRequest) {
  // Blanks and mixed case are put in on purpose, and testnet is false here while the call below
  // passes true.
  NeuerBot request{.name = " Alpha ", .slug = "  Btc1 ", .symbol = "xyz:gold", .signal_symbol = " btcusdt ",
                   .timeframe = " 1d ", .leverage = 3, .reserve_pct = 12.5, .max_usdt = 250.0, .sl_pct = 2.5,
                   .account_id = "a1", .cross = true, .dry_run = true, .testnet = false, .eingaben = std::nullopt};
  const auto s = bot_vorgaben_bauen(request, 8123, "de", true);
  EXPECT_EQ(s.slug, "btc1");
  EXPECT_EQ(s.symbol, "xyz:GOLD");
  EXPECT_EQ(s.signal_symbol, "BTCUSDT");
  // The time frame is only trimmed. Its case is kept, so "1d" and "1D" stay different values, and
  // the check accepts both.
  EXPECT_EQ(s.timeframe, "1d");
  EXPECT_EQ(s.port, 8123);
  // The request said false, so this true comes from the last argument of the call and not from the
  // request.
  EXPECT_TRUE(s.testnet);
  EXPECT_TRUE(s.cross);
  EXPECT_EQ(s.max_usdt, 250.0);
  // Ties the two steps together: what normalising produces must also pass the content checks.
  EXPECT_TRUE(bot_eingaben_pruefen(s));
}

// Reading only settles the shape and the types of the members. Ranges and spelling are left to the
// later steps, so odd but well-typed values must come through unchanged.
TEST(NeuerBotRead, ObjectAndArrayForms) {
  using nlohmann::json;
  // Leaves out cross, the cap, the stop-loss and eingaben to show their defaults, and adds an
  // unknown member that must be ignored. The leverage is the largest value that 32 unsigned bits
  // can hold.
  const auto object = json::parse(R"({"name":"A","slug":"a","symbol":"BTC","signalSymbol":"BTCUSDT","timeframe":"60",
      "leverage":4294967295,"reservePct":10,"accountId":"","dryRun":true,"testnet":false,"unbekannt":1})");
  auto bot = NeuerBot::read(object);
  ASSERT_TRUE(bot) << bot.error();
  EXPECT_FALSE(bot->cross);
  // Far outside 1–20 and still read without an error, because that range belongs to
  // bot_eingaben_pruefen.
  EXPECT_EQ(bot->leverage, 4294967295u);
  // The JSON holds the integer 10, which is accepted for a floating-point member.
  EXPECT_EQ(bot->reserve_pct, 10.0);
  EXPECT_EQ(bot->max_usdt, std::nullopt);
  EXPECT_EQ(bot->eingaben, std::nullopt);

  // An empty list and null are different answers: the list gives a present but empty vector, while
  // null counts as absent, just like a missing member.
  auto with_empty = object;
  with_empty["eingaben"] = json::array();
  bot = NeuerBot::read(with_empty);
  ASSERT_TRUE(bot && bot->eingaben);
  EXPECT_TRUE(bot->eingaben->empty());
  with_empty["eingaben"] = nullptr;
  EXPECT_EQ(NeuerBot::read(with_empty)->eingaben, std::nullopt);

  // In the array form the position alone names the member: after the five texts come leverage 3,
  // reserve 12.5, cap 250, stop-loss null, the account, then cross, dry_run, testnet and eingaben.
  // Changing the order of the members would silently shift the meaning of such arrays.
  const auto array = json::parse(R"(["A","a","btc","BTCUSDT","60",3,12.5,250,null,"main",true,false,true,[1,2.5]])");
  bot = NeuerBot::read(array);
  ASSERT_TRUE(bot) << bot.error();
  // Still lower case, since the coin is spelled properly only in bot_vorgaben_bauen.
  EXPECT_EQ(bot->symbol, "btc");
  EXPECT_EQ(bot->max_usdt, 250.0);
  EXPECT_EQ(bot->sl_pct, std::nullopt);
  EXPECT_EQ(bot->account_id, "main");
  EXPECT_TRUE(bot->cross);
  EXPECT_FALSE(bot->dry_run);
  EXPECT_TRUE(bot->testnet);
  EXPECT_EQ(bot->eingaben, (std::vector<double>{1, 2.5}));

  // The first failing member in declared order wins.
  auto both = object;
  both.erase("slug");
  // A negative number does not fit the unsigned leverage, so the object now has two faults, and
  // slug is declared before leverage.
  both["leverage"] = -1;
  EXPECT_EQ(NeuerBot::read(both).error(), "missing field `slug`");
  EXPECT_EQ(NeuerBot::read(json(true)).error(), "invalid type: boolean `true`, expected struct NeuerBot");
}

// Each row changes the good baseline and names the exact refusal, or none. Limits are tested from
// both sides: 24 and 25 characters for the slug, 8 and 9 for the part of the coin before the
// colon, 20 and 21 for the leverage, 1023 and 1024 for the port.
TEST(BotEingabenPruefen, EdgeCasesInTheirOrder) {
  struct Case {
    const char* what;
    // std::function gives the differently typed lambdas of the table one common type. Each
    // receives a fresh baseline to alter.
    std::function<void(BotVorgaben&)> change;
    const char* refusal;  // nullptr: passes
  };
  // The limits differ in kind: a reserve of 0 or 90 passes, while a stop-loss of 0 or 100 is
  // refused. The reserve is shown with one decimal, so 90.01 reads as "90.0" in its refusal,
  // whereas the stop-loss keeps all its digits, as in -0.00001. The longest coin row has 4 + 21 =
  // 25 bytes. Rows that call kennung_aus or muenze_schreiben check the normalised value, the
  // others set the field directly.
  const Case cases[] = {
      {"slug Btc1 with blanks, normalised", [](auto& s) { s.slug = kennung_aus(" Btc1 "); }, nullptr},
      {"slug btc-1", [](auto& s) { s.slug = "btc-1"; },
       "Die Kennung „btc-1“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
      {"slug empty", [](auto& s) { s.slug = ""; },
       "Die Kennung „“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
      {"slug 24", [](auto& s) { s.slug = std::string(24, 'a'); }, nullptr},
      {"slug 25", [](auto& s) { s.slug = std::string(25, 'a'); },
       "Die Kennung „aaaaaaaaaaaaaaaaaaaaaaaaa“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
      {"slug with umlaut", [](auto& s) { s.slug = "bär"; },
       "Die Kennung „bär“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
      {"slug panel", [](auto& s) { s.slug = "panel"; }, "Die Kennung „panel“ ist schon vergeben."},
      {"slug Status", [](auto& s) { s.slug = kennung_aus("Status"); }, "Die Kennung „status“ ist schon vergeben."},
      {"slug webhook", [](auto& s) { s.slug = "webhook"; }, "Die Kennung „webhook“ ist schon vergeben."},
      {"coin xyz:gold", [](auto& s) { s.symbol = muenze_schreiben("xyz:gold"); }, nullptr},
      {"coin empty dex", [](auto& s) { s.symbol = ":GOLD"; },
       "„:GOLD“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"coin dex of 9", [](auto& s) { s.symbol = "abcdefghi:GOLD"; },
       "„abcdefghi:GOLD“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"coin dex of 8", [](auto& s) { s.symbol = "abcdefgh:GOLD"; }, nullptr},
      {"coin empty after colon", [](auto& s) { s.symbol = "xyz:"; },
       "„xyz:“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"coin second colon", [](auto& s) { s.symbol = "xyz:GO:LD"; },
       "„xyz:GO:LD“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"coin BTC-PERP", [](auto& s) { s.symbol = "BTC-PERP"; },
       "„BTC-PERP“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"coin of 25 bytes", [](auto& s) { s.symbol = "xyz:" + std::string(21, 'A'); },
       "„xyz:AAAAAAAAAAAAAAAAAAAAA“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"signal ES1!", [](auto& s) { s.signal_symbol = "ES1!"; }, nullptr},
      {"signal BTC.P", [](auto& s) { s.signal_symbol = "BTC.P"; }, nullptr},
      {"signal btcusdt upper-cased", [](auto& s) { s.signal_symbol = "BTCUSDT"; }, nullptr},
      {"signal BTC/USDT", [](auto& s) { s.signal_symbol = "BTC/USDT"; },
       "„BTC/USDT“ ist kein Symbol, wie Korvex·Signal es schickt (z. B. BTCUSDT)."},
      {"signal empty", [](auto& s) { s.signal_symbol = ""; },
       "„“ ist kein Symbol, wie Korvex·Signal es schickt (z. B. BTCUSDT)."},
      {"timeframe 240", [](auto& s) { s.timeframe = "240"; }, nullptr},
      {"timeframe 1D", [](auto& s) { s.timeframe = "1D"; }, nullptr},
      {"timeframe 1d", [](auto& s) { s.timeframe = "1d"; }, nullptr},
      {"timeframe of 7", [](auto& s) { s.timeframe = "1234567"; },
       "„1234567“ ist kein Zeitrahmen, wie Korvex·Signal ihn schickt (z. B. 60)."},
      {"timeframe empty", [](auto& s) { s.timeframe = ""; },
       "„“ ist kein Zeitrahmen, wie Korvex·Signal ihn schickt (z. B. 60)."},
      {"timeframe with blank", [](auto& s) { s.timeframe = "1 D"; },
       "„1 D“ ist kein Zeitrahmen, wie Korvex·Signal ihn schickt (z. B. 60)."},
      {"leverage 0", [](auto& s) { s.leverage = 0; }, "Hebel 0 liegt außerhalb von 1–20."},
      {"leverage 21", [](auto& s) { s.leverage = 21; }, "Hebel 21 liegt außerhalb von 1–20."},
      {"leverage 1", [](auto& s) { s.leverage = 1; }, nullptr},
      {"leverage 20", [](auto& s) { s.leverage = 20; }, nullptr},
      {"reserve 0", [](auto& s) { s.reserve_pct = 0; }, nullptr},
      {"reserve 90", [](auto& s) { s.reserve_pct = 90; }, nullptr},
      {"reserve 90.01", [](auto& s) { s.reserve_pct = 90.01; }, "Reserve 90.0 % liegt außerhalb von 0–90 %."},
      {"reserve -0.5", [](auto& s) { s.reserve_pct = -0.5; }, "Reserve -0.5 % liegt außerhalb von 0–90 %."},
      {"reserve not a number", [](auto& s) { s.reserve_pct = std::numeric_limits<double>::quiet_NaN(); },
       "Reserve NaN % liegt außerhalb von 0–90 %."},
      {"cap 0", [](auto& s) { s.max_usdt = 0.0; },
       "Max Position muss größer als null sein — oder leer für keine Obergrenze."},
      {"cap negative", [](auto& s) { s.max_usdt = -5.0; },
       "Max Position muss größer als null sein — oder leer für keine Obergrenze."},
      {"cap infinite", [](auto& s) { s.max_usdt = std::numeric_limits<double>::infinity(); },
       "Max Position muss größer als null sein — oder leer für keine Obergrenze."},
      {"cap 250", [](auto& s) { s.max_usdt = 250.0; }, nullptr},
      {"stop-loss 0", [](auto& s) { s.sl_pct = 0.0; }, "Stop-Loss 0 % liegt außerhalb von 0–100 %."},
      {"stop-loss 100", [](auto& s) { s.sl_pct = 100.0; }, "Stop-Loss 100 % liegt außerhalb von 0–100 %."},
      {"stop-loss tiny negative", [](auto& s) { s.sl_pct = -0.00001; },
       "Stop-Loss -0.00001 % liegt außerhalb von 0–100 %."},
      {"stop-loss 100.5", [](auto& s) { s.sl_pct = 100.5; }, "Stop-Loss 100.5 % liegt außerhalb von 0–100 %."},
      {"stop-loss 99.9", [](auto& s) { s.sl_pct = 99.9; }, nullptr},
      {"port 1023", [](auto& s) { s.port = 1023; }, "Port 1023 ist zu klein."},
      {"port 1024", [](auto& s) { s.port = 1024; }, nullptr},
      {"bad slug and bad leverage: the slug wins",
       [](auto& s) {
         // Both fields are wrong, but only one text comes back, because checking stops at the
         // first failure and the slug is looked at before the leverage.
         s.slug = "a b";
         s.leverage = 50;
       },
       "Die Kennung „a b“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
      {"bad cap and bad port: the cap wins",
       [](auto& s) {
         // The cap is checked before the port, so port 80 is not mentioned.
         s.max_usdt = 0.0;
         s.port = 80;
       },
       "Max Position muss größer als null sein — oder leer für keine Obergrenze."},
  };
  for (const auto& c : cases) {
    // Adds the row's description to any failure below, since all rows share the same lines.
    SCOPED_TRACE(c.what);
    // A new copy for every row, so that no change carries over into the next one.
    auto s = gute_vorgaben();
    c.change(s);
    auto checked = bot_eingaben_pruefen(s);
    if (c.refusal) {
      // Must stop the test here, because reading error() from a result that holds a value is
      // undefined behaviour.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.refusal);
      // The renderer refuses with the same text and builds nothing.
      auto built = bot_vorlage_bauen(s, BotZugaenge{});
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error(), c.refusal);
    } else {
      // The message is evaluated only if the expectation fails, so error() is not touched on a
      // successful result.
      EXPECT_TRUE(checked) << checked.error();
    }
  }
}

// Writes the fewest digits that read back as the same double, and always in plain notation: 1e-5
// becomes "0.00001" and 1.5e21 is written out in full. Neighbouring doubles stay apart, so
// 0.30000000000000004 keeps all its digits. Whole numbers get no ".0", unlike in the rendered
// configuration.
TEST(KuerzesteZahl, ShortestRoundTripWithoutExponent) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"}, {100.0, "100"}, {99.9, "99.9"}, {0.1, "0.1"}, {1e-5, "0.00001"}, {1.5e21, "1500000000000000000000"},
      {-2.25, "-2.25"}, {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(kuerzeste_zahl(value), text) << text;
}

// Trims, lower-cases and keeps the two leading letters, so "DE-de" gives "de" and "tr_TR" gives
// "tr". Anything too short, not plain ASCII at the start or not among the supported languages
// falls back to "en"; "nl" shows that two valid letters alone are not enough.
TEST(SpracheNormalisieren, TwoLettersOrEnglish) {
  const std::pair<const char*, const char*> cases[] = {
      {"de", "de"}, {"DE-de", "de"}, {"pt-BR", "pt"}, {"", "en"},     {"nl", "en"},
      {"ärger", "en"}, {" ZH ", "zh"}, {"t", "en"},   {"tr_TR", "tr"}, {"ÄR", "en"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sprache_normalisieren(in), out) << in;
}

// Adds the quotes but escapes nothing, so it suits only texts without quotes, backslashes or
// control characters, such as the two service addresses.
std::string json_text(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The two accounts of the file's edge list and the text the server reads.
TEST(BotVorlageBauen, GoldenFilesAndPythonReadsThemInOrder) {
  const auto adressen = zirpel_adressen();
  // The order matters as well as the values, because the list is written to the file in this
  // order.
  EXPECT_EQ(adressen[0], platform::service_urls().url(platform::Service::signal_a));
  EXPECT_EQ(adressen[1], platform::service_urls().url(platform::Service::signal_b));

  // A Hyperliquid account: cap 250, stop-loss 2.5, cross, an end date of
  // blanks, non-ASCII and a quote in the Telegram chat id.
  KontoPruefung hl{.konto_name = "Haupt", .private_key = " 0x" + std::string(64, 'a') + " ",
                   .master_address = "0x" + std::string(40, 'b'), .account_address = "0x" + std::string(40, 'c')};
  auto s = gute_vorgaben();
  s.max_usdt = 250.0;
  s.sl_pct = 2.5;
  s.cross = true;
  s.reserve_pct = 15;
  // Left unnormalised to show that the renderer reduces it to "de" itself.
  s.sprache = "DE-de";
  s.symbol = "xyz:GOLD";
  // Password, token and private key come with blanks around them and appear trimmed in the text
  // below. An end date of blanks only counts as none and is rendered as null.
  const auto access = bot_zugaenge_bauen(hl, "  steuer-passwort-12 ", " 123:tok ", "Grüße \"x\"", "   ");
  auto text = bot_vorlage_bauen(s, access);
  ASSERT_TRUE(text) << text.error();
  // Pins the key order, the two-space indent, whole amounts with ".0" and the missing line break
  // after the last brace. Non-ASCII letters stay as UTF-8 and only the quotes are escaped. A new
  // key in the renderer has to be added to both expected texts and to the key list at the end of
  // this test.
  const std::string hyperliquid_golden =
      "{\n"
      "  \"slug\": \"btc1\",\n"
      "  \"symbol\": \"xyz:GOLD\",\n"
      "  \"signal_symbol\": \"BTCUSDT\",\n"
      "  \"expected_timeframe\": \"60\",\n"
      "  \"leverage\": 5,\n"
      "  \"reserve_pct\": 15.0,\n"
      "  \"max_usdt\": 250.0,\n"
      "  \"sl_pct\": 2.5,\n"
      "  \"margin_mode\": \"cross\",\n"
      "  \"dry_run\": false,\n"
      "  \"testnet\": false,\n"
      "  \"sprache\": \"de\",\n"
      "  \"webhook_secret\": \"\",\n"
      "  \"control_secret\": \"steuer-passwort-12\",\n"
      "  \"private_key\": \"0x" + std::string(64, 'a') + "\",\n"
      "  \"master_address\": \"0x" + std::string(40, 'b') + "\",\n"
      "  \"account_address\": \"0x" + std::string(40, 'c') + "\",\n"
      "  \"boerse\": \"hyperliquid\",\n"
      "  \"api_key\": \"\",\n"
      "  \"api_secret\": \"\",\n"
      "  \"api_passphrase\": \"\",\n"
      "  \"zirpel_adressen\": [\n"
      "    " + json_text(adressen[0]) + ",\n"
      "    " + json_text(adressen[1]) + "\n"
      "  ],\n"
      "  \"telegram_token\": \"123:tok\",\n"
      "  \"telegram_chat_id\": \"Grüße \\\"x\\\"\",\n"
      "  \"api_gueltig_bis\": null\n"
      "}";
  EXPECT_EQ(*text, hyperliquid_golden);

  // An account on another exchange: its id and API values, no Hyperliquid
  // keys, isolated, no cap, no stop-loss, no end date.
  KontoPruefung bitget{.konto_name = "Bitget", .andere_boerse = true, .boerse = "bitget", .ohne_schluessel = true,
                       .api_key = " key ", .api_secret = "sec\tret", .api_passphrase = "pass"};
  auto t = gute_vorgaben();
  t.dry_run = true;
  t.testnet = true;
  // No language at all must lead to "en" in the file.
  t.sprache = "";
  // The account has no Hyperliquid keys, and its API key is padded with blanks to show trimming.
  // The tab inside the secret is part of the value, so it is kept and escaped.
  const auto other = bot_zugaenge_bauen(bitget, "steuer-passwort-12", "", "", "");
  auto other_text = bot_vorlage_bauen(t, other);
  ASSERT_TRUE(other_text) << other_text.error();
  // The set of keys is the same for every account: values that do not apply are empty strings, and
  // an unset cap or stop-loss is null. No key is left out, so the reader can rely on each being
  // there.
  const std::string other_golden =
      "{\n"
      "  \"slug\": \"btc1\",\n"
      "  \"symbol\": \"BTC\",\n"
      "  \"signal_symbol\": \"BTCUSDT\",\n"
      "  \"expected_timeframe\": \"60\",\n"
      "  \"leverage\": 5,\n"
      "  \"reserve_pct\": 10.0,\n"
      "  \"max_usdt\": null,\n"
      "  \"sl_pct\": null,\n"
      "  \"margin_mode\": \"isolated\",\n"
      "  \"dry_run\": true,\n"
      "  \"testnet\": true,\n"
      "  \"sprache\": \"en\",\n"
      "  \"webhook_secret\": \"\",\n"
      "  \"control_secret\": \"steuer-passwort-12\",\n"
      "  \"private_key\": \"\",\n"
      "  \"master_address\": \"\",\n"
      "  \"account_address\": \"\",\n"
      "  \"boerse\": \"bitget\",\n"
      "  \"api_key\": \"key\",\n"
      "  \"api_secret\": \"sec\\tret\",\n"
      "  \"api_passphrase\": \"pass\",\n"
      "  \"zirpel_adressen\": [\n"
      "    " + json_text(adressen[0]) + ",\n"
      "    " + json_text(adressen[1]) + "\n"
      "  ],\n"
      "  \"telegram_token\": \"\",\n"
      "  \"telegram_chat_id\": \"\",\n"
      "  \"api_gueltig_bis\": null\n"
      "}";
  EXPECT_EQ(*other_text, other_golden);

  // A stored end date is kept (trimmed).
  auto dated = bot_vorlage_bauen(s, bot_zugaenge_bauen(hl, "steuer-passwort-12", "", "", " 2027-01-31 "));
  ASSERT_TRUE(dated);
  // Checking the ending is enough here, since this key is the last one and the rest is compared in
  // full above.
  EXPECT_TRUE(dated->ends_with("  \"api_gueltig_bis\": \"2027-01-31\"\n}"));

  // Debian's interpreter reads both files: keys in order, numbers as floats.
  test::TempDir dir;
  const auto file = dir / "config.json";
  {
    // The inner block closes the stream, and so flushes it, before Python opens the file. Binary
    // mode keeps the bytes as rendered.
    std::ofstream out(file, std::ios::binary);
    // The rendered text ends with the brace, so the final line break is added here.
    out << *text << "\n";
  }
  // The hook turns each object into a list of pairs, which shows the keys in file order. A plain
  // dict is built from it only afterwards, to look up single values.
  const char* script =
      "import json,sys\n"
      "pairs = json.load(open(sys.argv[1], encoding='utf-8'), object_pairs_hook=list)\n"
      "print(','.join(k for k, _ in pairs))\n"
      "d = dict(pairs)\n"
      "print(type(d['max_usdt']).__name__, d['max_usdt'], d['api_gueltig_bis'], d['telegram_chat_id'])\n";
  // With -c, the argument after the script arrives as sys.argv[1], which is the path of the file.
  auto read = platform::run_process({.argv = {"/usr/bin/python3", "-c", script, file.string()}});
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->exit_code, 0) << read->stderr_text;
  // "float" depends on the ".0" in the file, as Python would read a bare 250 as int. None comes
  // from the null, and the chat id has its escaped quotes back.
  EXPECT_EQ(read->stdout_text,
            "slug,symbol,signal_symbol,expected_timeframe,leverage,reserve_pct,max_usdt,sl_pct,margin_mode,dry_run,"
            "testnet,sprache,webhook_secret,control_secret,private_key,master_address,account_address,boerse,api_key,"
            "api_secret,api_passphrase,zirpel_adressen,telegram_token,telegram_chat_id,api_gueltig_bis\n"
            "float 250.0 None Grüße \"x\"\n");
}

}  // namespace
}  // namespace korvex::bot_einrichtung
