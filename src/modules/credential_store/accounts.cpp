/*
 * Manages trading accounts whose data is split between database rows and credential store entries
 * keyed by the account id. The commands that use the database hold its lock across their checks
 * and writes, run cached statements inside catch_sqlite and hand failures back as text. Listing
 * reads the rows first and then looks up the credentials for each row. The setters learn that
 * their target does not exist from an UPDATE that changed no row. The id is made once from the
 * first name and then stays, since credentials and bots refer to it.
 */
#include "modules/credential_store/accounts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "db/activity_log.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::credential_store {

using platform::trim_white_space;
namespace {

// The id as second sort key keeps the order stable when two rows share a sort_order.
constexpr std::string_view kSelectAccounts =
    "SELECT id, name, sort_order, api_valid_until, testnet FROM hl_accounts ORDER BY sort_order, id";
constexpr std::string_view kCountAccount = "SELECT COUNT(*) FROM hl_accounts WHERE id = ?1";
// An empty table gives -1 + 1 = 0 for the first account; with 4 as the highest value the next one
// gets 5. Gaps left by removed accounts are not filled.
constexpr std::string_view kNextSortOrder = "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM hl_accounts";
constexpr std::string_view kInsertAccount = "INSERT INTO hl_accounts (id, name, sort_order) VALUES (?1, ?2, ?3)";
constexpr std::string_view kRenameAccount = "UPDATE hl_accounts SET name = ?1 WHERE id = ?2";
constexpr std::string_view kSelectName = "SELECT name FROM hl_accounts WHERE id = ?1";
constexpr std::string_view kDeleteAccount = "DELETE FROM hl_accounts WHERE id = ?1";
constexpr std::string_view kDetachBots = "UPDATE bot_instances SET account_id = NULL WHERE account_id = ?1";
// One name is enough, as it is used just to tell the user which bot blocks the change.
constexpr std::string_view kBotOnAccount = "SELECT name FROM bot_instances WHERE account_id = ?1 LIMIT 1";
constexpr std::string_view kSetTestnet = "UPDATE hl_accounts SET testnet = ?1 WHERE id = ?2";
constexpr std::string_view kSelectTestnet = "SELECT testnet FROM hl_accounts WHERE id = ?1";
constexpr std::string_view kSetValidUntil = "UPDATE hl_accounts SET api_valid_until = ?1 WHERE id = ?2";
constexpr std::string_view kSetBotAccount = "UPDATE bot_instances SET account_id = ?1 WHERE id = ?2";

constexpr std::string_view kNoName = "Das Konto braucht einen Namen.";
constexpr std::string_view kNameTooLong = "Der Name ist zu lang (höchstens 60 Zeichen).";
constexpr std::string_view kTooManyAccounts = "Zu viele Konten mit diesem Namen.";
constexpr std::size_t kMaxNameCharacters = 60;
constexpr std::size_t kMaxSlugCharacters = 40;
// Highest suffix tried for a taken slug: the bare slug and "_2" to "_999" give 999 candidates.
constexpr int kMaxSlugVariant = 999;

std::string unknown_account(std::string_view id) { return fmt::format("Das Konto „{}“ gibt es nicht.", id); }

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Answers whether an entry exists; the value read is dropped here, so the list carries flags
// instead of keys.
bool present(std::string_view name, std::string_view account_id) {
  auto value = read_credential(account_key(name, account_id));
  return value && value->has_value();
}

bool is_exchange_id(std::string_view text) {
  return std::find(kExchangeIds.begin(), kExchangeIds.end(), text) != kExchangeIds.end();
}

// One row of the list before its credentials are looked up.
struct AccountRow {
  std::string id, name;
  std::int64_t sort_order = 0;
  std::optional<std::string> api_valid_until;
  bool testnet = false;
};

// Builds the page's item from a row plus its credential entries. The row's id goes into every
// lookup, so it is moved out only after the last of them.
AccountItem item_of(AccountRow row, Date today) {
  AccountItem item;
  // Seven reads in the documented order; an unreadable entry counts as absent.
  item.has_private_key = present("hl_private_key", row.id);
  item.has_master_address = present("hl_master_address", row.id);
  item.has_account_address = present("hl_account_address", row.id);
  // A missing, unreadable or unknown exchange id leaves the item's default, "hyperliquid".
  if (auto boerse = read_credential(account_key("bx_boerse", row.id)); boerse && *boerse && is_exchange_id(**boerse))
    item.boerse = **boerse;
  item.has_api_key = present("bx_api_key", row.id);
  item.has_api_secret = present("bx_api_secret", row.id);
  item.has_api_passphrase = present("bx_api_passphrase", row.id);

  // Must run before api_valid_until is moved out of the row below. A stored text that is not a
  // date leaves api_ablauf empty while the text itself is still listed.
  if (row.api_valid_until) item.api_ablauf = api_wallet_expiry(*row.api_valid_until, today);
  item.id = std::move(row.id);
  item.name = std::move(row.name);
  item.sort_order = row.sort_order;
  item.api_valid_until = std::move(row.api_valid_until);
  item.testnet = row.testnet;
  return item;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const AccountItem& item) {
  json = nlohmann::ordered_json::object();
  json["id"] = item.id;
  json["name"] = item.name;
  json["has_private_key"] = item.has_private_key;
  json["has_master_address"] = item.has_master_address;
  json["has_account_address"] = item.has_account_address;
  json["sort_order"] = item.sort_order;
  // An absent value is written as null instead of being left out, so the page finds the key either
  // way.
  json["api_valid_until"] = item.api_valid_until ? nlohmann::ordered_json(*item.api_valid_until) : nullptr;
  json["api_ablauf"] = item.api_ablauf ? nlohmann::ordered_json(*item.api_ablauf) : nullptr;
  json["testnet"] = item.testnet;
  json["boerse"] = item.boerse;
  json["has_api_key"] = item.has_api_key;
  json["has_api_secret"] = item.has_api_secret;
  json["has_api_passphrase"] = item.has_api_passphrase;
}

// Walks the name one UTF-8 character at a time, keeping ASCII letters and digits, spelling out
// umlauts and turning each run of other characters into one "_". For example " Müller & Söhne "
// becomes "mueller_soehne": the space, the "&" and the second space form a single gap.
std::string account_slug(std::string_view name) {
  const std::string lower = platform::to_lower_case(trim_white_space(name));
  std::string slug;
  bool last_was_gap = false;
  for (std::size_t i = 0; i < lower.size();) {
    const auto lead = static_cast<unsigned char>(lower[i]);
    // The lead byte tells how many bytes the character has. A character cut off at the end of the
    // text does not read past it, because substr stops at the end.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view character = std::string_view(lower).substr(i, length);
    i += length;
    const char c = character.front();
    if (character == "ß") slug += "ss";
    else if (character == "ä") slug += "ae";
    else if (character == "ö") slug += "oe";
    else if (character == "ü") slug += "ue";
    else if (length == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) slug += c;
    else {
      // No "_" at the start and none after another; last_was_gap is what joins neighbouring gaps.
      if (!slug.empty() && !last_was_gap) slug += '_';
      last_was_gap = true;
      continue;
    }
    last_was_gap = false;
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  // A name such as "!!!" passes the blank check in hl_account_add but leaves no usable character
  // here.
  if (slug.empty()) return "konto";
  // Cut after dropping the trailing gaps, so a cut slug may end in "_".
  if (slug.size() > kMaxSlugCharacters) slug.resize(kMaxSlugCharacters);
  return slug;
}

std::expected<bool, std::string> account_exists(db::Connection& connection, std::string_view id) {
  return db::catch_sqlite([&] {
    auto& query = connection.cached(kCountAccount);
    query.bind(1, std::string(id));
    query.executeStep();
    // COUNT(*) yields one row even when nothing matches, so the result of the step needs no check.
    const bool found = query.getColumn(0).getInt64() > 0;
    // Stepping stopped on a row; the reset ends the read instead of leaving the cached statement
    // open on it.
    query.reset();
    return found;
  });
}

// Collects the rows completely before the first credential lookup, so the statement has run to its
// end by then. A database error fails the whole list, whereas an unreadable credential just clears
// its own flag.
std::expected<std::vector<AccountItem>, std::string> list_accounts(db::Connection& connection, Date today) {
  auto rows = db::catch_sqlite([&] {
    std::vector<AccountRow> found;
    auto& query = connection.cached(kSelectAccounts);
    while (query.executeStep()) {
      AccountRow row;
      row.id = query.getColumn(0).getString();
      row.name = query.getColumn(1).getString();
      row.sort_order = query.getColumn(2).getInt64();
      // A NULL date stays empty, which keeps "no date set" apart from an empty text.
      if (!query.getColumn(3).isNull()) row.api_valid_until = query.getColumn(3).getString();
      row.testnet = query.getColumn(4).getInt64() != 0;
      found.push_back(std::move(row));
    }
    return found;
  });
  if (!rows) return std::unexpected(rows.error());
  std::vector<AccountItem> items;
  items.reserve(rows->size());
  for (auto& row : *rows) items.push_back(item_of(std::move(row), today));
  return items;
}

std::expected<std::vector<AccountItem>, std::string> list_accounts(db::Connection& connection) {
  return list_accounts(connection, local_today());
}

// Hyperliquid, also assumed for an empty exchange, needs its three entries and a non-blank expiry
// date; whether that date has passed is not weighed here. OKX, Bitget and KuCoin need a passphrase
// on top of key and secret, the other exchanges do not.
bool account_complete(const AccountItem& item) {
  const std::string_view boerse = item.boerse;
  if (boerse.empty() || boerse == "hyperliquid")
    return item.has_private_key && item.has_master_address && item.has_account_address && item.api_valid_until &&
           !trim_white_space(*item.api_valid_until).empty();
  if (boerse == "okx" || boerse == "bitget" || boerse == "kucoin")
    return item.has_api_key && item.has_api_secret && item.has_api_passphrase;
  return item.has_api_key && item.has_api_secret;
}

bool select_account_testnet(db::Connection& connection, std::string_view id) {
  auto testnet = db::catch_sqlite([&] {
    auto& query = connection.cached(kSelectTestnet);
    query.bind(1, std::string(id));
    // The column is read only if the step found a row; without one the && already gives false.
    const bool on = query.executeStep() && query.getColumn(0).getInt64() != 0;
    query.reset();
    return on;
  });
  // A failed query also comes out as false, so the caller cannot tell it from an account with the
  // flag off.
  return testnet && *testnet;
}

std::expected<std::vector<AccountItem>, std::string> hl_account_list(AppState& state, Date today) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  return list_accounts(**db, today);
}

// Checks the name before taking the lock, then finds a free id, appends the row at the end of the
// list order and answers the new id, which may differ from the plain slug.
std::expected<std::string, std::string> hl_account_add(AppState& state, std::string_view name) {
  const std::string trimmed(trim_white_space(name));
  if (trimmed.empty()) return fail(kNoName);
  // Measured with character_count rather than in bytes, since an umlaut takes two bytes in UTF-8.
  if (platform::character_count(trimmed) > kMaxNameCharacters) return fail(kNameTooLong);

  // Held from the id search to the insert, so no other command using this lock can take the id in
  // between.
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;

  const std::string slug = account_slug(trimmed);
  std::string id = slug;
  // With "main" and "main_2" taken, n = 2 tests "main", n = 3 tests "main_2" and n = 4 finds
  // "main_3" free. The suffix comes after the cut to 40 characters, so an id can reach 44.
  for (int n = 2;; ++n) {
    auto taken = account_exists(connection, id);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) break;
    // Reached with n = 1000 once "_999" is taken too.
    if (n > kMaxSlugVariant) return fail(kTooManyAccounts);
    id = fmt::format("{}_{}", slug, n);
  }

