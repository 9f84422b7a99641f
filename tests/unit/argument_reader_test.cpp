// The page's arguments read against the declared rows of the command table.
// Commands whose operation belongs to a later subsystem are bound here to a
// recorder with the row's exact signature, so every case runs the real
// reading and answering path.
#include "app/argument_reader.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "support/dispatch_call.hpp"

namespace korvex {
namespace {

using nlohmann::json;
using test::Call;
using test::TestApp;

// A stand-in for the bot installation's record, with the same name.
struct NeuerBotProbe {
  static constexpr std::string_view kRecordName = "NeuerBot";
  // The array form is tried first and takes element 0 as the name. An empty array, or one that
  // starts with something other than a string, falls through to the next check and is refused
  // there as not being an object. The texts returned here are only the tail of the answer; the
  // prefix naming the argument and the command is added outside this reader.
  static std::expected<NeuerBotProbe, std::string> read(const json& object) {
    if (object.is_array() && !object.empty() && object[0].is_string()) return NeuerBotProbe{object[0].get<std::string>()};
    if (!object.is_object()) return std::unexpected(invalid_type(object, "struct NeuerBot"));
    auto name = read_argument<std::string>(object, "bot_einrichten", "name");
    // The error from read_argument is dropped for one fixed text, so a missing name and a name of
    // the wrong type look the same to the page.
    if (!name) return std::unexpected("Feld name fehlt oder ist kein Text");
    return NeuerBotProbe{*name};
  }
  std::string name;
};

// This overload is the more specialised one and is chosen for optionals. An absent value is
// recorded as null and an empty text as "", which keeps the two apart in the expected results.
template <class T>
json as_json(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}
template <class T>
json as_json(const T& v) {
  return json(v);
}

// What each recorder received, in call order.
class Received {
 public:
  template <class... T>
  void add(const T&... values) {
    // The lock is needed because a command may run in a task of its own while the test's thread
    // reads the list.
    std::lock_guard lock(mutex_);
    // json::array forces a list. With a plain brace list, nlohmann builds an object when each
    // element is a two-element array starting with a string, so a single argument ["1h","4h"]
    // would be recorded as {"1h":"4h"}.
    calls_.push_back(json::array({as_json(values)...}));
  }
  // Hands over the list and leaves it empty, so each case sees only its own calls.
  std::vector<json> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<json> calls_;
};

using I64 = std::int64_t;
using OptU32 = std::optional<std::uint32_t>;
using OptText = std::optional<std::string>;

// The lambdas keep a reference to got, so it has to outlive the registry and any task still
// running; the tests declare it before the registry for that reason. The parameter types decide
// how an argument is read: an optional accepts a missing member or null, the others refuse both.
// The operations return nothing, which the page receives as null.
void bind_recorders(CommandRegistry& r, Received& got) {
  r.add<"toggle_bot">([&](AppState&, I64 id, bool active) { got.add(id, active); });
  r.add<"get_recent_activity">([&](AppState&, OptU32 limit) { got.add(limit); });
  // Whole numbers are accepted for the double parameters: 25 arrives as 25.0 and is recorded that
  // way, which shows that the conversion took place.
  r.add<"push_bot_config">([&](AppState&, I64 bot, std::uint32_t leverage, double reserve, std::optional<double> max) {
    got.add(bot, leverage, reserve, max);
  });
  r.add<"get_bot_events">([&](AppState&, const std::string& bot, OptU32 limit) { got.add(bot, limit); });
  r.add<"hl_account_set_valid_until">([&](AppState&, const std::string& id, const OptText& date) { got.add(id, date); });
  r.add<"save_vps_credentials">([&](const std::string& url, OptText control, OptText webhook) {
    got.add(url, control, webhook);
  });
  r.add<"reorder_bots">([&](AppState&, const std::vector<I64>& ids) { got.add(ids); });
  r.add<"bot_handel_liste">([&](std::optional<std::int32_t> jahr, OptText konto) { got.add(jahr, konto); });
  r.add<"diktat_start">([&](const std::string& sprache, bool einzeln, std::uint64_t sitzung) {
    got.add(sprache, einzeln, sitzung);
  });
  // A NumberMap turns each member's value into a double, so {"len":14} is recorded as
  // {"len":14.0}.
  r.add<"chart_b_daten">([&](const std::string& s, const std::string& t, const NumberMap& p, OptU32 tage) {
    got.add(s, t, p, tage);
  });
  r.add<"load_candles_from_binance">([&](const std::string& s, const std::vector<std::string>& tf, OptU32 days,
                                         std::optional<bool> mtf) { got.add(s, tf, days, mtf); });
  r.add<"bot_einrichten">([&](AppState&, const NeuerBotProbe& bot) { got.add(bot.name); });
  // These two calls bind the commands' own operations and no recorder. Their rows in the table
  // therefore expect no recorded call even when the command succeeds.
  register_fixed_answer_commands(r);
  register_window_commands(r);
}

// One call from the page with its expected outcome. Both the answer and the received arguments are
// compared as exact text, so a reworded error or a changed number format shows up here.
struct Case {
  const char* command;
  const char* payload;    // JSON text
  bool ok;                // resolved (true) or rejected (false)
  std::string answer;     // the value as JSON text, or the error text
  const char* received;   // what the operation got as JSON text; nullptr: not called
};

const Case kCases[] = {
    // Missing members, declared order, first failure wins.
    {"toggle_bot", R"({"id":3})", false,
     "invalid args `active` for command `toggle_bot`: command toggle_bot missing required key active", nullptr},
    {"toggle_bot", R"({"active":"ja"})", false,
     "invalid args `id` for command `toggle_bot`: command toggle_bot missing required key id", nullptr},
    {"toggle_bot", R"({"id":"3","active":true})", false,
     "invalid args `id` for command `toggle_bot`: invalid type: string \"3\", expected a 64-bit integer", nullptr},
    {"toggle_bot", R"({"id":3.5,"active":true})", false,
     "invalid args `id` for command `toggle_bot`: invalid type: floating point `3.5`, expected a 64-bit integer",
     nullptr},
    {"toggle_bot", R"({"id":null,"active":true})", false,
     "invalid args `id` for command `toggle_bot`: invalid type: null, expected a 64-bit integer", nullptr},
    {"toggle_bot", R"({"id":3,"active":1})", false,
     "invalid args `active` for command `toggle_bot`: invalid type: integer `1`, expected a boolean", nullptr},
    {"toggle_bot", R"({"id":3,"active":true,"extra":{"x":1}})", true, "null", "[3,true]"},
    {"toggle_bot", R"({"id":-9223372036854775808,"active":false})", true, "null", "[-9223372036854775808,false]"},
    {"toggle_bot", R"({"id":9223372036854775808,"active":false})", false,
     "invalid args `id` for command `toggle_bot`: invalid value: integer `9223372036854775808`, expected a 64-bit "
     "integer",
     nullptr},

    // Optional unsigned 32-bit.
    {"get_recent_activity", R"({})", true, "null", "[null]"},
    {"get_recent_activity", R"({"limit":null})", true, "null", "[null]"},
    {"get_recent_activity", R"({"limit":4294967295})", true, "null", "[4294967295]"},
    {"get_recent_activity", R"({"limit":-1})", false,
     "invalid args `limit` for command `get_recent_activity`: invalid value: integer `-1`, expected an unsigned "
     "32-bit integer",
     nullptr},

    // Asynchronous, answered from its task.
    {"push_bot_config", R"({"botId":1,"leverage":4294967296,"reservePct":25,"maxUsdt":null})", false,
     "invalid args `leverage` for command `push_bot_config`: invalid value: integer `4294967296`, expected an "
     "unsigned 32-bit integer",
     nullptr},
    {"push_bot_config", R"({"botId":1,"leverage":-1,"reservePct":25})", false,
     "invalid args `leverage` for command `push_bot_config`: invalid value: integer `-1`, expected an unsigned "
     "32-bit integer",
     nullptr},
    {"push_bot_config", R"({"botId":1,"leverage":5,"reservePct":25,"maxUsdt":null})", true, "null",
     "[1,5,25.0,null]"},
    {"push_bot_config", R"({"botId":1,"leverage":5,"reservePct":12.5,"maxUsdt":250})", true, "null",
     "[1,5,12.5,250.0]"},
    {"push_bot_config", R"({"botId":1,"leverage":5,"reservePct":"25"})", false,
     "invalid args `reservePct` for command `push_bot_config`: invalid type: string \"25\", expected a number",
     nullptr},

    // Keys are exact: a snake_case member does not supply the camelCase key.
    {"get_bot_events", R"({"botId":7})", false,
     "invalid args `botId` for command `get_bot_events`: invalid type: integer `7`, expected a string", nullptr},
    {"get_bot_events", R"({"bot_id":"7"})", false,
     "invalid args `botId` for command `get_bot_events`: command get_bot_events missing required key botId",
     nullptr},
    {"get_bot_events", R"({"botId":"7","limit":20})", true, "null", R"(["7",20])"},

    // An empty optional text is present.
    {"hl_account_set_valid_until", R"({"id":"main","date":""})", true, "null", R"(["main",""])"},
    {"hl_account_set_valid_until", R"({"id":"main"})", true, "null", R"(["main",null])"},
    {"save_vps_credentials", R"({"baseUrl":"https://b.example","controlSecret":"","webhookSecret":null})", true,
     "null", R"(["https://b.example","",null])"},
    {"save_vps_credentials", R"({"baseUrl":"https://b.example","controlSecret":5})", false,
     "invalid args `controlSecret` for command `save_vps_credentials`: invalid type: integer `5`, expected a string",
     nullptr},

    // Lists, widths, maps and records.
    {"reorder_bots", R"({"ids":[3,1,2]})", true, "null", "[[3,1,2]]"},
    {"reorder_bots", R"({"ids":[3,"1"]})", false,
     "invalid args `ids` for command `reorder_bots`: invalid type: string \"1\", expected a 64-bit integer", nullptr},
    {"reorder_bots", R"({"ids":{"a":1}})", false,
     "invalid args `ids` for command `reorder_bots`: invalid type: object, expected a list", nullptr},
    {"bot_handel_liste", R"({"jahr":2026,"konto":"main"})", true, "null", R"([2026,"main"])"},
    {"bot_handel_liste", R"({"jahr":2147483648})", false,
     "invalid args `jahr` for command `bot_handel_liste`: invalid value: integer `2147483648`, expected a 32-bit "
     "integer",
     nullptr},
    {"diktat_start", R"({"sprache":"de","einzeln":true,"sitzung":18446744073709551615})", true, "null",
     R"(["de",true,18446744073709551615])"},
    {"diktat_start", R"({"sprache":"de","einzeln":true,"sitzung":-5})", false,
     "invalid args `sitzung` for command `diktat_start`: invalid value: integer `-5`, expected an unsigned 64-bit "
     "integer",
     nullptr},
    {"chart_b_daten", R"({"symbol":"BTC","timeframe":"1h","parameter":{"len":14,"mult":2.5}})", true, "null",
     R"(["BTC","1h",{"len":14.0,"mult":2.5},null])"},
    {"chart_b_daten", R"({"symbol":"BTC","timeframe":"1h","parameter":null})", false,
     "invalid args `parameter` for command `chart_b_daten`: invalid type: null, expected an object of numbers",
     nullptr},
    {"chart_b_daten", R"({"symbol":"BTC","timeframe":"1h","parameter":{"len":"14"}})", false,
     "invalid args `parameter` for command `chart_b_daten`: invalid type: string \"14\", expected a number", nullptr},
    {"load_candles_from_binance", R"({"symbol":"ETH","timeframes":["1h","4h"],"useMtf":true})", true, "null",
     R"(["ETH",["1h","4h"],null,true])"},
    {"load_candles_from_binance", R"({"symbol":"ETH","timeframes":"1h"})", false,
     "invalid args `timeframes` for command `load_candles_from_binance`: invalid type: string \"1h\", expected a "
     "list",
     nullptr},
    {"bot_einrichten", R"({"eingabe":{"name":"Alpha"}})", true, "null", R"(["Alpha"])"},
    {"bot_einrichten", R"({"eingabe":"Alpha"})", false,
     "invalid args `eingabe` for command `bot_einrichten`: invalid type: string \"Alpha\", expected struct "
     "NeuerBot",
     nullptr},
    // The array form reaches the record's reader; so does a repeated member
    // that a front end noted while parsing.
    {"bot_einrichten", R"({"eingabe":["Alpha"]})", true, "null", R"(["Alpha"])"},
    {"bot_einrichten", R"({"eingabe":{"name":"Alpha","\u0000repeated member":"name"}})", false,
     "invalid args `eingabe` for command `bot_einrichten`: duplicate field `name`", nullptr},
    {"bot_einrichten", R"({"eingabe":{"titel":"Alpha"}})", false,
     "invalid args `eingabe` for command `bot_einrichten`: Feld name fehlt oder ist kein Text", nullptr},

    // The fixed answers and the window commands.
    {"start_bot", R"({"config":"{\"x\":1}"})", true, R"("not_yet_implemented")", nullptr},
    {"start_bot", R"({})", false, "invalid args `config` for command `start_bot`: command start_bot missing required key config",
     nullptr},
    {"stop_bot", R"({"config":1})", true, R"("not_yet_implemented")", nullptr},
    {"get_bot_status", R"({})", true, R"("not_yet_implemented")", nullptr},
    {"bildschirm_schuetzen", R"({"an":true})", true, "null", nullptr},
    {"bildschirm_schuetzen", R"({})", false,
     "invalid args `an` for command `bildschirm_schuetzen`: command bildschirm_schuetzen missing required key an",
     nullptr},
    {"bildschirm_schuetzen", R"({"an":"true"})", false,
     "invalid args `an` for command `bildschirm_schuetzen`: invalid type: string \"true\", expected a boolean",
     nullptr},
    {"einrichtung_link", R"({"ziel":"Vultr"})", false, "Unbekannte Seite", nullptr},
    {"get_app_version", R"(null)", true, R"("0.4.19")", nullptr},
};

TEST(ArgumentReader, EdgeCasesAgainstTheDeclaredRows) {
  TestApp t;
  ASSERT_TRUE(t.app.state());
  Received got;
  CommandRegistry registry;
  bind_recorders(registry, got);
  // self_check returns the problems it finds in the bindings. They are ruled out here so that a
  // wrong binding is not mistaken for a reading error in one of the cases.
  ASSERT_TRUE(registry.self_check().empty());

  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    // The payload text null parses to a JSON null, so get_app_version also covers a call whose
    // payload is not an object.
    Call call(c.command, json::parse(c.payload));
    // dispatch also returns true for calls whose arguments are refused; the refusal arrives
    // through the answer.
    ASSERT_TRUE(dispatch(registry, t.app, call.invocation));
    // Some commands answer from a task, so the result is there only after this wait.
    auto answer = call.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, c.ok) << answer->json;
    EXPECT_EQ(c.ok ? answer->json : answer->error(), c.answer);
    // The calls are taken after the answer has arrived, because before that a task might not have
    // recorded its call yet. Taking them in failing cases as well keeps a stray call from being
    // counted against the next row.
    auto calls = got.take();
    if (c.received == nullptr) {
      EXPECT_TRUE(calls.empty()) << "operation was called";
    } else {
      ASSERT_EQ(calls.size(), 1u);
      // dump prints doubles with a decimal point and integers without one, so [1,5,25.0,null] also
      // confirms the type each argument was read as.
      EXPECT_EQ(calls[0].dump(), c.received);
    }
  }
}

TEST(ArgumentReader, BytesPayloadIsRefusedForCommandsThatReadArguments) {
  TestApp t;
  Received got;
  CommandRegistry registry;
  bind_recorders(registry, got);

  // The payload is raw bytes and has no members to look up. Reading stops at id, the first
  // declared argument, so active is not mentioned.
  Call with_args("toggle_bot", json::binary({0x01, 0x02}));
  ASSERT_TRUE(dispatch(registry, t.app, with_args.invocation));
  auto answer = with_args.wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error(),
            "invalid args `id` for command `toggle_bot`: command toggle_bot expected a value for key id but the IPC "
            "call used a bytes payload");

