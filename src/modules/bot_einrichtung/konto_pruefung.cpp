/*
 * Decides whether an account may serve a new bot and collects its access values in a
 * KontoPruefung. Bots and account names are loaded first, because the refusals name the account
 * and the bot that already uses it. Then the stored exchange picks one of two branches, and each
 * reads and checks its own set of credentials. At the end the account address is compared with
 * those of the accounts that already have a bot. The database lock is taken twice for short reads
 * and is not held by this code while credentials are read.
 */
#include "modules/bot_einrichtung/konto_pruefung.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "db/connection.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "modules/credential_store/accounts.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/credential_store/credential_text.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

// Exchanges whose access also needs a passphrase. Entries must be lower case, because the exchange
// name is lowered before the lookup.
constexpr std::array<std::string_view, 3> kMitPassphrase = {"bitget", "kucoin", "okx"};

// Returns its own copy, so a caller may pass a temporary, as konto_pruefen does with the private
// key.
std::string trimmed(std::string_view text) { return std::string(platform::trim_white_space(text)); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Every row as two texts; the first row that is not fails the whole read.
template <class Row>
std::vector<Row> two_texts(db::Connection& connection, std::string_view sql) {
  // The statement is cached and shared between calls, so both ways out of the loop reset it; a
  // statement left in mid-run would hold its read open.
  std::vector<Row> rows;
  auto& query = connection.cached(sql);
  while (query.executeStep()) {
    for (int i = 0; i < 2; ++i) {
      const auto column = query.getColumn(i);
      // Nothing is converted: a NULL in the second column ends the read with "Invalid column type
      // Null at index: 1".
      if (!column.isText()) {
        // Type and name are copied before the reset, since the column's row is gone afterwards.
        const std::string type = column.isNull() ? "Null" : column.isInteger() ? "Integer" : column.isFloat() ? "Real" : "Blob";
        const std::string name = column.getName();
        query.reset();
        throw std::runtime_error(fmt::format("Invalid column type {} at index: {}, name: {}", type, i, name));
      }
    }
    rows.push_back(Row{query.getColumn(0).getString(), query.getColumn(1).getString()});
  }
  query.reset();
  return rows;
}

std::string schluessel_meldung(std::string_view feld, std::string_view fehler) {
  return fmt::format("„{}“ im gewählten Konto (Setup → „API-Zugänge“): {}", feld, fehler);
}

}  // namespace

// The key "hl_private_key" for the account "7" becomes "hl_private_key__7". Changing this form
// would cut the lookups here off from values already stored under it.
std::string konto_schluessel(std::string_view key, std::string_view account_id) {
  return fmt::format("{}__{}", key, account_id);
}

// A failed read and a missing value both come back as an empty text, so callers report either as a
// missing entry.
std::string konto_zugang_laden(std::string_view key, std::string_view account_id) {
  auto value = credential_store::read_credential(konto_schluessel(key, account_id));
  return value && *value ? **value : std::string();
}

// Both queries run under one lock, so no other holder of it can change bots or accounts between
// them.
std::expected<std::pair<std::vector<BotMitKonto>, KontoNamen>, std::string> konten_und_bots_laden(AppState& state) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  return db::catch_sqlite([&] {
    auto bots = two_texts<BotMitKonto>(**db, kBotsMitKonto);
    KontoNamen namen;
    // Borrows BotMitKonto as a plain pair of texts: in these rows account_id is the map's key and
    // name is the account's display name.
    for (auto& row : two_texts<BotMitKonto>(**db, kKontenNamen)) namen.emplace(std::move(row.account_id), std::move(row.name));
    return std::pair{std::move(bots), std::move(namen)};
  });
}

// An account without a name row is shown by its id, so a message still has something to point at.
std::string konto_anzeigename(const KontoNamen& namen, std::string_view account_id) {
  auto it = namen.find(account_id);
  return it == namen.end() ? std::string(account_id) : it->second;
}

std::string konto_belegt_meldung_bauen(std::string_view konto, std::string_view bot) {
  return fmt::format(
      "Mit dem Konto „{}“ handelt schon der Bot „{}“. Jeder Bot braucht sein eigenes Unterkonto — zwei Bots würden sich "
      "das Guthaben teilen. Bei Hyperliquid ein neues Unterkonto anlegen, Geld überweisen, danach auf „Unified“ "
      "stellen, es in Setup → „API-Zugänge“ als eigenes Konto eintragen und hier auswählen. {}",
      konto, bot, kNichtsAngelegt);
}

// Hexadecimal addresses mean the same in either case, so "0xAB" and "0xab" count as one address
// here.
std::optional<std::string> adressen_meldung_bauen(std::string_view master, std::string_view account) {
  if (!equal_ignoring_ascii_case(master, account)) return std::nullopt;
  return fmt::format(
      "Im gewählten Konto steht bei „Account Address“ dieselbe Adresse wie bei „Master Address“ — das ist das "
      "Hauptkonto. Dorthin gehört die Adresse des Unterkontos, auf dem der Bot handeln soll (Setup → "
      "„API-Zugänge“). {}",
      kNichtsAngelegt);
}

