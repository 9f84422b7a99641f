/*
 * Runs argument lists through parse_options and checks both outcomes: the filled Options, or the
 * exact German text of the refusal.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvex {
namespace {

// Puts a program name in front, as argv[0] would be. The vector is taken by value, so the caller's
// list stays unchanged.
std::expected<Options, std::string> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "korvex-core");
  return parse_options(static_cast<int>(args.size()), args.data());
}

TEST(Options, ReadsEveryFlag) {
  auto o = parse({"--browser", "--no-open", "--port", "8123", "--data-dir", "/tmp/x"});
  ASSERT_TRUE(o) << o.error();
  EXPECT_TRUE(o->browser);
  EXPECT_TRUE(o->no_open);
  EXPECT_EQ(o->port, 8123);
  EXPECT_EQ(o->data_dir, std::filesystem::path("/tmp/x"));
  // Six arguments were passed and six are kept, so the program name is not counted among them.
  EXPECT_EQ(o->arguments.size(), 6u);
  EXPECT_FALSE(o->show_version);
}

TEST(Options, RefusesBadInputWithGermanText) {
  // 70000 lies above the highest port, 65535, and 12x starts with a valid number, so a partial
  // parse would show up here.
  struct Case {
    std::vector<const char*> args;
    std::string text;
  } cases[] = {
      {{"--port"}, "--port erwartet einen Wert"},
      {{"--port", "70000"}, "--port: ungültiger Port \"70000\""},
      {{"--port", "12x"}, "--port: ungültiger Port \"12x\""},
      {{"--data-dir", ""}, "--data-dir erwartet einen Ordner"},
      {{"--verbose"}, "Unbekannte Option \"--verbose\" (siehe --help)"},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    ASSERT_FALSE(o) << c.text;
    EXPECT_EQ(o.error(), c.text);
  }
}

TEST(Options, RelativeDataDirBecomesAbsolute) {
  auto o = parse({"--data-dir", "daten"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->data_dir->is_absolute());
  EXPECT_EQ(o->data_dir->filename(), "daten");
}

}  // namespace
}  // namespace korvex
