// The shared strict JSON reader: one table of documents and what they read
// as, and the record reader on a small record of its own.
#include "app/strict_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvex::strict_json {
namespace {

// One row of the parse table. When value is set the document must read and error is ignored;
// otherwise error is compared, in full unless prefix is set.
struct ParseCase {
  std::string name;
  std::string document;
  Duplicates duplicates;
  std::optional<std::string> value;  // dump of the value read; nothing: it fails
  std::string error;                 // the failure's text, or its start when `prefix`
  bool prefix = false;
};

// Arrays and objects alternating, `depth` levels in all.
std::string nested(std::size_t depth) {
  // Closers are inserted at the front, so they end up in the reverse order of the openers. Depth 3
  // gives [{"a":[]}]. Depth 2 ends in an object, which needs a value after its name, so a 0 is
  // added: [{"a":0}].
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "[" : "{\"a\":";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  if (depth % 2 == 0) open += "0";  // the innermost object's value
  return open + close;
}

TEST(StrictJson, ParseTable) {
  // Some failing documents are read with last_wins to show that the choice only concerns repeated
  // members. "fertig" fails at column 2 because the parser takes the f for the start of false and
  // stumbles over the e. The three nesting rows cover the limit itself, one level more, and a
  // depth at which unbounded recursion could exhaust the stack.
  const std::vector<ParseCase> cases = {
      {"object with white space after it", "{\"a\":1} \n\t", Duplicates::refuse, R"({"a":1})", ""},
      {"plain text value", R"("text")", Duplicates::refuse, R"("text")", ""},
      {"repeated member", R"({"a":1,"b":2,"a":3})", Duplicates::refuse, std::nullopt, "duplicate field `a`"},
      {"repeated member deep inside", R"({"x":[{"k":1},{"k":2,"k":2}]})", Duplicates::refuse, std::nullopt,
       "duplicate field `k`"},
      {"same name in sibling objects", R"([{"k":1},{"k":2}])", Duplicates::refuse, R"([{"k":1},{"k":2}])", ""},
      {"repeated member, last wins", R"({"a":1,"a":{"b":2}})", Duplicates::last_wins, R"({"a":{"b":2}})", ""},
      {"trailing characters", "{\"a\":1}\n  x", Duplicates::refuse, std::nullopt,
       "trailing characters at line 2 column 3"},
      {"second value", "{} {}", Duplicates::last_wins, std::nullopt, "trailing characters at line 1 column 4"},
      {"not JSON", "fertig", Duplicates::refuse, std::nullopt, "parse error at line 1, column 2", true},
      {"empty", "", Duplicates::refuse, std::nullopt, "parse error at line 1, column 1", true},
      {"byte-order mark", "\xEF\xBB\xBF{}", Duplicates::last_wins, std::nullopt,
       "parse error at line 1, column 1: syntax error while parsing value - byte-order mark before the value"},
      {"broken UTF-8 in a text", "\"\xff\"", Duplicates::refuse, std::nullopt, "parse error", true},
      {"nested to the limit", nested(kMaxNesting), Duplicates::refuse, nested(kMaxNesting), ""},
      {"nested one deeper", nested(kMaxNesting + 1), Duplicates::refuse, std::nullopt, "recursion limit exceeded"},
      {"nested far deeper", nested(100000), Duplicates::last_wins, std::nullopt, "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.document, c.duplicates);
    if (c.value) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a result that holds a value. The same goes for got->dump() in the other branch.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->dump(), *c.value);
    } else {
      ASSERT_FALSE(got.has_value()) << got->dump();
      // Where the message goes on with the JSON library's own wording, only its start is compared,
      // so the test does not hang on that wording.
      if (c.prefix)
        EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
      else
        EXPECT_EQ(got.error(), c.error);
    }
  }
}

// One field for each way of reading: name is required, count has a default and weight may be
// absent. The default is 7 rather than 0 so that a count left untouched can be told from one that
// was zeroed.
struct Probe {
  std::string name;
  std::uint32_t count = 7;
  std::optional<double> weight;
};

