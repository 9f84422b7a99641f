// The credential routines and the page's credential commands against a real
// Secret Service (gnome-keyring on a private session bus).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "modules/credential_store/credential_store.hpp"
#include "support/keyring_session.hpp"

namespace korvex {
namespace {

using namespace credential_store;
using test::KeyringSession;

const std::string kAddress40 = "aBcDeF0123456789abcdef0123456789ABCDEF01";
const std::string kKey64 = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

class CredentialStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KeyringSession::shared(); }
  // Every item of the service goes, so each test starts from an empty store.
  void SetUp() override { keyring().secret_tool({"clear", "service", "korvex-core-b"}); }
  static const KeyringSession& keyring() { return KeyringSession::shared(); }

  static std::optional<std::string> stored(std::string_view key) {
    auto value = read_credential(key);
    EXPECT_TRUE(value.has_value()) << key << ": " << value.error();
    return value ? *value : std::nullopt;
  }
  static void put(std::string_view key, std::string_view value) {
    auto written = write_credential(key, value);
    ASSERT_TRUE(written) << written.error();
  }
  static std::string tool_lookup(const std::string& key) {
    return keyring().secret_tool({"lookup", "service", "korvex-core-b", "key", key}).stdout_text;
  }
};

// An answer of a command: its JSON value, or the error text.
using Answer = std::variant<nlohmann::ordered_json, std::string>;
Answer answer_of(const CommandResult& r) {
  if (r) return *r;
  return r.error();
}
std::string describe(const Answer& a) {
  return std::holds_alternative<std::string>(a) ? "error: " + std::get<std::string>(a)
                                                : std::get<nlohmann::ordered_json>(a).dump();
}
const Answer kNull = nlohmann::ordered_json(nullptr);
Answer refused(std::string text) { return text; }

TEST_F(CredentialStore, WriteReplacesReadIsUntrimmedDeleteOfMissingSucceeds) {
  put("telegram_token", " 12:ab ");
  EXPECT_EQ(stored("telegram_token"), " 12:ab ");
  put("telegram_token", "34:cd");
  EXPECT_EQ(stored("telegram_token"), "34:cd");
  ASSERT_TRUE(delete_credential("telegram_token"));
  EXPECT_EQ(stored("telegram_token"), std::nullopt);
  EXPECT_TRUE(delete_credential("telegram_token"));
  // The routine itself takes any text, also the empty one; only commands refuse blanks.
  put("leer", "");
  EXPECT_EQ(stored("leer"), "");
}

