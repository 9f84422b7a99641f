// The briefing's data records: one table of stored texts and what each reads
// as (written back compact) or that it fails, and the written form of
// error sections, absent and non-finite values.
#include "modules/briefing/briefing_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/strict_json.hpp"

namespace korvex::briefing {
namespace {

using Json = nlohmann::ordered_json;

// Checks that briefing data survives the way to stored text and back, and that malformed text is
// refused with a specific message. Small builders assemble whole texts from sections, so a table
// row spells out just the part it is about. Each readable text is read and written again, which
// shows both what was understood and the one compact form the writer uses. The later tests start
// from values instead: error sections, missing and non-finite numbers, exact floating-point round
// trips, and the record that wraps the data with its summary.
const std::string kEmpty = R"({"status":"ok","message":null,"items":[]})";
// Already in the written form, with members in the writer's order and numbers as it prints them,
// so a text built from it must come back byte for byte.
const std::string kQuote = R"({"symbol":"SPY","label":"S&P 500 · SPY","price":512.25,"change_pct":-0.5,"currency":"USD"})";

// A whole text with `quotes` and `macro` as given and the other sections empty.
std::string data(const std::string& quotes, const std::string& macro = kEmpty) {
  // The order quotes, earnings, news, macro_data, futures is the one the writer uses; texts built
  // here can therefore serve as expected output too.
  return R"({"quotes":)" + quotes + R"(,"earnings":)" + kEmpty + R"(,"news":)" + kEmpty + R"(,"macro_data":)" + macro +
         R"(,"futures":)" + kEmpty + "}";
}
// Takes the inside of the array, so the caller supplies the commas between several quotes.
std::string quotes(const std::string& items) { return R"({"status":"ok","message":null,"items":[)" + items + "]}"; }
// The value is inserted as raw JSON: a caller passes quotation marks for a text and leaves them
// out for a number, which is how the table reaches both cases.
std::string macro(const std::string& value) {
  return R"({"status":"ok","message":null,"items":[{"series":"DFF","label":"Fed Funds Rate","value":)" + value +
         R"(,"date":"2025-03-13"}]})";
}
// An unknown member holding `depth` arrays, one inside the other.
std::string deep(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Either written or error is looked at, never both: a row with a written form must read, a row
// without one must fail with the given start.
struct Case {
  std::string name;
  std::string text;
  std::optional<std::string> written;  // the value read, written again; nothing: the read fails
  std::string error = {};              // the start of the failure's text
};

// The two nesting rows sit on either side of the limit. The record, the section, its items array
// and the quote already take four levels, so kMaxNesting - 4 arrays reach the limit exactly and
// one more exceeds it. An unknown member is thus skipped, but its depth still counts.
TEST(BriefingData, ReadsStoredTexts) {
  // The reference text: rows that differ in white space, member order, array form or an extra
  // member must all be written back as this.
  const std::string full = data(quotes(kQuote));
  // Optional members such as message, change_pct and currency may be missing and are written as
  // null; items, price and the futures section may not. Records may also come as arrays of their
  // members in order, but then every element is required, even an optional one. The repeated
  // section is made by putting a second news in front of the full text with its opening brace cut
  // off.
  const std::vector<Case> cases = {
      {"complete object form", full, full},
      {"white space around the value", " \n\t" + full + "\r\n ", full},
      {"members in another order",
       R"({"futures":)" + kEmpty + R"(,"news":)" + kEmpty + R"(,"macro_data":)" + kEmpty + R"(,"earnings":)" + kEmpty +
           R"(,"quotes":)" + quotes(kQuote) + "}",
       full},
      {"without futures",
       R"({"quotes":)" + quotes(kQuote) + R"(,"earnings":)" + kEmpty + R"(,"news":)" + kEmpty + R"(,"macro_data":)" +
           kEmpty + "}",
       std::nullopt, "missing field `futures`"},
      {"section without message", data(R"({"status":"error","items":[]})"),
       data(R"({"status":"error","message":null,"items":[]})")},
      {"section without items", data(R"({"status":"ok","message":null})"), std::nullopt, "missing field `items`"},
      {"section with items null", data(R"({"status":"ok","message":null,"items":null})"), std::nullopt,
       "invalid type: null, expected a sequence"},
      {"status null", data(R"({"status":null,"message":null,"items":[]})"), std::nullopt,
       "invalid type: null, expected a string"},
      {"any status text", data(R"({"status":"later","message":"x","items":[]})"),
       data(R"({"status":"later","message":"x","items":[]})")},
      {"quote with an extra member",
       data(quotes(R"({"symbol":"SPY","volume":123456,"label":"S&P 500 · SPY","price":512.25,"change_pct":-0.5,"currency":"USD"})")),
       full},
      {"quote without its optional members", data(quotes(R"({"symbol":"X","label":"X","price":1.5})")),
       data(quotes(R"({"symbol":"X","label":"X","price":1.5,"change_pct":null,"currency":null})"))},
      {"price as an integer", data(quotes(R"({"symbol":"X","label":"X","price":100})")),
       data(quotes(R"({"symbol":"X","label":"X","price":100.0,"change_pct":null,"currency":null})"))},
      {"price as a text", data(quotes(R"({"symbol":"X","label":"X","price":"100"})")), std::nullopt,
       "invalid type: string \"100\", expected a number"},
      {"price null", data(quotes(R"({"symbol":"X","label":"X","price":null})")), std::nullopt,
       "invalid type: null, expected a number"},
      {"macro value as a text", data(kEmpty, macro(R"("3.1")")), data(kEmpty, macro(R"("3.1")"))},
      {"macro value as a number", data(kEmpty, macro("3.1")), std::nullopt,
       "invalid type: floating point `3.1`, expected a string"},
      {"section as three elements", data(R"(["pending","key_ok_data_pending",[]])"),
       data(R"({"status":"pending","message":"key_ok_data_pending","items":[]})")},
      {"section as two elements", data(R"(["ok",null])"), std::nullopt,
       "invalid length 2, expected struct Section with 3 elements"},
      {"section as two elements, items second", data(R"(["ok",[]])"), std::nullopt,
       "invalid type: list, expected a string"},
      {"section as four elements", data(R"(["ok",null,[],1])"), std::nullopt,
       "invalid length 4, expected fewer elements in array"},
      {"quote as five elements", data(quotes(R"(["SPY","S&P 500 · SPY",512.25,-0.5,"USD"])")), full},
      {"quote as four elements", data(quotes(R"(["SPY","S&P 500 · SPY",512.25,-0.5])")), std::nullopt,
       "invalid length 4, expected struct Quote with 5 elements"},
      {"the whole record as an array",
       "[" + quotes(kQuote) + "," + kEmpty + "," + kEmpty + "," + kEmpty + "," + kEmpty + "]", full},
      {"a section as a number", data("7"), std::nullopt, "invalid type: integer `7`, expected struct Section"},
      {"a second value after it", full + " {}", std::nullopt, "trailing characters at line 1 column"},
      {"a character after it", full + "x", std::nullopt, "trailing characters at line 1 column"},
      {"a repeated member", data(quotes(R"({"symbol":"SPY","label":"a","label":"b","price":1})")), std::nullopt,
       "duplicate field `label`"},
      {"a repeated section", R"({"news":)" + kEmpty + "," + full.substr(1), std::nullopt, "duplicate field `news`"},
      {"not JSON", "Rohdaten", std::nullopt, "parse error"},
      {"empty", "", std::nullopt, "parse error"},
      {"unknown member nested within the limit",
       data(quotes(R"({"symbol":"SPY","x":)" + deep(strict_json::kMaxNesting - 4) +
                   R"(,"label":"S&P 500 · SPY","price":512.25,"change_pct":-0.5,"currency":"USD"})")),
       full},
      {"unknown member nested past the limit",
       data(quotes(R"({"symbol":"SPY","x":)" + deep(strict_json::kMaxNesting - 3) + R"(,"label":"L","price":1})")),
       std::nullopt, "recursion limit exceeded"},
  };
  // The trace names the row, since all rows fail at the same few lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_briefing_data(c.text);
    if (c.written) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // Comparing the text written again, not the fields, also catches a value that was read but
      // is written differently, such as 100 becoming 100.0.
      EXPECT_EQ(write_briefing_data(*read), *c.written);
    } else {
      // If a text reads against expectation, the message shows what was made of it.
      ASSERT_FALSE(read.has_value()) << write_briefing_data(*read);
      // Just the start is compared, because a message may go on with details such as the column.
      EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
    }
  }
}

TEST(BriefingData, ErrorSectionsWriteAndReadBack) {
  // The template argument must match the section's item type; macro_data and futures share
  // MacroItem, so the last two calls are the same.
  const BriefingData data{section_error<Quote>("Rohdaten unlesbar"), section_error<EarningsItem>("Rohdaten unlesbar"),
                          section_error<NewsItem>("Rohdaten unlesbar"), section_error<MacroItem>("Rohdaten unlesbar"),
                          section_error<MacroItem>("Rohdaten unlesbar")};
  const std::string section = R"({"status":"error","message":"Rohdaten unlesbar","items":[]})";
  const std::string written = write_briefing_data(data);
  EXPECT_EQ(written, R"({"quotes":)" + section + R"(,"earnings":)" + section + R"(,"news":)" + section +
                         R"(,"macro_data":)" + section + R"(,"futures":)" + section + "}");
  const auto read = read_briefing_data(written);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Reading back gives an equal value, so an error section keeps its status and message and an
  // empty list.
  EXPECT_EQ(*read, data);
}

// An absent optional and a NaN or infinite one look the same once written: null. The round trip
// therefore loses that difference, and the test pins exactly this loss.
TEST(BriefingData, AbsentAndNonFiniteValuesAreWrittenAsNull) {
  BriefingData data;
  data.quotes.status = "ok";
  data.quotes.items = {{"BTC", "Bitcoin", 97000.5, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                       {"ETH", "Ether", 0.1, std::numeric_limits<double>::infinity(), "USD"},
                       {"SOL", "Solana", 1e-7, -0.25, std::nullopt}};
  data.earnings = {"ok", std::nullopt, {{"AAPL", std::nullopt, 1.62}, {"NVDA", "amc", std::nullopt}}};
  data.news = {"ok", std::nullopt, {{"Schlagzeile \"zitiert\"", "Reuters", std::nullopt}}};
  // Both sections have the same type, so one loop over pointers can set them.
  for (auto* s : {&data.macro_data, &data.futures}) *s = {"not_configured", std::nullopt, {}};
  // The tree is checked as well as the text because nlohmann's dump prints a NaN number as null by
  // itself. is_null() passes only if the conversion put a real null into the tree.
  const Json tree(data);
  EXPECT_TRUE(tree["quotes"]["items"][0]["change_pct"].is_null()) << "null in the tree the answer is written from";
  EXPECT_TRUE(tree["quotes"]["items"][1]["change_pct"].is_null());
  const std::string written = write_briefing_data(data);
  // 1e-7 is printed as 1e-07, since the library writes at least two exponent digits; the value is
  // unchanged.
  EXPECT_EQ(written,
            R"({"quotes":{"status":"ok","message":null,"items":[)"
            R"({"symbol":"BTC","label":"Bitcoin","price":97000.5,"change_pct":null,"currency":null},)"
            R"({"symbol":"ETH","label":"Ether","price":0.1,"change_pct":null,"currency":"USD"},)"
            R"({"symbol":"SOL","label":"Solana","price":1e-07,"change_pct":-0.25,"currency":null}]},)"
            R"("earnings":{"status":"ok","message":null,"items":[{"symbol":"AAPL","time":null,"eps_estimate":1.62},)"
            R"({"symbol":"NVDA","time":"amc","eps_estimate":null}]},)"
            R"("news":{"status":"ok","message":null,"items":[{"title":"Schlagzeile \"zitiert\"","site":"Reuters","published":null}]},)"
            R"("macro_data":{"status":"not_configured","message":null,"items":[]},)"
            R"("futures":{"status":"not_configured","message":null,"items":[]}})");
  const auto read = read_briefing_data(written);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->quotes.items[0].change_pct, std::nullopt) << "NaN was written as null and reads as absent";
  EXPECT_EQ(read->quotes.items[1].change_pct, std::nullopt);
  // The original still holds NaN and infinity, while the value read has nothing there. Both are
  // cleared before comparing; NaN would not even equal itself.
  auto expected = data;
  expected.quotes.items[0].change_pct.reset();
  expected.quotes.items[1].change_pct.reset();
  EXPECT_EQ(*read, expected);
}