  // A command without arguments never looks at the payload.
  Call without_args("get_bot_status", json::binary({0x01}));
  ASSERT_TRUE(dispatch(registry, t.app, without_args.invocation));
  answer = without_args.wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  // Checked once for both calls: the refused toggle_bot must not have reached its recorder, and
  // get_bot_status has none.
  EXPECT_TRUE(got.take().empty());
}

TEST(ArgumentReader, ReadsEveryWidthAtItsLimits) {
  // One JSON text, the reader for one C++ type, and whether that reader should accept the value.
  struct Width {
    const char* value;
    std::function<std::expected<void, std::string>(const json&)> read;
    bool ok;
  };
  // The pointer parameter serves only to name the type T; it is null and is not dereferenced. Each
  // call returns a reader for that T which keeps the error but drops the value, so readers of
  // different types fit into one table.
  auto as = []<class T>(T*) {
    return [](const json& v) -> std::expected<void, std::string> {
      auto r = read_json_value<T>(v);
      if (!r) return std::unexpected(r.error());
      return {};
    };
  };
  // The integer rows sit on a type's limit or one step beyond it, for example 4294967295 and
  // 4294967296 for 32 unsigned bits. 1e3 is parsed as a floating-point number, so the integer
  // reader refuses it although its value is whole. The double reader takes it, and also takes the
  // largest unsigned 64-bit integer, which a double can hold only rounded.
  const Width cases[] = {
      {"4294967295", as((std::uint32_t*)nullptr), true},
      {"4294967296", as((std::uint32_t*)nullptr), false},
      {"2147483647", as((std::int32_t*)nullptr), true},
      {"-2147483648", as((std::int32_t*)nullptr), true},
      {"-2147483649", as((std::int32_t*)nullptr), false},
      {"18446744073709551615", as((std::uint64_t*)nullptr), true},
      {"-1", as((std::uint64_t*)nullptr), false},
      {"1e3", as((std::int64_t*)nullptr), false},
      {"1e3", as((double*)nullptr), true},
      {"18446744073709551615", as((double*)nullptr), true},
      {"true", as((double*)nullptr), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(json::parse(c.value)).has_value(), c.ok) << c.value;
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// Both front ends parse with nlohmann, which keeps the last of two equal
// names; the watch notes the first repeated name of every object inside an
// argument, so a record argument still sees it. The window's envelope puts
// the arguments one level deeper than browser mode's body.
TEST(RepeatedMemberWatch, NotesRepeatsInsideArgumentsOnly) {
  // first_depth is the parser depth of the arguments' members: 1 when the arguments are the whole
  // document, 2 when they sit under args in an envelope.
  struct WatchCase {
    int first_depth;
    const char* text;
    const char* expected;  // the record argument's failure, or nullptr
  };
  // In the second row slug repeats before name does, so slug is noted although name appeared
  // first. Repeats in the arguments object, in the envelope around it or in an object nested
  // inside the record leave the record without a note. In the last row the repeated id lies above
  // first_depth and is passed over.
  const WatchCase cases[] = {
      {1, R"({"eingabe":{"name":"a","name":"b"}})", "duplicate field `name`"},
      {1, R"({"eingabe":{"name":"a","slug":"x","slug":"y","name":"c"}})", "duplicate field `slug`"},
      {1, R"({"eingabe":{"name":"a"},"eingabe":{"name":"b"}})", nullptr},  // the arguments object itself
      {1, R"({"eingabe":{"name":"a","inner":{"x":1,"x":2}}})", nullptr},   // a nested object is its own
      {2, R"({"id":1,"args":{"eingabe":{"name":"a","name":"b"}}})", "duplicate field `name`"},
      {2, R"({"id":1,"id":2,"args":{"eingabe":{"name":"a"}}})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The watch gathers names while one text is being parsed, so each parse gets a new one.
    RepeatedMemberWatch watch(c.first_depth);
    auto parsed = json::parse(
        c.text,
        [&](int depth, json::parse_event_t event, json& value) {
          // The callback returns true for each event, so the watch removes nothing from the
          // result; returning false would discard the value just parsed. The final false argument
          // makes a syntax error yield a discarded value and no exception.
          watch.see(depth, event, value);
          return true;
        },
        false);
    ASSERT_FALSE(parsed.is_discarded());
    const json& args = c.first_depth == 2 ? parsed["args"] : parsed;
    // The arguments object must stay free of a note even when it repeats a name itself, as in the
    // third row.
    EXPECT_EQ(repeated_member(args), std::nullopt);
    // args is const, and nlohmann requires the key to exist for this kind of access. Each row
    // therefore has to contain eingabe.
    const auto found = repeated_member(args["eingabe"]);
    if (c.expected) {
      EXPECT_EQ(found, c.expected);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace korvex