TEST_F(CredentialStore, StoreCredentialTable) {
  struct Case {
    std::string key, value;
    Answer answer;
    std::optional<std::string> afterwards;  // the entry after the call
  };
  const std::string before = "vorher";
  const std::vector<Case> cases = {
      // trimming, refusal of blanks
      {"telegram_token", "  123:abc \t\n", kNull, "123:abc"},
      {"telegram_chat_id", "\u00A0 42\u3000", kNull, "42"},
      {"vps_control_secret", "   ", refused("kein Wert angegeben"), before},
      {"vps_webhook_secret", "", refused("kein Wert angegeben"), before},
      // exchange ids
      {"bx_boerse__main", "OKX", kNull, "okx"},
      {"bx_boerse", " Binance ", kNull, "binance"},
      {"bx_boerse__konto_2", " Kraken ", refused("unbekannte Börse: Kraken"), before},
      {"bx_api_key__main", " key ", kNull, "key"},
      // addresses
      {"hl_master_address__main", " HL: 0X" + kAddress40 + " ", kNull, "0x" + kAddress40},
      {"hl_account_address", kAddress40, kNull, "0x" + kAddress40},
      {"hl_account_address__main", "0x" + kKey64,
       refused("Das ist ein Private Key, keine Adresse — eine Adresse hat nach 0x 40 Zeichen. Den Private Key bitte "
               "nirgends sonst eintragen als bei „Private Key“."),
       before},
      {"hl_master_address__main", "0x1234",
       refused("Keine gültige Adresse — erwartet wird 0x und 40 Zeichen (0–9, a–f)."), before},
      // private keys
      {"hl_private_key__main", " 0X" + kKey64, kNull, "0x" + kKey64},
      {"hl_private_key", kKey64, kNull, "0x" + kKey64},
      {"hl_private_key__main", "0x" + kAddress40,
       refused("Das ist eine Adresse, kein Private Key — der Private Key hat nach 0x 64 Zeichen, eine Adresse nur 40."),
       before},
      {"hl_private_key__main", "hl:" + kKey64,
       refused("Kein gültiger Private Key — erwartet wird 0x und 64 Zeichen (0–9, a–f)."), before},
      // keys the page may not write
      {"vps_base_url", "https://x", refused("dieser Zugang wird hier nicht eingetragen"), before},
      {"claude_api_key", "sk", refused("dieser Zugang wird hier nicht eingetragen"), before},
      {"Telegram_token", "1", refused("dieser Zugang wird hier nicht eingetragen"), before},
      {"telegram_token_main", "1", refused("dieser Zugang wird hier nicht eingetragen"), before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = [" + c.value + "]");
    put(c.key, before);
    const Answer got = answer_of(store_credential(c.key, c.value));
    EXPECT_EQ(got, c.answer) << describe(got);
    EXPECT_EQ(stored(c.key), c.afterwards);
  }
}

TEST_F(CredentialStore, LoadRemoveExistsTable) {
  put("vps_base_url", "https://bot.example:8443");
  put("telegram_token", "geheim-1");
  put("claude_api_key", "geheim-2");
  put("hl_private_key__k2", "geheim-3");
  struct Case {
    std::string command, key;
    Answer answer;
    std::optional<std::string> afterwards;
  };
  const std::vector<Case> cases = {
      {"load", "vps_base_url", nlohmann::ordered_json("https://bot.example:8443"), "https://bot.example:8443"},
      {"load", "telegram_token", refused("dieser Zugang wird nicht herausgegeben"), "geheim-1"},
      {"load", "claude_api_key", refused("dieser Zugang wird nicht herausgegeben"), "geheim-2"},
      {"load", "hl_private_key__k2", refused("dieser Zugang wird nicht herausgegeben"), "geheim-3"},
      {"exists", "vps_base_url", nlohmann::ordered_json(true), "https://bot.example:8443"},
      {"exists", "claude_api_key", nlohmann::ordered_json(true), "geheim-2"},
      {"exists", "fmp_key", nlohmann::ordered_json(false), std::nullopt},
      {"remove", "vps_base_url", refused("dieser Zugang wird hier nicht gelöscht"), "https://bot.example:8443"},
      {"remove", "claude_api_key", refused("dieser Zugang wird hier nicht gelöscht"), "geheim-2"},
      {"remove", "telegram_token", kNull, std::nullopt},
      {"remove", "telegram_token", kNull, std::nullopt},  // already gone: still success
      {"remove", "hl_private_key__k2", kNull, std::nullopt},
      {"remove", "bx_api_secret__nie", kNull, std::nullopt},
      {"load", "vps_base_url", nlohmann::ordered_json("https://bot.example:8443"), "https://bot.example:8443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.key);
    const CommandResult r = c.command == "load"     ? load_credential(c.key)
                            : c.command == "exists" ? credential_exists(c.key)
                                                    : remove_credential(c.key);
    EXPECT_EQ(answer_of(r), c.answer) << describe(answer_of(r));
    EXPECT_EQ(stored(c.key), c.afterwards);
  }
  ASSERT_TRUE(delete_credential("vps_base_url"));
  EXPECT_EQ(answer_of(load_credential("vps_base_url")), kNull);
  EXPECT_EQ(answer_of(credential_exists("vps_base_url")), Answer(nlohmann::ordered_json(false)));
}

TEST_F(CredentialStore, OverviewListsElevenKeysInOrderWithPresence) {
  put("hl_private_key", "k");
  put("telegram_chat_id", "1");
  put("vps_webhook_secret", "w");
  put("bx_api_key__main", "nur pro Konto");  // the per-account form is not the global key
  auto overview = credential_overview();
  ASSERT_TRUE(overview);
  const auto expected = nlohmann::ordered_json::parse(R"([
    ["hl_private_key", true], ["bx_boerse", false], ["bx_api_key", false], ["bx_api_secret", false],
    ["bx_api_passphrase", false], ["hl_master_address", false], ["hl_account_address", false],
    ["telegram_token", false], ["telegram_chat_id", true], ["vps_control_secret", false],
    ["vps_webhook_secret", true]])");
  EXPECT_EQ(*overview, expected);
}

TEST_F(CredentialStore, LimitsOfKeyAndValue) {
  const std::string too_long_key = "Attribute 'user' is longer than platform limit of 513 chars";
  const std::string too_long_value = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string astral = "😀";  // two UTF-16 units
  struct Case {
    std::string name, key, value;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"513-byte key", std::string(513, 'k'), "v", std::nullopt},
      {"514-byte key", std::string(514, 'k'), "v", too_long_key},
      {"513 bytes of 3-byte letters", repeat("€", 171), "v", std::nullopt},
      {"514 bytes, 172 letters", repeat("€", 171) + "k", "v", too_long_key},
      {"1280 ASCII", "wert", std::string(1280, 'a'), std::nullopt},
      {"1281 ASCII", "wert", std::string(1281, 'a'), too_long_value},
      {"1278 + astral = 1280 units", "wert", std::string(1278, 'a') + astral, std::nullopt},
      {"1279 + astral = 1281 units", "wert", std::string(1279, 'a') + astral, too_long_value},
      {"640 astral = 1280 units", "wert", repeat(astral, 640), std::nullopt},
      {"641 astral = 1282 units", "wert", repeat(astral, 641), too_long_value},
      {"1280 three-byte letters", "wert", repeat("€", 1280), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key_error = c.key.size() > 513;
    if (!key_error) put(c.key, "vorher");
    auto written = write_credential(c.key, c.value);
    if (c.error) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), *c.error);
      if (key_error) {
        auto read = read_credential(c.key);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), too_long_key);
        auto removed = delete_credential(c.key);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), too_long_key);
      } else {
        EXPECT_EQ(stored(c.key), "vorher");
      }
    } else {
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(stored(c.key), c.value);
      EXPECT_TRUE(delete_credential(c.key));
    }
  }
  // The page's command passes the limit text on unchanged.
  EXPECT_EQ(answer_of(store_credential("telegram_token", std::string(1281, 'x'))), refused(too_long_value));
}

