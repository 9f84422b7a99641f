// The shared strict JSON reader: one table of documents and what they read
// as, and the record reader on a small record of its own.
#include "app/strict_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvex::strict_json {
namespace {

struct ParseCase {
  std::string name;
  std::string document;
  Duplicates duplicates;
  std::optional<std::string> value;  // dump of the value read; nothing: it fails
  std::string error;                 // the failure's text, or its start when `prefix`
  bool prefix = false;
};

TEST(StrictJson, ParseTable) {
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
      {"broken UTF-8 in a text", "\"\xff\"", Duplicates::refuse, std::nullopt, "parse error", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.document, c.duplicates);
    if (c.value) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->dump(), *c.value);
    } else {
      ASSERT_FALSE(got.has_value()) << got->dump();
      if (c.prefix)
        EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
      else
        EXPECT_EQ(got.error(), c.error);
    }
  }
}

struct Probe {
  std::string name;
  std::uint32_t count = 7;
  std::optional<double> weight;
};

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
  auto wrong = read_list(*parse(R"(["a",2])"), argument_detail::read_text);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "invalid type: integer `2`, expected a string");
  auto not_list = read_list(*parse("{}"), argument_detail::read_text);
  ASSERT_FALSE(not_list.has_value());
  EXPECT_EQ(not_list.error(), "invalid type: object, expected a sequence");
}

}  // namespace
}  // namespace korvex::strict_json