// Unlike change_pct, price is not optional, so the null written for NaN cannot be read as absent.
// Writing such a value succeeds, but the stored text is refused from then on.
TEST(BriefingData, APriceThatIsNotFiniteIsWrittenAsNullAndNoLongerReads) {
  BriefingData data;
  data.quotes.items = {{"X", "X", std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt}};
  EXPECT_TRUE(Json(data)["quotes"]["items"][0]["price"].is_null());
  const std::string written = write_briefing_data(data);
  EXPECT_NE(written.find(R"("price":null)"), std::string::npos) << written;
  EXPECT_FALSE(read_briefing_data(written).has_value());
}

// Equality is exact, without a tolerance: the writer must print enough digits to restore the same
// double. 1/3 has no finite binary form, 2.2250738585072014e-308 is the smallest normal double,
// and 1.7e308 lies close to the largest.
TEST(BriefingData, FloatsReadBackToTheSameValue) {
  for (const double price : {0.1, 1.0 / 3.0, 5234.5, 100.0, 1e-7, 123456789.123, 2.2250738585072014e-308, 1.7e308}) {
    BriefingData data;
    // The negated price goes through the optional field, so the sign and the second reading path
    // are covered in the same pass.
    data.quotes.items = {{"X", "X", price, -price, std::nullopt}};
    const auto read = read_briefing_data(write_briefing_data(data));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->quotes.items[0].price, price) << write_briefing_data(data);
    EXPECT_EQ(read->quotes.items[0].change_pct, -price);
  }
}

// raw_data must be a nested object, not a text with escaped quotation marks, and its bytes must
// equal what write_briefing_data gives for the same data.
TEST(BriefingData, StoredBriefingNestsItsDataAsAnObject) {
  BriefingData data;
  data.quotes = {"ok", std::nullopt, {{"SPY", "S&P 500 · SPY", 512.25, std::nullopt, std::nullopt}}};
  const Json written = StoredBriefing{7, "Ruhiger Start.", data, "2025-03-14 07:05"};
  EXPECT_EQ(written.dump(),
            R"({"id":7,"summary":"Ruhiger Start.","raw_data":)" + write_briefing_data(data) +
                R"(,"generated_at":"2025-03-14 07:05"})");
  // Indexing into raw_data works because it is an object; on a string it would throw.
  EXPECT_EQ(written["raw_data"]["quotes"]["status"], "ok");
  // Without an id the member stays and is null, so a reader always finds it.
  EXPECT_EQ(Json(StoredBriefing{std::nullopt, "", data, ""})["id"], nullptr);
}

}  // namespace
}  // namespace korvex::briefing