  // Sets id, name and order; the expiry date and the test-net flag are left to the table's
  // defaults.
  auto inserted = db::catch_sqlite([&] {
    auto& next = connection.cached(kNextSortOrder);
    next.executeStep();
    const std::int64_t sort_order = next.getColumn(0).getInt64();
    next.reset();
    auto& insert = connection.cached(kInsertAccount);
    insert.bind(1, id);
    insert.bind(2, trimmed);
    insert.bind(3, sort_order);
    insert.exec();
  });
  if (!inserted) return std::unexpected(inserted.error());
  db::log_activity(connection, "setup", "hl_account_added", {{"name", trimmed}});
  return id;
}

// Changes the display name alone. The id keeps the form it got from the first name, so credential
// keys and the bots' account_id stay valid.
std::expected<void, std::string> hl_account_rename(AppState& state, std::string_view id, std::string_view name) {
  const std::string trimmed(trim_white_space(name));
  if (trimmed.empty()) return fail(kNoName);

  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto changed = db::catch_sqlite([&] {
    auto& update = (**db).cached(kRenameAccount);
    update.bind(1, trimmed);
    update.bind(2, std::string(id));
    return update.exec();
  });
  if (!changed) return std::unexpected(changed.error());
  // exec() answers the number of changed rows; 0 means that no account has this id.
  if (*changed == 0) return std::unexpected(unknown_account(id));
  return {};
}

