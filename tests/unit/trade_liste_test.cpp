// The engine's trade list read from text: every shape the reader takes and
// the exact message of every refusal.
#include "modules/report/trade_liste.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace korvex::report {
namespace {

// Missing and null texts look alike here, since the reader treats them alike.
std::string opt(const std::optional<std::string>& text) { return text ? *text : "-"; }

// A short picture of what was read.
std::string describe(const TradesAntwort& a) {
  // Whole numbers print without a decimal point, so a rendite of 1 shows as 1. Trades follow each
  // other without a separator, in the order read.
  std::string out = fmt::format("study={} source={} currency={} trades=[", opt(a.study), opt(a.source), opt(a.currency));
  for (const auto& t : a.trades)
    out += fmt::format("({} {} {} {} {} {})", t.rendite, t.wert, t.exkursion, t.eingestiegen, t.ausgestiegen, t.richtung);
  out += "]";
  // Added only when a comparison list was read, as its source and number of trades. An absent one
  // therefore differs from one without trades, which shows as live:0.
  if (a.vergleich) out += fmt::format(" vergleich={}:{}", a.vergleich->source, a.vergleich->trades.size());
  return out;
}

// One text field serves both outcomes, so a row that is wrongly accepted or wrongly refused also
// fails on the comparison.
struct Case {
  std::string name;
  std::string text;
  std::string read;  // describe() of the list, or the refusal's message
};

// A complete trade with all six members, used as a list element here and in the comparison list.
const std::string kTrade =
    R"({"rendite":0.012,"wert":3.5,"exkursion":0.03,"eingestiegen":1000,"ausgestiegen":2000,"richtung":"Long"})";

TEST(TradeListe, ReadsEveryShapeAndRefusesWithTheReadersMessages) {
  // A refused value is reported at its last character: in the row with trades null, the name and
  // colon end at column 10 and null fills 11 to 14. Times must be written as integers, so 5.0 and
  // 5e3 are refused although both are whole, and 9223372036854775808 is one more than a signed
  // 64-bit integer holds. Arrays of one and of two numbers both report length 2, because wert, the
  // second element, may be left out and the third is the first one really missed.
  const std::vector<Case> cases = {
      {"empty object", "{}", "study=- source=- currency=- trades=[]"},
      {"texts and one trade", R"({"study":"s1","source":"studie","currency":"USDC","trades":[)" + kTrade + "]}",
       "study=s1 source=studie currency=USDC trades=[(0.012 3.5 0.03 1000 2000 Long)]"},
      {"texts null count as missing", R"({"study":null,"source":null,"currency":null,"vergleich":null})",
       "study=- source=- currency=- trades=[]"},
      {"trades null is refused", R"({"trades":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {"trades an object is refused", R"({"trades":{}})", "invalid type: object, expected a sequence at line 1 column 12"},
      {"wert missing reads 0", R"({"trades":[{"rendite":1,"exkursion":0,"eingestiegen":5,"ausgestiegen":6,"richtung":"Short"}]})",
       "study=- source=- currency=- trades=[(1 0 0 5 6 Short)]"},
      {"wert null is refused",
       R"({"trades":[{"rendite":1,"wert":null,"exkursion":0,"eingestiegen":5,"ausgestiegen":6,"richtung":"Short"}]})",
       "invalid type: null, expected a number at line 1 column 35"},
      {"time with a decimal point is refused",
       R"({"trades":[{"rendite":1,"exkursion":0,"eingestiegen":5.0,"ausgestiegen":6,"richtung":"Short"}]})",
       "invalid type: floating point `5.0`, expected a 64-bit integer at line 1 column 56"},
      {"time with an exponent is refused",
       R"({"trades":[{"rendite":1,"exkursion":0,"eingestiegen":5e3,"ausgestiegen":6,"richtung":"Short"}]})",
       "invalid type: floating point `5000.0`, expected a 64-bit integer at line 1 column 56"},
      {"time past the signed range",
       R"({"trades":[{"rendite":1,"exkursion":0,"eingestiegen":9223372036854775808,"ausgestiegen":6,"richtung":"Short"}]})",
       "invalid value: integer `9223372036854775808`, expected a 64-bit integer at line 1 column 72"},
      {"trade as six elements", R"({"trades":[[0.5,2,0.1,7,8,"Long"]]})",
       "study=- source=- currency=- trades=[(0.5 2 0.1 7 8 Long)]"},
      {"trade as seven elements", R"({"trades":[[0.5,2,0.1,7,8,"Long",1]]})",
       "invalid length 7, expected fewer elements in array at line 1 column 35"},
      {"trade as one number", R"({"trades":[[0.5]]})",
       "invalid length 2, expected struct Trade with 6 elements at line 1 column 16"},
      {"trade as two numbers", R"({"trades":[[0.5,1]]})",
       "invalid length 2, expected struct Trade with 6 elements at line 1 column 18"},
      {"trade as a text", R"({"trades":["x"]})", R"(invalid type: string "x", expected struct Trade at line 1 column 14)"},
      {"extra member skipped",
       R"({"trades":[{"id":9,"rendite":1,"exkursion":0,"eingestiegen":5,"ausgestiegen":6,"richtung":"Long"}]})",
       "study=- source=- currency=- trades=[(1 0 0 5 6 Long)]"},
      {"rendite twice", R"({"trades":[{"rendite":1,"rendite":2}]})", "duplicate field `rendite` at line 1 column 33"},
      {"first missing member named in declared order", R"({"trades":[{"richtung":"Long","eingestiegen":1}]})",
       "missing field `rendite` at line 1 column 47"},
      {"missing exkursion after rendite", R"({"trades":[{"rendite":1,"ausgestiegen":2}]})",
       "missing field `exkursion` at line 1 column 41"},
      {"richtung must be a text",
       R"({"trades":[{"rendite":1,"exkursion":0,"eingestiegen":5,"ausgestiegen":6,"richtung":1}]})",
       "invalid type: integer `1`, expected a string at line 1 column 84"},
      {"vergleich without trades", R"({"vergleich":{"source":"live"}})", "study=- source=- currency=- trades=[] vergleich=live:0"},
      {"vergleich as an array", R"({"vergleich":["live",[)" + kTrade + "]]}",
       "study=- source=- currency=- trades=[] vergleich=live:1"},
      {"vergleich without source", R"({"vergleich":{"trades":[]}})", "missing field `source` at line 1 column 26"},
      {"vergleich as an empty array", R"({"vergleich":[]})",
       "invalid length 0, expected struct VergleichRoh with 2 elements at line 1 column 15"},
      {"study a number", R"({"study":5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {"list as an array of its members", R"(["s",null,"EUR"])", "study=s source=- currency=EUR trades=[]"},
      {"list as a longer array", R"([null,null,null,[],null,1])",
       "invalid length 6, expected fewer elements in array at line 1 column 26"},
      {"list as a text", R"("x")", R"(invalid type: string "x", expected struct TradesAntwort at line 1 column 3)"},
      {"second document", "{} {}", "trailing characters at line 1 column 4"},
  };
  // Objects may also come as arrays in declared order. For the outer list that is study, source,
  // currency, trades, vergleich: three elements leave the trades empty, and a sixth is refused.
  // Unknown members of an object are skipped, but a known one given twice is an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_trades_antwort_text(c.text);
    // Either the picture or the message is compared, so a failing row prints what the reader
    // really did.
    EXPECT_EQ(got ? describe(*got) : got.error(), c.read);
  }
}

// Reads an already parsed value instead of text. Such a value carries no positions, so the message
// lacks the line and column that the table's messages end with.
TEST(TradeListe, OneBadTradeRejectsTheWholeList) {
  // The good trade stands first, so the refusal shows that trades already read are not handed back
  // as a partial list.
  auto value = nlohmann::json::parse(R"({"trades":[)" + kTrade + R"(,{"rendite":"x"}]})");
  auto got = read_trades_antwort(value);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), R"(invalid type: string "x", expected a number)");
}

}  // namespace
}  // namespace korvex::report
