// trade_history.json read through the dispatcher: one table of file contents
// and what the command answers.
#include "modules/bot_handel/trade_history.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "support/dispatch_call.hpp"
#include "support/temp_dir.hpp"

namespace korvex::bot_handel {
namespace {

// The flag decides how to read the text, so a test checks both.
struct Answer {
  bool ok;
  std::string text;  // the JSON answer, or the error text
};

// Sends the command through the same registry and dispatcher as the program and waits for its
// reply. A missing reply becomes a failed Answer, so the caller's comparison fails instead of an
// empty result being dereferenced.
Answer call_history(App& app) {
  test::Call call("get_trade_history", nlohmann::json::object());
  EXPECT_TRUE(dispatch(command_registry(), app, call.invocation));
  auto answer = call.wait();
  if (!answer) return {false, "no answer"};
  return {answer->ok, answer->ok ? answer->json : answer->error()};
}

// Member order matters: the app's initializer reads the data path and takes the runtime, so both
// must be declared before it. The destructor body runs ahead of member destruction, which stops
// the runtime while the app still exists. The data path is only named here, not created.
struct Folder {
  test::TempDir dir;
  std::filesystem::path data = dir / "daten" / "korvex";
  Runtime runtime{1};
  App app{[this] {
            Options o;
            o.data_dir = data;
            return o;
          }(),
          runtime};
  ~Folder() { runtime.stop(); }
};

// Members without the surrounding braces or a final comma, so that rows can put other members
// before or after them.
constexpr const char* kEintrag =
    R"("id":"t1","timestamp":"2026-01-02T10:00:00Z","symbol":"BTC","direction":"long","size":0.5,"price":64000,)"
    R"("type":"market","source":"bot")";

TEST(TradeHistory, FileTable) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // nothing: no file
    std::string answer;               // JSON, or the error text when it does not start with "["
  };
  const std::string eintrag = kEintrag;
  // The expected output differs from the input in one value: the price 64000 comes back as
  // 64000.0. It ends in a comma because a row still has to add the note and the closing brace.
  const std::string gelesen =
      R"({"id":"t1","timestamp":"2026-01-02T10:00:00Z","symbol":"BTC","direction":"long","size":0.5,"price":64000.0,)"
      R"("type":"market","source":"bot",)";
  // Positions count from 1 and point at the character where reading stopped. For the entry without
  // source that is the closing brace on the third line: 3 blanks, 9 characters for size, 10 for
  // price and 15 for type make 37, so the brace is column 38. A repeated name is reported at its
  // own closing quote, column 15. An array of eight members is taken with an empty note, one of
  // seven is refused.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "[]"},
      {"blanks and line breaks only", " \n\t\r\n ", "[]"},
      {"an empty list", "[]", "[]"},
      {"entry without note", "[{" + eintrag + "}]", "[" + gelesen + R"("note":""}])"},
      {"note given, members in another order, an extra member dropped",
       R"([{"note":"von Hand","extra":{"x":[1]},)" + eintrag + "}]", "[" + gelesen + R"("note":"von Hand"}])"},
      {"entry as an array of its members",
       R"([["t1","2026-01-02T10:00:00Z","BTC","long",0.5,64000,"market","bot"]])", "[" + gelesen + R"("note":""}])"},
      {"entry without source",
       "[\n  {\"id\":\"t1\",\"timestamp\":\"x\",\"symbol\":\"BTC\",\"direction\":\"long\",\n   \"size\":1,\"price\":2,"
       "\"type\":\"market\"}\n]",
       "kein gültiges JSON: missing field `source` at line 3 column 38"},
      {"a text where a number belongs", "[{" + eintrag + R"(,"note":"a"},)" + "\n{" +
                                            std::string(kEintrag).replace(std::string(kEintrag).find("0.5"), 3, "\"0.5\"") +
                                            "}]",
       R"(kein gültiges JSON: invalid type: string "0.5", expected a number at line 2 column 92)"},
      {"an array one member short", R"([["t1","x","BTC","long",0.5,1,"market"]])",
       "kein gültiges JSON: invalid length 7, expected struct TradeEntry with 9 elements at line 1 column 39"},
      {"not a list", "{" + eintrag + "}",
       "kein gültiges JSON: invalid type: object, expected a sequence at line 1 column 136"},
      {"trailing text", "[] []", "kein gültiges JSON: trailing characters at line 1 column 4"},
      {"a member twice", R"([{"id":"a","id":"b"}])", "kein gültiges JSON: duplicate field `id` at line 1 column 15"},
      {"Latin-1 text", "[{\"id\":\"M\xfcnze\"}]", "nicht lesbar: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    // Without a file the folder is not created either, so the last check of the loop shows that
    // the command itself made it.
    if (c.file) {
      std::filesystem::create_directories(f.data);
      // Binary mode keeps the line breaks and the Latin-1 byte as given. The temporary stream
      // closes at the end of this statement, before the command reads the file.
      std::ofstream(f.data / "trade_history.json", std::ios::binary) << *c.file;
    }
    auto answer = call_history(f.app);
    const bool json_answer = c.answer.starts_with("[");
    EXPECT_EQ(answer.ok, json_answer) << answer.text;
    EXPECT_EQ(answer.text, c.answer);
    EXPECT_TRUE(std::filesystem::is_directory(f.data)) << "the data folder exists afterwards";
  }
}

TEST(TradeHistory, UnreadableFileAndFolder) {
  {
    Folder f;
    // A directory under the file's name exists but cannot be read as a file.
    std::filesystem::create_directories(f.data / "trade_history.json");
    auto answer = call_history(f.app);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "nicht lesbar: Is a directory");
  }
  {
    Folder f;
    std::filesystem::create_directories(f.data.parent_path());
    // Only the parent is created, so a plain file can occupy the path where the command needs its
    // folder.
    std::ofstream(f.data) << "a file where the folder belongs";
    auto answer = call_history(f.app);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with("Datenverzeichnis nicht anlegbar: ")) << answer.text;
  }
}

TEST(TradeHistory, NoDataFolderNamed) {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Copied into strings because the pointers from getenv may no longer hold once the environment
  // is changed.
  const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
  const std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  Runtime runtime{1};
  App app(Options{}, runtime);
  auto answer = call_history(app);
  // The runtime stops and the variables return before the first check of the answer. A variable
  // that was unset at the start stays unset.
  runtime.stop();
  if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
  if (saved_xdg) ::setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.text.starts_with("Kein Datenverzeichnis: ")) << answer.text;
}

}  // namespace
}  // namespace korvex::bot_handel