TEST_F(CredentialStore, SecretToolFindsOurItemsAndWeFindItsItems) {
  put("interop_a", "wert-ä😀 ");
  EXPECT_EQ(tool_lookup("interop_a"), "wert-ä😀 ");
  const auto listing = keyring().secret_tool({"search", "--all", "service", "korvex-core-b", "key", "interop_a"});
  EXPECT_NE((listing.stdout_text + listing.stderr_text).find("label = Korvex·Core: interop_a"), std::string::npos)
      << listing.stdout_text << listing.stderr_text;

  ASSERT_EQ(keyring().secret_tool({"store", "--label=fremd", "service", "korvex-core-b", "key", "interop_b"},
                                  "vom Werkzeug").exit_code, 0);
  EXPECT_EQ(stored("interop_b"), "vom Werkzeug");
  EXPECT_EQ(answer_of(credential_exists("interop_b")), Answer(nlohmann::ordered_json(true)));

  // Writing over the tool's item replaces it: one item, the new value.
  put("interop_b", "neu");
  EXPECT_EQ(tool_lookup("interop_b"), "neu");
  const auto items = keyring().secret_tool({"search", "--all", "service", "korvex-core-b", "key", "interop_b"});
  const auto all = items.stdout_text + items.stderr_text;
  std::size_t count = 0;
  for (auto at = all.find("[/"); at != std::string::npos; at = all.find("[/", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << all;

  ASSERT_TRUE(delete_credential("interop_b"));
  EXPECT_NE(keyring().secret_tool({"lookup", "service", "korvex-core-b", "key", "interop_b"}).exit_code, 0);
  // Another service's item of the same key is not ours.
  ASSERT_EQ(keyring().secret_tool({"store", "--label=x", "service", "anderer-dienst", "key", "interop_c"}, "x").exit_code, 0);
  EXPECT_EQ(stored("interop_c"), std::nullopt);
}

TEST_F(CredentialStore, NonUtf8SecretReadsAsEncodingError) {
  for (const std::string key : {"telegram_token", "roh"}) {
    ASSERT_EQ(keyring().secret_tool({"store", "--label=roh", "service", "korvex-core-b", "key", key}, "\xff\xfe\x41").exit_code, 0);
    auto read = read_credential(key);
    ASSERT_FALSE(read) << key;
    EXPECT_EQ(read.error(), "Data is not UTF-8 encoded");
    EXPECT_EQ(answer_of(credential_exists(key)), Answer(nlohmann::ordered_json(false)));
  }
  auto overview = credential_overview();
  ASSERT_TRUE(overview);
  EXPECT_EQ((*overview)[7], nlohmann::ordered_json::parse(R"(["telegram_token", false])"));
  EXPECT_EQ(read_account_credential("roh", "x"), "");
  // Nor does the store take what it could not give back.
  auto written = write_credential("roh", "\xc3\x28");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Data is not UTF-8 encoded");
}

TEST_F(CredentialStore, ReadAccountCredentialTrimsAndDropsErrors) {
  put("hl_account_address__k1", " 0xabc \n");
  EXPECT_EQ(read_account_credential("hl_account_address", "k1"), "0xabc");
  EXPECT_EQ(read_account_credential("hl_account_address", "k2"), "");
  EXPECT_EQ(read_account_credential(std::string(600, 'x'), "k1"), "");
}

TEST_F(CredentialStore, MigrateAccountCredentialsTable) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> before;
    std::optional<std::string> old_id;
    std::string new_id;
    std::size_t moved;
    std::vector<std::pair<std::string, std::optional<std::string>>> after;
  };
  const std::vector<Case> cases = {
      {"plain keys move to main, blank stays",
       {{"hl_private_key", " 0xkey "}, {"hl_master_address", "   "}, {"hl_account_address", "0xacc"}},
       std::nullopt, "main", 2,
       {{"hl_private_key", std::nullopt}, {"hl_private_key__main", " 0xkey "}, {"hl_master_address", "   "},
        {"hl_master_address__main", std::nullopt}, {"hl_account_address", std::nullopt},
        {"hl_account_address__main", "0xacc"}}},
      {"second run moves nothing", {}, std::nullopt, "main", 0,
       {{"hl_private_key__main", " 0xkey "}, {"hl_account_address__main", "0xacc"}}},
      {"between accounts, an existing new entry is overwritten",
       {{"hl_private_key__a", "pk-a"}, {"hl_private_key__b", "pk-b-alt"}, {"bx_api_key__a", "bleibt"}},
       std::string("a"), "b", 1,
       {{"hl_private_key__a", std::nullopt}, {"hl_private_key__b", "pk-a"}, {"bx_api_key__a", "bleibt"}}},
      {"same id is skipped", {{"hl_master_address__c", "m"}}, std::string("c"), "c", 0,
       {{"hl_master_address__c", "m"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [k, v] : c.before) put(k, v);
    const auto old_id = c.old_id ? std::optional<std::string_view>(*c.old_id) : std::nullopt;
    EXPECT_EQ(migrate_account_credentials(old_id, c.new_id), c.moved);
    for (const auto& [k, v] : c.after) EXPECT_EQ(stored(k), v) << k;
  }
}

TEST_F(CredentialStore, CallsFromManyThreadsAtOnceKeepTheirValuesApart) {
  constexpr int kThreads = 8, kRounds = 10;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      const std::string key = "faden_" + std::to_string(t);
      for (int r = 0; r < kRounds; ++r) {
        const std::string value = key + "_" + std::to_string(r);
        if (!write_credential(key, value)) ++wrong;
        auto back = read_credential(key);
        if (!back || *back != value) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(stored("faden_" + std::to_string(t)), "faden_" + std::to_string(t) + "_" + std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace korvex
