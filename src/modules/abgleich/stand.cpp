/*
 * Gathers settings, stored secrets and table rows into one map whose keys mean the same on every
 * computer. Rows become JSON objects named by their columns, and local row numbers are replaced by
 * the bot's base_url or a digest of the analysis. Accounts are read before the secrets because
 * their ids name further secrets to fetch. What cannot be read is skipped without an error. A key
 * that the index knows but this map lacks counts as deleted in the merge, so changing a key's
 * format makes the old entries look deleted.
 */
#include "modules/abgleich/stand.hpp"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "config/settings.hpp"
#include "config/setup_flags.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/base64.hpp"
#include "platform/digest.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::abgleich {
namespace {

using Json = nlohmann::ordered_json;

// Table names go into the statement text; only plain identifiers are taken.
bool ist_bezeichner(std::string_view name) {
  // SQL cannot bind a table name as a parameter, hence this check. "scan_archiv" passes; "2x" and
  // "a;b" do not.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The cell as JSON; nothing when it is text that is not UTF-8.
std::optional<Json> zelle(const SQLite::Column& spalte) {
  switch (spalte.getType()) {
    case SQLITE_INTEGER:
      return Json(static_cast<std::int64_t>(spalte.getInt64()));
    case SQLITE_FLOAT: {
      const double wert = spalte.getDouble();
      // JSON has no infinity or NaN.
      return std::isfinite(wert) ? Json(wert) : Json(nullptr);
    }
    case SQLITE_TEXT: {
      std::string_view text(static_cast<const char*>(spalte.getText()), static_cast<std::size_t>(spalte.getBytes()));
      // The JSON library throws when it writes a string that is not UTF-8, so such text must not
      // enter the map.
      if (!platform::is_valid_utf8(text)) return std::nullopt;
      return Json(std::string(text));
    }
    case SQLITE_BLOB:
      return Json(platform::base64::encode(
          std::string_view(static_cast<const char*>(spalte.getBlob()), static_cast<std::size_t>(spalte.getBytes()))));
    default:
      return Json(nullptr);
  }
}

// A settings value that reads as UTF-8 text; nothing otherwise.
std::optional<std::string> einstellung(db::Connection& connection, std::string_view key) {
  auto wert = config::read_setting(connection, key);
  if (!wert || !*wert || !platform::is_valid_utf8(**wert)) return std::nullopt;
  return std::move(**wert);
}

// The pointer leads into `objekt` and is valid only until that object is moved or changed. A
// missing member and one that is not a string both give null.
const std::string* text_member(const Json& objekt, std::string_view name) {
  auto it = objekt.find(name);
  if (it == objekt.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// Flags are stored under the local bot id but travel under the URL: for id 7 with base_url U, the
// LONG flag becomes "merker:U|LONG". The bots are collected first, so the query is finished before
// the settings are read.
void merker_exportieren(db::Connection& connection, LokalerStand& stand) {
  std::vector<std::pair<std::int64_t, std::string>> bots;
  const auto gelesen = db::catch_sqlite([&] {
    SQLite::Statement abfrage(connection.raw(), "SELECT id, base_url FROM bot_instances");
    while (abfrage.executeStep()) {
      const auto id = abfrage.getColumn(0);
      const auto url = abfrage.getColumn(1);
      if (id.getType() != SQLITE_INTEGER || url.getType() != SQLITE_TEXT) continue;
      std::string text = url.getString();
      if (!platform::is_valid_utf8(text)) continue;
      bots.emplace_back(id.getInt64(), std::move(text));
    }
  });
  if (!gelesen) return;
  for (const auto& [id, url] : bots) {
    for (const std::string_view merker : kBotMerker) {
      const std::string key = merker == "gestartet" ? config::bot_gestartet_key(id) : config::alarm_key(id, merker);
      if (auto wert = einstellung(connection, key))
        stand.insert_or_assign(fmt::format("merker:{}|{}", url, merker), Json(std::move(*wert)));
    }
  }
}

}  // namespace

std::vector<std::string> tabellen_spalten(db::Connection& connection, std::string_view tabelle) {
  std::vector<std::string> spalten;
  if (!ist_bezeichner(tabelle)) return spalten;
  const auto gelesen = db::catch_sqlite([&] {
    SQLite::Statement abfrage(connection.raw(), fmt::format("PRAGMA table_info({})", tabelle));
    while (abfrage.executeStep()) {
      // Column 1 of table_info is the name; column 0 is the position. An unknown table gives no
      // rows and so an empty list.
      const auto name = abfrage.getColumn(1);
      if (name.getType() == SQLITE_TEXT) spalten.push_back(name.getString());
    }
  });
  if (!gelesen) spalten.clear();
  return spalten;
}

std::vector<Json> tabelle_als_json(db::Connection& connection, std::string_view tabelle,
                                   std::initializer_list<std::string_view> ohne) {
  std::vector<Json> zeilen;
  const auto spalten = tabellen_spalten(connection, tabelle);
  // This also stops a name that is not an identifier, because tabellen_spalten answers empty for
  // it. The SELECT below is therefore built only from a checked name.
  if (spalten.empty()) return zeilen;
  const auto gelesen = db::catch_sqlite([&] {
    SQLite::Statement abfrage(connection.raw(), fmt::format("SELECT * FROM {}", tabelle));
    if (abfrage.getBindParameterCount() != 0) return;
    // Cells get their names by position, so the index has to stay within both lists.
    const int anzahl = std::min(abfrage.getColumnCount(), static_cast<int>(spalten.size()));
    while (abfrage.executeStep()) {
      Json zeile = Json::object();
      bool lesbar = true;
      for (int i = 0; i < anzahl && lesbar; ++i) {
        const auto& name = spalten[static_cast<std::size_t>(i)];
        // Skipped before the cell is converted, so unreadable text in an excluded column does not
        // cost the row.
        if (std::find(ohne.begin(), ohne.end(), name) != ohne.end()) continue;
        auto wert = zelle(abfrage.getColumn(i));
        if (!wert) lesbar = false;
        else zeile.push_back({name, std::move(*wert)});
      }
      if (lesbar) zeilen.push_back(std::move(zeile));
    }
  });
  // An error midway discards the rows already read; a partial table would look like a complete
  // one.
  if (!gelesen) zeilen.clear();
  return zeilen;
}

std::string analyse_schluessel(std::string_view name, std::string_view gespeichert_am) {
  const auto digest = platform::sha256(fmt::format("{}|{}", name, gespeichert_am));
  return platform::hex_lower(std::span(digest).first(10));
}

LokalerStand abgleich_stand_exportieren(db::Connection& connection) {
  LokalerStand stand;
  for (const std::string_view key : kEinstellungen)
    if (auto wert = einstellung(connection, key)) stand.insert_or_assign(fmt::format("einstellung:{}", key), Json(*wert));

  // Starts with the fixed names; the account loop appends one name per account and secret kind.
  std::vector<std::string> geheimnisse(kGeheimnisse.begin(), kGeheimnisse.end());
  // Without created_at, the same account added at different times on two computers compares equal.
  for (auto& konto : tabelle_als_json(connection, "hl_accounts", {"created_at"})) {
    const std::string* id = text_member(konto, "id");
    if (!id) continue;
    for (const std::string_view name : kKontoGeheimnisse) geheimnisse.push_back(credential_store::account_key(name, *id));
    // std::move is only a cast here: the key is formatted from `id` before insert_or_assign moves
    // the object that `id` points into.
    stand.insert_or_assign(fmt::format("konto:{}", *id), std::move(konto));
  }
  for (const auto& key : geheimnisse) {
    auto wert = credential_store::read_credential(key);
    // An empty secret is treated like a missing one.
    if (!wert || !*wert || (*wert)->empty() || !platform::is_valid_utf8(**wert)) continue;
    stand.insert_or_assign(fmt::format("geheimnis:{}", key), Json(std::move(**wert)));
  }

  // The id is local to this database and would make equal bots differ. Of two rows with the same
  // base_url, the one read later stays.
  for (auto& bot : tabelle_als_json(connection, "bot_instances", {"id", "created_at"})) {
    const std::string* url = text_member(bot, "base_url");
    if (!url) continue;
    std::string key = fmt::format("bot:{}", *url);
    stand.insert_or_assign(std::move(key), std::move(bot));
  }
  merker_exportieren(connection, stand);

  for (auto& analyse : tabelle_als_json(connection, "scan_archiv", {"id"})) {
    const std::string* name = text_member(analyse, "name");
    const std::string* zeit = text_member(analyse, "gespeichert_am");
    // A missing name or time counts as empty text, so the row still gets a key. Rows that agree in
    // both share one key.
    std::string key = fmt::format("analyse:{}", analyse_schluessel(name ? *name : "", zeit ? *zeit : ""));
    stand.insert_or_assign(std::move(key), std::move(analyse));
  }
  return stand;
}

}  // namespace korvex::abgleich