// Deletes in the order credentials, row, bot ties, and stops at the first failure among the
// credentials or the row.
std::expected<void, std::string> hl_account_remove(AppState& state, std::string_view id) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;

  // Fetched up front because the activity log needs the name once the row is gone; it also shows
  // whether the account exists.
  auto name = db::catch_sqlite([&]() -> std::optional<std::string> {
    auto& query = connection.cached(kSelectName);
    query.bind(1, std::string(id));
    if (!query.executeStep()) return std::nullopt;
    std::string found = query.getColumn(0).getString();
    query.reset();
    return found;
  });
  if (!name || !*name) return std::unexpected(unknown_account(id));

  // Every per-account entry goes, the exchange ones too: a later account of
  // the same name gets the same id and must not inherit old keys.
  for (const std::string_view key : kAccountKeys)
    if (auto removed = delete_credential(account_key(key, id)); !removed) return std::unexpected(removed.error());

  // Comes after the credentials on purpose: if one of those cannot be deleted, the account stays
  // listed and the removal can be tried again. The other order could leave keys behind with no
  // account to reach them.
  auto deleted = db::catch_sqlite([&] {
    auto& remove = connection.cached(kDeleteAccount);
    remove.bind(1, std::string(id));
    remove.exec();
  });
  if (!deleted) return std::unexpected(deleted.error());
  // The account is gone either way; a bot left pointing at it finds no account.
  (void)db::catch_sqlite([&] {
    auto& detach = connection.cached(kDetachBots);
    detach.bind(1, std::string(id));
    detach.exec();
  });
  db::log_activity(connection, "setup", "hl_account_deleted", {{"name", **name}});
  return {};
}