// The first name is the account chosen for the new bot, the second the account the existing bot
// already trades with.
std::string adresse_doppelt_meldung_bauen(std::string_view konto, std::string_view anderes_konto, std::string_view bot) {
  return fmt::format(
      "Das Konto „{}“ hat dieselbe „Account Address“ wie „{}“, mit dem schon der Bot „{}“ handelt — es ist dasselbe "
      "Unterkonto unter zweitem Namen. Bei „Account Address“ die Adresse des neuen Unterkontos eintragen (Setup → "
      "„API-Zugänge“). {}",
      konto, anderes_konto, bot, kNichtsAngelegt);
}

// A dry run forgives missing keys and nothing else: an account in use, a malformed value or a
// doubled address is still refused.
std::expected<KontoPruefung, std::string> konto_pruefen(AppState& state, std::string_view id, bool dry_run) {
  auto geladen = konten_und_bots_laden(state);
  if (!geladen) return std::unexpected(geladen.error());
  // These names refer into geladen, which must therefore stay alive and unmoved until the end of
  // the function.
  const auto& [bots, namen] = *geladen;

  KontoPruefung out;
  out.konto_name = konto_anzeigename(namen, id);
  {
    // The inner block limits the lock to this one read, so it is free again before the credentials
    // are loaded.
    auto db = state.db.lock();
    if (!db) return std::unexpected(db.error());
    out.testnet = credential_store::select_account_testnet(**db, id);
  }

  // Comes before the credentials are read, so a user whose account is taken learns that first and
  // not that a key is missing. It also means that the address loop below never meets the chosen
  // account itself.
  for (const auto& bot : bots)
    if (bot.account_id == id) return std::unexpected(konto_belegt_meldung_bauen(out.konto_name, bot.name));

  // Trimmed and lowered, so " Bitget " becomes "bitget". An empty entry counts as Hyperliquid.
  out.boerse = credential_store::to_lower(platform::trim_white_space(konto_zugang_laden("bx_boerse", id)));
  out.andere_boerse = !out.boerse.empty() && out.boerse != "hyperliquid";

  if (out.andere_boerse) {
    out.api_key = konto_zugang_laden("bx_api_key", id);
    out.api_secret = konto_zugang_laden("bx_api_secret", id);
    out.api_passphrase = konto_zugang_laden("bx_api_passphrase", id);
    const bool mit_passphrase = std::ranges::find(kMitPassphrase, out.boerse) != kMitPassphrase.end();
    // Trimming serves only the test for emptiness; the values in out stay as stored.
    if (!dry_run && (trimmed(out.api_key).empty() || trimmed(out.api_secret).empty() ||
                     (mit_passphrase && trimmed(out.api_passphrase).empty())))
      return std::unexpected(fmt::format("Für das gewählte Konto ({}) fehlen API-Schlüssel, Secret{} (Setup → „API-Zugänge“).",
                                         out.boerse, mit_passphrase ? " oder Passphrase" : ""));
    // The flag speaks of the Hyperliquid key alone, so it is set even though api_key and
    // api_secret may be filled.
    out.ohne_schluessel = true;
  } else {
    const std::string key = trimmed(konto_zugang_laden("hl_private_key", id));
    // Leaves the addresses empty as well, which skips the comparison at the end.
    if (key.empty() && dry_run) {
      out.ohne_schluessel = true;
    } else if (key.empty()) {
      return std::unexpected(std::string("Für das gewählte Konto fehlt der API-Schlüssel (Setup → „API-Zugänge“)."));
    } else {
      // The three values are checked in turn and the first bad one is reported with its field
      // label.
      auto private_key = credential_store::normalize_hl_private_key(key);
      if (!private_key) return std::unexpected(schluessel_meldung("Private Key", private_key.error()));
      auto master = credential_store::normalize_hl_address(konto_zugang_laden("hl_master_address", id));
      if (!master) return std::unexpected(schluessel_meldung("Master Address", master.error()));
      auto account = credential_store::normalize_hl_address(konto_zugang_laden("hl_account_address", id));
      if (!account) return std::unexpected(schluessel_meldung("Account Address", account.error()));
      if (auto gleich = adressen_meldung_bauen(*master, *account)) return std::unexpected(std::move(*gleich));
      // Assigned only after every check has passed, so key and addresses are filled together or
      // not at all.
      out.private_key = std::move(*private_key);
      out.master_address = std::move(*master);
      out.account_address = std::move(*account);
    }
  }

  // The same sub-account under another account's name; the comparison is
  // byte for byte, as the addresses were typed.
  if (!out.account_address.empty()) {
    for (const auto& bot : bots) {
      auto stored = credential_store::read_credential(konto_schluessel("hl_account_address", bot.account_id));
      // A bot whose account has no readable address, for example one on another exchange, cannot
      // be compared and does not block the new one.
      if (!stored || !*stored) continue;
      // Puts the stored address through the same normalisation as the chosen one, so that like is
      // compared with like; one that fails it is passed over.
      auto address = credential_store::normalize_hl_address(**stored);
      if (address && *address == out.account_address)
        return std::unexpected(
            adresse_doppelt_meldung_bauen(out.konto_name, konto_anzeigename(namen, bot.account_id), bot.name));
    }
  }
  return out;
}

}  // namespace korvex::bot_einrichtung
