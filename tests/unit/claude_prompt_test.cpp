// The system prompt's pieces, the image addresses of a question, and the coin
// of a market symbol: pure text work, checked by tables.
#include <gtest/gtest.h>

#include "modules/claude_stand/assistent_frage.hpp"
#include "modules/claude_stand/system_prompt.hpp"
#include "modules/claude_stand/uebersicht.hpp"

namespace korvex::claude_stand {
namespace {

TEST(CoinOfSymbol, Table) {
  // Blanks and the part up to the first colon are dropped, so A:B:CUSDT keeps B:C. The case stays
  // as given, and a symbol that is nothing but a quote currency, such as USDT, remains whole. A
  // name with a letter outside ASCII is returned untouched, even its USDT. ETH.P.P loses both
  // endings, but ETHUSD.P.p loses just the last one.
  const std::vector<std::pair<std::string, std::string>> faelle{
      {"BINANCE:BTCUSDT.P", "BTC"}, {" bybit : SOLUSDC ", "SOL"}, {"USDT", "USDT"},     {"USD", "USD"},
      {"XUSD", "X"},                {"ethusdc", "eth"},           {"BTCPERP", "BTC"},   {"ETH.P.P", "ETH"},
      {"eth.p", "eth"},             {"ETHUSD.P.p", "ETHUSD.P"},   {"MÜNZEUSDT", "MÜNZEUSDT"},
      {"A:B:CUSDT", "B:C"},         {"", ""},                     {"HYPE", "HYPE"},
  };
  for (const auto& [symbol, coin] : faelle) EXPECT_EQ(coin_of_symbol(symbol), coin) << symbol;
}

TEST(ChartTeil, Table) {
  const std::string ohne = std::string(kKeinChartKontext);
  // Three outcomes are possible. A missing or blank context gives the fixed sentence. Text that is
  // not valid JSON is passed on unchanged, with its blanks. Valid JSON gives the three lines with
  // defaults for what is missing or of the wrong kind, so even 42, a JSON number, ends there.
  // Indicators are taken only from an array, and only from its objects with a string as name.
  const std::vector<std::pair<std::optional<std::string>, std::string>> faelle{
      {std::nullopt, ohne},
      {"", ohne},
      {" \n\t ", ohne},
      {" BTCUSDT 1h ", " BTCUSDT 1h "},
      {R"({"symbol":"BTCUSDT"} x)", R"({"symbol":"BTCUSDT"} x)"},
      {R"( {"symbol":"BTCUSDT","timeframe":"1h","studies":[{"name":"RSI"},{"name":"EMA"}]} )",
       "- Symbol: BTCUSDT\n- Timeframe: 1h\n- Aktive Indikatoren: RSI, EMA"},
      {R"({"symbol":"BTCUSDT"})", "- Symbol: BTCUSDT\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
      {R"({"symbol":7,"timeframe":"4h"})", "- Symbol: unbekannt\n- Timeframe: 4h\n- Aktive Indikatoren: keine"},
      {R"({"studies":[{"name":"MACD"},{"title":"x"},"RSI",{"name":3}]})",
       "- Symbol: unbekannt\n- Timeframe: unbekannt\n- Aktive Indikatoren: MACD"},
      {R"({"studies":[]})", "- Symbol: unbekannt\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
      {R"({"studies":{"name":"RSI"}})", "- Symbol: unbekannt\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
      {R"("BTCUSDT")", "- Symbol: unbekannt\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
      {"42", "- Symbol: unbekannt\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
      {R"([{"symbol":"BTCUSDT"}])", "- Symbol: unbekannt\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
  };
  for (const auto& [kontext, teil] : faelle) EXPECT_EQ(chart_teil(kontext), teil) << kontext.value_or("<none>");
}

TEST(SystemPrompt, PiecesInTheirOrder) {
  const auto handbuch = std::string(claude_handbuch());
  // The handbook must end with exactly one line feed, since the prompt adds two more before the
  // next heading and the gap checked at the end counts on three.
  ASSERT_FALSE(handbuch.empty());
  ASSERT_TRUE(handbuch.starts_with("# Korvex·Core — Handbuch für Claude in der App\n"));
  ASSERT_TRUE(handbuch.ends_with("\n"));
  ASSERT_FALSE(handbuch.ends_with("\n\n"));
  // The chart context is turned into its three lines on the way, while the state of the app is
  // inserted as given. The sentence about the answer's language closes the prompt.
  const auto prompt = build_claude_system_prompt(R"({"symbol":"ETH"})", "- Betriebssystem: Linux\n- App-Sprache: de");
  EXPECT_EQ(prompt, handbuch +
                        "\n\n## Stand der App (automatisch mitgeschickt, nur Ja/Nein und Anzahlen)\n"
                        "- Betriebssystem: Linux\n- App-Sprache: de"
                        "\n\n## Strategien\nDu bist außerdem ein Experte für Trading-Strategien.\n"
                        "Aktueller Chart-Kontext:\n"
                        "- Symbol: ETH\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"
                        "\n\nAntworte präzise und in der Sprache des Nutzers.");
  EXPECT_NE(prompt.find("\n\n\n## Stand der App"), std::string::npos) << "the handbook's own line feed and two more";
}

// The address is split into media type and base64 data, and the type is put in small letters
// before it is compared with the four accepted ones. The data stays base64 text and is not
// decoded.
TEST(ParseImageDataUrl, Table) {
  const std::string base64 = "iVBORw0KGgo=";
  // The message names the type as it was read, after the change to small letters.
  auto art_text = [&](const std::string& media) {
    return "Diese Bildart nimmt Claude nicht an (" + media + ") — PNG, JPEG, WebP oder GIF.";
  };
  const std::string beschaedigt(kBildBeschaedigt);
  struct Fall {
    std::string name;
    std::string adresse;
    std::optional<std::string> media;  // success: the media type
    std::string fehler;
  };
  // The "data:" in front is optional and may stand twice, but it is matched in small letters only:
  // DATA: stays part of the type and shows up in the message as data:image/png. Blanks around the
  // data are trimmed, while a line break inside it counts as damage. Exactly 6,900,000 characters
  // are accepted and one more is too large. Characters are checked before the size, so the
  // overlong text with "-", which standard base64 does not use, is reported as damaged.
  const std::vector<Fall> faelle{
      {"png", "data:image/png;base64," + base64, "image/png", ""},
      {"capitals in the type", "data:image/PNG;base64," + base64, "image/png", ""},
      {"without data:", "image/jpeg;base64," + base64, "image/jpeg", ""},
      {"data: twice", "data:data:image/webp;base64," + base64, "image/webp", ""},
      {"gif", "data:image/gif;base64," + base64, "image/gif", ""},
      {"DATA: in capitals", "DATA:image/png;base64," + base64, std::nullopt, art_text("data:image/png")},
      {"svg", "data:image/svg+xml;base64," + base64, std::nullopt, art_text("image/svg+xml")},
      {"a web link", "https://example.invalid/bild.png", std::nullopt, std::string(kKeineDatenAdresse)},
      {"blanks around", "  data:image/png;base64,  " + base64 + " \n", "image/png", ""},
      {"line break inside", "data:image/png;base64,iVBOR\nw0KGgo=", std::nullopt, beschaedigt},
      {"empty data", "data:image/png;base64,", std::nullopt, beschaedigt},
      {"blank data", "data:image/png;base64,   ", std::nullopt, beschaedigt},
      {"6,900,000 characters", "data:image/png;base64," + std::string(6'900'000, 'A'), "image/png", ""},
      {"6,900,001 characters", "data:image/png;base64," + std::string(6'900'001, 'A'), std::nullopt,
       std::string(kBildZuGross)},
      {"6,900,001 with a bad character", "data:image/png;base64," + std::string(6'900'000, 'A') + "-", std::nullopt,
       beschaedigt},
      {"unicode capitals lower-cased", "data:İMAGE/PNG;base64," + base64, std::nullopt, art_text("i̇mage/png")},
  };
  for (const auto& f : faelle) {
    const auto bild = parse_image_data_url(f.adresse);
    // The result holds either an image or an error text. The ASSERT lines stop the test before the
    // wrong one of the two is read.
    if (f.media) {
      ASSERT_TRUE(bild) << f.name << ": " << bild.error();
      EXPECT_EQ(bild->media_type, *f.media) << f.name;
    } else {
      ASSERT_FALSE(bild) << f.name;
      EXPECT_EQ(bild.error(), f.fehler) << f.name;
    }
  }
  // The table compares only the media type, so the trimmed data is checked separately here.
  const auto getrimmt = parse_image_data_url("  data:image/png;base64,  " + base64 + " \n");
  ASSERT_TRUE(getrimmt);
  EXPECT_EQ(getrimmt->data, base64);
  // At the limit the text must come through in full length, not cut.
  const auto gross = parse_image_data_url("data:image/png;base64," + std::string(6'900'000, 'A'));
  ASSERT_TRUE(gross);
  EXPECT_EQ(gross->data.size(), 6'900'000u);
}

}  // namespace
}  // namespace korvex::claude_stand