// The chained calls return no error themselves; a failure is kept in the reader and comes out of
// finish(), so probe must not be used before that check. The first failure wins:
// {"name":1,"count":"x"} reports the name. A value of the wrong kind already fails in open().
std::expected<Probe, std::string> read_probe(const nlohmann::json& value) {
  auto fields = RecordReader::open(value, "struct Probe");
  if (!fields) return std::unexpected(fields.error());
  Probe probe;
  fields->required("name", probe.name, argument_detail::read_text)
      .defaulted("count", probe.count, argument_detail::read_u32)
      .optional("weight", probe.weight, argument_detail::read_f64);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return probe;
}

TEST(StrictJson, RecordReaderTable) {
  struct Case {
    std::string document;
    std::string name;
    std::uint32_t count;
    std::optional<double> weight;
    std::string error;
  };
  // Null is treated differently by kind of field: for the optional weight it means no value, for
  // the defaulted count it is a type error, as the default covers only a missing member. Unknown
  // members such as "other" are skipped. Rows that fail carry "" and 0 as fillers, which are not
  // compared.
  const std::vector<Case> cases = {
      {R"({"name":"a"})", "a", 7, std::nullopt, ""},
      {R"({"name":"a","count":2,"weight":1.5,"other":[1,{"x":null}]})", "a", 2, 1.5, ""},
      {R"({"name":"a","weight":null})", "a", 7, std::nullopt, ""},
      {R"({"count":2})", "", 0, std::nullopt, "missing field `name`"},
      {R"({"name":"a","count":null})", "", 0, std::nullopt, "invalid type: null, expected an unsigned 32-bit integer"},
      {R"({"name":"a","count":2.0})", "", 0, std::nullopt,
       "invalid type: floating point `2.0`, expected an unsigned 32-bit integer"},
      {R"({"name":1,"count":"x"})", "", 0, std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","weight":"1"})", "", 0, std::nullopt, R"(invalid type: string "1", expected a number)"},
      {R"([1])", "", 0, std::nullopt, "invalid type: list, expected struct Probe"},
      {R"("x")", "", 0, std::nullopt, R"(invalid type: string "x", expected struct Probe)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    auto value = parse(c.document);
    ASSERT_TRUE(value.has_value());
    auto probe = read_probe(*value);
    if (c.error.empty()) {
      ASSERT_TRUE(probe.has_value()) << probe.error();
      EXPECT_EQ(probe->name, c.name);
      EXPECT_EQ(probe->count, c.count);
      EXPECT_EQ(probe->weight, c.weight);
    } else {
      ASSERT_FALSE(probe.has_value());
      EXPECT_EQ(probe.error(), c.error);
    }
  }
}

TEST(StrictJson, ListReader) {
  auto texts = read_list(*parse(R"(["a","b"])"), argument_detail::read_text);
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(*texts, (std::vector<std::string>{"a", "b"}));
  // One bad element fails the whole list, and the error is that of the element, without its index.
  auto wrong = read_list(*parse(R"(["a",2])"), argument_detail::read_text);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "invalid type: integer `2`, expected a string");
  // Even an empty object is refused; it does not pass for an empty list.
  auto not_list = read_list(*parse("{}"), argument_detail::read_text);
  ASSERT_FALSE(not_list.has_value());
  EXPECT_EQ(not_list.error(), "invalid type: object, expected a sequence");
}


// A record of this wave's kind: object or array form, defaults at the end.
struct Row {
  double rendite = 0;
  double wert = 0;
  std::int64_t eingestiegen = 0;
  std::optional<std::string> notiz;
  bool aktiv = false;
};