std::expected<void, std::string> hl_account_set_testnet(AppState& state, std::string_view id, bool testnet) {
  // Held over both the bot check and the update; otherwise set_bot_account could tie a bot to the
  // account between the two.
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;

  // A bot on the account would switch networks under its open positions; when
  // that cannot be ruled out, nothing changes.
  auto bot = db::catch_sqlite([&]() -> std::optional<std::string> {
    auto& query = connection.cached(kBotOnAccount);
    query.bind(1, std::string(id));
    // An empty optional means the query worked and found no bot, which is different from the error
    // case handled below.
    if (!query.executeStep()) return std::nullopt;
    std::string found = query.getColumn(0).getString();
    query.reset();
    return found;
  });
  if (!bot) return std::unexpected(bot.error());
  // A tied bot blocks the call whether it is running or not, and even if the flag already has the
  // wanted value, because the query looks at account_id alone.
  if (*bot)
    return std::unexpected(fmt::format(
        "Auf diesem Konto handelt der Bot „{}“. Für Testnetz oder echten Handel ein eigenes Konto anlegen.", **bot));

  auto changed = db::catch_sqlite([&] {
    auto& update = connection.cached(kSetTestnet);
    update.bind(1, testnet ? 1 : 0);
    update.bind(2, std::string(id));
    return update.exec();
  });
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return std::unexpected(unknown_account(id));
  return {};
}

std::expected<void, std::string> hl_account_set_valid_until(AppState& state, std::string_view id,
                                                            const std::optional<std::string>& date) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());

  // Stays empty when the date is missing or blank, and the update then clears the column.
  std::optional<std::string> stored;
  if (date) {
    const std::string_view trimmed = trim_white_space(*date);
    if (!trimmed.empty()) {
      const auto parsed = parse_date(trimmed);
      if (!parsed) return std::unexpected(fmt::format("Ungültiges Datum: {}", trimmed));
      // Stored in the padded form, so the input "2025-3-7" is saved as "2025-03-07".
      stored = format_date(*parsed);
    }
  }

  auto changed = db::catch_sqlite([&] {
    auto& update = (**db).cached(kSetValidUntil);
    // bind with just an index binds NULL.
    if (stored) update.bind(1, *stored);
    else update.bind(1);
    update.bind(2, std::string(id));
    return update.exec();
  });
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return std::unexpected(unknown_account(id));
  return {};
}

// The pairs carry the plain key names without the account id, in the order of kHyperliquidKeys. An
// id with no entries gets false in each pair.
nlohmann::ordered_json hl_account_credential_status(std::string_view id) {
  auto pairs = nlohmann::ordered_json::array();
  for (const std::string_view key : kHyperliquidKeys)
    pairs.push_back(nlohmann::ordered_json::array({std::string(key), present(key, id)}));
  return pairs;
}

// Ties the bot to an account, or unties it when the id is missing or blank.
std::expected<void, std::string> set_bot_account(AppState& state, std::int64_t bot_id,
                                                 const std::optional<std::string>& account_id) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;

  std::optional<std::string> account;
  if (account_id) {
    const std::string_view trimmed = trim_white_space(*account_id);
    if (!trimmed.empty()) {
      // Checked under the same lock as the update, so hl_account_remove cannot delete the account
      // in between.
      auto exists = account_exists(connection, trimmed);
      if (!exists) return std::unexpected(exists.error());
      if (!*exists) return std::unexpected(unknown_account(trimmed));
      account = std::string(trimmed);
    }
  }

  auto changed = db::catch_sqlite([&] {
    auto& update = connection.cached(kSetBotAccount);
    if (account) update.bind(1, *account);
    else update.bind(1);
    update.bind(2, bot_id);
    return update.exec();
  });
  if (!changed) return std::unexpected(changed.error());
  // The account was checked above, so 0 changed rows can only mean an unknown bot.
  if (*changed == 0) return std::unexpected(fmt::format("Den Bot mit der Nummer {} gibt es nicht.", bot_id));
  return {};
}

}  // namespace korvex::credential_store