// The order of the calls is also the order of the array form: rendite, wert, eingestiegen, notiz,
// aktiv. Swapping two calls leaves object documents alone but changes what array documents mean.
// Forms::object_or_array is what admits arrays at all; read_probe opens without it and refuses
// [1].
std::expected<Row, std::string> read_row(const nlohmann::json& value) {
  auto fields = RecordReader::open(value, "struct Row", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  Row row;
  fields->required("rendite", row.rendite, argument_detail::read_f64)
      .defaulted("wert", row.wert, argument_detail::read_f64)
      .required("eingestiegen", row.eingestiegen, argument_detail::read_i64)
      .optional("notiz", row.notiz, argument_detail::read_text)
      .defaulted("aktiv", row.aktiv, argument_detail::read_bool);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return row;
}

// Gives read_document a reader that takes just the value. Each element goes through read_row, so
// objects and arrays may be mixed in one list.
std::expected<std::vector<Row>, std::string> read_rows(const nlohmann::json& value) {
  return read_list(value, read_row);
}

// Shows in one line what was read and as which type: doubles print with a fraction, so a wert of 2
// appears as 2.0, while the integer 7 stays 7. A missing notiz prints as null.
std::string dump_row(const Row& r) {
  return nlohmann::json::array({r.rendite, r.wert, r.eingestiegen, r.notiz ? nlohmann::json(*r.notiz) : nullptr, r.aktiv})
      .dump();
}

TEST(StrictJson, RecordAsObjectOrArray) {
  struct Case {
    std::string document;
    std::string read;  // the row as [rendite, wert, eingestiegen, notiz, aktiv], or the failure
  };
  // For [1.5] the error says length 2, not 1: wert at index 1 has a default, and eingestiegen at
  // index 2 is the first without one. The optional notiz may be missing from an object but not
  // from an array, hence length 3 for [1.5,2,7]. With too many elements the number is the real
  // length, 6. The large integer is 2^64 - 1, which fits an unsigned 64-bit integer but not the
  // signed field.
  const std::vector<Case> cases = {
      {R"([1.5,2,7,"x",true])", R"([1.5,2.0,7,"x",true])"},
      {R"([1.5,2,7,null])", R"([1.5,2.0,7,null,false])"},
      {R"({"eingestiegen":7,"rendite":1,"anders":[1]})", R"([1.0,0.0,7,null,false])"},
      // Only members with a default may be left off the end; the index is the first one without.
      {R"([1.5])", "invalid length 2, expected struct Row with 5 elements"},
      {R"([])", "invalid length 0, expected struct Row with 5 elements"},
      {R"([1.5,2,7])", "invalid length 3, expected struct Row with 5 elements"},
      {R"([1.5,2,7,null,true,9])", "invalid length 6, expected fewer elements in array"},
      {R"([1.5,null,7,null])", "invalid type: null, expected a number"},
      // Whole numbers only where the record asks for them.
      {R"([1.5,2,5.0,null])", "invalid type: floating point `5.0`, expected a 64-bit integer"},
      {R"({"rendite":1,"eingestiegen":5e0})", "invalid type: floating point `5.0`, expected a 64-bit integer"},
      {R"({"rendite":1,"eingestiegen":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected a 64-bit integer"},
      {R"({"eingestiegen":1})", "missing field `rendite`"},
      {R"("x")", R"(invalid type: string "x", expected struct Row)"},
      {R"(true)", "invalid type: boolean `true`, expected struct Row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    auto value = parse(c.document);
    ASSERT_TRUE(value.has_value());
    auto row = read_row(*value);
    // Success and failure are folded into one string, so a row that reads when it should fail
    // shows its content in the mismatch.
    EXPECT_EQ(row ? dump_row(*row) : row.error(), c.read);
  }
}

TEST(StrictJson, DocumentFailuresNameTheirPlace) {
  // Eight rows of 13 characters each, 104 in all. After the opening bracket they fill columns 2 to
  // 105, so a row appended behind them starts at column 106 and its fifth element stands at column
  // 118.
  std::string many_rows;
  for (int i = 0; i < 8; ++i) many_rows += "[1,0,1,null],";
  struct Case {
    std::string name;
    std::string document;
    std::string read;  // the rows, or the failure
  };
  // The place is the last character of what was wrong: a value's last digit, letter or closing
  // quote, the closing brace or bracket of a record with missing or surplus fields, the closing
  // quote of a repeated name. In 2.5 starting at column 30 that is column 32. Trailing text is the
  // exception and is named by its first character. If two records are wrong, the earlier one is
  // reported.
  const std::vector<Case> cases = {
      {"read", "[\n  {\"rendite\": 1, \"eingestiegen\": 2},\n  [3, 4, 5, \"n\"]\n]",
       R"([[1.0,0.0,2,null,false],[3.0,4.0,5,"n",false]])"},
      {"blank around the value", " \n[] \n", "[]"},
      {"a string where a whole number belongs: its closing quote",
       "[\n {\"rendite\":1,\n  \"eingestiegen\":\"x\"}\n]",
       R"(invalid type: string "x", expected a 64-bit integer at line 3 column 20)"},
      {"a number before a comma: its last digit", R"([{"rendite":1,"eingestiegen":2.5,"z":0}])",
       "invalid type: floating point `2.5`, expected a 64-bit integer at line 1 column 32"},
      {"a number before a brace", R"([{"rendite":1,"eingestiegen":2,"aktiv":10}])",
       "invalid type: integer `10`, expected a boolean at line 1 column 41"},
      {"a literal", R"([{"rendite":true,"eingestiegen":25}])",
       "invalid type: boolean `true`, expected a number at line 1 column 16"},
      {"missing field: the closing brace", "[{\"rendite\":1},\n {\"rendite\":1,\n  \"notiz\":\"a\"  }]",
       "missing field `eingestiegen` at line 1 column 14"},
      {"missing field in the second record", "[{\"rendite\":1,\"eingestiegen\":1},\n {\"rendite\":1\n  }]",
       "missing field `eingestiegen` at line 3 column 3"},
      {"too short: the closing bracket", "[[1, 2]]", "invalid length 2, expected struct Row with 5 elements at line 1 column 7"},
      {"too long: the closing bracket", "[[1,2,3,null,true,\n0 ]]",
       "invalid length 6, expected fewer elements in array at line 2 column 3"},
      {"a value inside the last of many", "[" + many_rows + "[1,0,1,null,1]]",
       "invalid type: integer `1`, expected a boolean at line 1 column 118"},
      // The first row moves in memory while the list grows behind it.
      {"the first of many", "[[1,0]," + many_rows + "[1,0,1]]",
       "invalid length 2, expected struct Row with 5 elements at line 1 column 6"},
      {"not a list: the whole value", "{\"a\":\n1}", "invalid type: object, expected a sequence at line 2 column 2"},
      {"repeated member: its name", "[{\"rendite\":1,\n\"rendite\":2}]", "duplicate field `rendite` at line 2 column 9"},
      {"trailing text", "[] x", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // read_document parses the text, applies read_rows and adds the place to the reader's message.
    // The same failures from read_row alone, in the test above, carry no place.
    auto rows = read_document(c.document, read_rows);
    if (rows) {
      nlohmann::json all = nlohmann::json::array();
      // dump_row gives text, so it is parsed again; pushed as it is, each row would appear as a
      // quoted string instead of a nested array.
      for (const auto& r : *rows) all.push_back(nlohmann::json::parse(dump_row(r)));
      EXPECT_EQ(all.dump(), c.read);
    } else {
      EXPECT_EQ(rows.error(), c.read);
    }
  }
  // Kept out of the table because only the start of a parser message is compared. Such a message
  // brings its own place, written with a comma between line and column.
  auto broken = read_document("[\n  {\"rendite\": }]", read_rows);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("parse error at line 2, column 15")) << broken.error();
}

// The shape read_json_value works with here: a record name and a static read. The read leaves all
// decisions to read_row and passes its errors on unchanged.
struct ArrayRecord {
  static constexpr std::string_view kRecordName = "ArrayRecord";
  static std::expected<ArrayRecord, std::string> read(const nlohmann::json& value) {
    auto row = read_row(value);
    if (!row) return std::unexpected(row.error());
    return ArrayRecord{*row};
  }
  Row row;
};

TEST(StrictJson, ArgumentRecordsMayComeAsArrays) {
  // The value arrives already parsed, so the error has no line or column. Three elements stop
  // short of notiz at index 3; the four elements further down are enough, since only aktiv is then
  // left to its default.
  auto got = read_json_value<ArrayRecord>(nlohmann::json::parse(R"([1,2,3])"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "invalid length 3, expected struct Row with 5 elements");
  got = read_json_value<ArrayRecord>(nlohmann::json::parse(R"([1,2,3,"a"])"));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->row.notiz, "a");
  got = read_json_value<ArrayRecord>(nlohmann::json("x"));
  ASSERT_FALSE(got.has_value());
  // Other kinds reach the record too, which names itself in the text.
  EXPECT_EQ(got.error(), R"(invalid type: string "x", expected struct Row)");
}

}  // namespace
}  // namespace korvex::strict_json
