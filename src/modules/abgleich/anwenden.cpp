/*
 * Writes synced entries into the local database and the credential store. A key has the form
 * `art:rest`; `anwenden` splits it and passes the rest to the branch for that kind, where an
 * absent value deletes and a present one writes. Account and bot rows go through `einpflegen`,
 * which builds its SQL from the local column names cached in a `Spalten` object.
 * `abgleich_uebernehmen` runs a list of entries in one transaction of its own, while the functions
 * for a single entry or row open none. Success also covers entries that were skipped.
 */
#include "modules/abgleich/anwenden.hpp"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "app/json_dump.hpp"
#include "config/settings.hpp"
#include "config/setup_flags.hpp"
#include "modules/abgleich/stand.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/pinned_client.hpp"

namespace korvex::abgleich {
namespace {

using Json = nlohmann::ordered_json;
using Ergebnis = std::expected<void, std::string>;

// The local columns of each table, read once per batch.
class Spalten {
 public:
  // The reference points into a map node, which does not move when another table is added, so it
  // stays valid as long as this object. A list is not read again, so a column added in the
  // meantime goes unseen.
  const std::vector<std::string>& von(db::Connection& connection, std::string_view tabelle) {
    auto it = gelesen_.find(tabelle);
    if (it == gelesen_.end()) it = gelesen_.emplace(std::string(tabelle), tabellen_spalten(connection, tabelle)).first;
    return it->second;
  }

 private:
  // `std::less<>` lets `find` compare a string_view directly, without building a std::string per
  // lookup.
  std::map<std::string, std::vector<std::string>, std::less<>> gelesen_;
};

// SQLite counts parameters from 1, so callers pass their loop index plus one. `bind` with the
// position alone binds NULL, which is why the empty alternative has its own branch.
void binden(SQLite::Statement& s, int stelle, const SqlWert& wert) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) s.bind(stelle);
        else s.bind(stelle, v);
      },
      wert);
}

// A key that is not on this list makes `einstellung_anwenden` report success with nothing written
// or deleted.
bool ist_einstellung(std::string_view key) {
  return std::find(kEinstellungen.begin(), kEinstellungen.end(), key) != kEinstellungen.end();
}

// The ranges are compared byte by byte and do not depend on the locale, so the bytes of a UTF-8
// umlaut fail. An empty id fails too, although `all_of` alone would accept it.
bool ist_zugangs_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Deleting drops a database error and reports success; writing hands on the result of
// `write_setting`.
Ergebnis einstellung_anwenden(db::Connection& connection, std::string_view rest, const Wert& wert) {
  if (!ist_einstellung(rest)) return {};
  if (!wert) {
    (void)db::catch_sqlite([&] {
      auto& s = connection.cached("DELETE FROM app_settings WHERE key = ?1");
      s.bind(1, std::string(rest));
      s.exec();
    });
    return {};
  }
  if (!wert->is_string()) return {};
  return config::write_setting(connection, rest, wert->get_ref<const std::string&>());
}

// The name is checked before either branch, so a tombstone can delete only those credentials that
// an entry may also write.
Ergebnis geheimnis_anwenden(std::string_view rest, const Wert& wert) {
  if (!ist_abgleichbarer_zugang(rest)) return {};
  if (!wert) {
    (void)credential_store::delete_credential(rest);
    return {};
  }
  if (!wert->is_string()) return {};
  const auto& text = wert->get_ref<const std::string&>();
  // The bot address is the one credential whose content is checked here. A refused address counts
  // as success: the stored one stays and `bei_fehler` is not called.
  if (rest == "vps_base_url" && !vps_client::is_allowed_bot_url(text)) return {};
  return credential_store::write_credential(rest, text);
}

// The value is bound as text to `?1`, so a statement passed here needs exactly that one
// placeholder. Deleting a row that does not exist is no error.
void loeschen(db::Connection& connection, const char* sql, std::string_view wert) {
  (void)db::catch_sqlite([&] {
    auto& s = connection.cached(sql);
    s.bind(1, std::string(wert));
    s.exec();
  });
}

// The rest has the form `address|flag` and is split at the last bar, so a bar inside the address
// survives: `x|y|gestartet` gives the address `x|y` and the flag `gestartet`. The entry names the
// bot by address while the local setting carries the row id, hence the lookup before the key can
// be built.
Ergebnis merker_anwenden(db::Connection& connection, std::string_view rest, const Wert& wert) {
  const auto strich = rest.rfind('|');
  if (strich == std::string_view::npos) return {};
  const auto url = rest.substr(0, strich);
  const auto merker = rest.substr(strich + 1);
  if (std::find(kBotMerker.begin(), kBotMerker.end(), merker) == kBotMerker.end()) return {};
  const auto id = bot_id_zur_adresse(connection, url);
  // Without a local bot there is no id to store the flag under, so the entry is skipped. Within
  // one batch the bot entry must therefore come before its flags, which the order from
  // `abgleich_auswahl` provides.
  if (!id) return {};
  const auto key = merker_schluessel(*id, merker);
  if (!wert) loeschen(connection, "DELETE FROM app_settings WHERE key = ?1", key);
  else if (wert->is_string()) einstellung_schreiben(connection, key, wert->get_ref<const std::string&>());
  return {};
}

std::string text_oder_leer(const Json& objekt, std::string_view name) {
  auto it = objekt.find(name);
  return it != objekt.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Inserts one archive row from the members that match local columns. Name and time together decide
// whether the row is already there.
Ergebnis analyse_schreiben(db::Connection& connection, const Json& objekt, Spalten& vorrat) {
  const auto name = text_oder_leer(objekt, "name");
  const auto zeit = text_oder_leer(objekt, "gespeichert_am");
  // Archive rows are never updated: a row with this name and time stays as it is.
  const auto anzahl = db::catch_sqlite([&] {
    auto& s = connection.cached("SELECT COUNT(*) FROM scan_archiv WHERE name = ?1 AND gespeichert_am = ?2");
    s.bind(1, name);
    s.bind(2, zeit);
    const auto zahl = s.executeStep() ? s.getColumn(0).getInt64() : std::int64_t{0};
    // A read left mid-row would keep its snapshot open.
    s.reset();
    return zahl;
  });
  // When the count itself fails, the insert is still tried, and its result is what the caller
  // gets.
  if (anzahl && *anzahl > 0) return {};

  const auto& spalten = vorrat.von(connection, "scan_archiv");
  std::vector<std::string> namen;
  // Pointers into `objekt`, so long texts are not copied while the columns are chosen; `objekt`
  // must stay unchanged until the values are bound.
  std::vector<const Json*> werte;
  for (const auto& [member, wert] : objekt.items()) {
    // The sender's `id` is left out so that the local table numbers the row itself; a foreign
    // number could collide with another local row.
    if (member == "id" || std::find(spalten.begin(), spalten.end(), member) == spalten.end()) continue;
    namen.push_back(member);
    werte.push_back(&wert);
  }
  std::vector<std::string> stellen;
  for (std::size_t i = 1; i <= namen.size(); ++i) stellen.push_back(fmt::format("?{}", i));
  return db::catch_sqlite([&] {
    auto& s = connection.cached(
        fmt::format("INSERT INTO scan_archiv ({}) VALUES ({})", fmt::join(namen, ", "), fmt::join(stellen, ", ")));
    for (std::size_t i = 0; i < werte.size(); ++i) binden(s, static_cast<int>(i + 1), json_zu_sql_wert(*werte[i]));
    s.exec();
  });
}

// A tombstone carries only the finished key, so the key of each row is built again with
// `analyse_schluessel` and compared. The matching ids are collected first and deleted once the
// read has ended.
Ergebnis analyse_loeschen(db::Connection& connection, std::string_view rest) {
  std::vector<std::int64_t> ids;
  const auto gelesen = db::catch_sqlite([&] {
    // A statement of its own, not a cached one: it is destroyed when the lambda ends, also by an
    // exception, so no read is left open during the deletes below.
    SQLite::Statement s(connection.raw(), "SELECT id, name, gespeichert_am FROM scan_archiv");
    while (s.executeStep()) {
      const auto id = s.getColumn(0);
      const auto name = s.getColumn(1);
      const auto zeit = s.getColumn(2);
      // SQLite columns can hold any type, so a row whose id or name has another type is passed
      // over instead of converted. A NULL time is allowed and counts as empty text in the key.
      if (id.getType() != SQLITE_INTEGER || name.getType() != SQLITE_TEXT) continue;
      if (zeit.getType() != SQLITE_TEXT && zeit.getType() != SQLITE_NULL) continue;
      if (analyse_schluessel(name.getString(), zeit.isNull() ? std::string() : zeit.getString()) == rest)
        ids.push_back(id.getInt64());
    }
  });
  if (!gelesen) return std::unexpected(gelesen.error());
  // Several rows can yield the same key, and all of them go. A failed delete does not stop the
  // others and is not reported.
  for (const auto id : ids)
    (void)db::catch_sqlite([&] {
      auto& s = connection.cached("DELETE FROM scan_archiv WHERE id = ?1");
      s.bind(1, id);
      s.exec();
    });
  return {};
}

}  // namespace

SqlWert json_zu_sql_wert(const Json& wert) {
  switch (wert.type()) {
    case Json::value_t::null:
      return std::monostate{};
    case Json::value_t::boolean:
      return std::int64_t{wert.get<bool>() ? 1 : 0};
    case Json::value_t::number_integer:
      return wert.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = wert.get<std::uint64_t>();
      // 9223372036854775807 still fits and stays an INTEGER; 9223372036854775808 would turn
      // negative in the cast, so it becomes a REAL, which no longer tells neighbouring integers of
      // that size apart.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
      return static_cast<double>(u);
    }
    case Json::value_t::number_float:
      return wert.get<double>();
    case Json::value_t::string:
      return wert.get<std::string>();
    default:
      return json_dump::kompakt(wert);
  }
}

void einstellung_schreiben(db::Connection& connection, std::string_view key, std::string_view text) {
  (void)config::write_setting(connection, key, text);
}

bool ist_abgleichbarer_zugang(std::string_view key) {
  if (std::find(kGeheimnisse.begin(), kGeheimnisse.end(), key) != kGeheimnisse.end()) return true;
  for (const std::string_view name : kKontoGeheimnisse) {
    // The size test demands at least one character after the two underscores: a name of 6
    // characters needs a key of at least 9. When the id part fails, the loop goes on, since a
    // longer name with the same beginning may still match.
    if (key.size() > name.size() + 2 && key.starts_with(name) && key.substr(name.size(), 2) == "__")
      if (ist_zugangs_id(key.substr(name.size() + 2))) return true;
  }
  return false;
}

std::expected<std::int64_t, std::string> bot_id_zur_adresse(db::Connection& connection, std::string_view base_url) {
  // Two levels of failure: the outer expected holds a database error, the inner optional stays
  // empty when no row matches. Both become an error text below, but with different words.
  auto gefunden = db::catch_sqlite([&]() -> std::optional<std::int64_t> {
    auto& s = connection.cached("SELECT id FROM bot_instances WHERE base_url = ?1");
    s.bind(1, std::string(base_url));
    if (!s.executeStep()) return std::nullopt;
    // The id is taken before the reset, because the reset ends the row it is read from.
    const auto id = s.getColumn(0).getInt64();
    s.reset();
    return id;
  });
  if (!gefunden) return std::unexpected(gefunden.error());
  if (!*gefunden) return std::unexpected(std::string("Kein Bot mit dieser Adresse"));
  return **gefunden;
}

std::string merker_schluessel(std::int64_t bot_id, std::string_view merker) {
  return merker == "gestartet" ? config::bot_gestartet_key(bot_id) : config::alarm_key(bot_id, merker);
}

namespace {

// Updates or inserts one row. Counting first, instead of using an upsert clause, works without a
// unique index on the key column. An update sets only the columns that the object names; the
// others keep their local values.
Ergebnis einpflegen(db::Connection& connection, std::string_view tabelle, std::string_view schluessel_spalte,
                    const Json& objekt, Spalten& vorrat) {
  const auto& spalten = vorrat.von(connection, tabelle);
  std::vector<std::string> namen;
  std::vector<const Json*> werte;
  for (const auto& [member, wert] : objekt.items()) {
    // Members without a local column are dropped without an error, so a row from a computer with
    // more columns can still be taken over.
    if (std::find(spalten.begin(), spalten.end(), member) == spalten.end()) continue;
    namen.push_back(member);
    werte.push_back(&wert);
  }
  const auto schluessel = objekt.find(schluessel_spalte);
  if (schluessel == objekt.end()) return std::unexpected(fmt::format("{}: {} fehlt", tabelle, schluessel_spalte));
  // Only local column names and the caller's own table reach the statement text.
  if (std::find(spalten.begin(), spalten.end(), schluessel_spalte) == spalten.end())
    return std::unexpected(fmt::format("{}: {} fehlt", tabelle, schluessel_spalte));
  // From here on the key is known to be both a member and a local column, so it is in `namen` as
  // well. The column lists below are therefore never empty.
  const auto key_wert = json_zu_sql_wert(*schluessel);

  // The key is bound with its own SQL type. A JSON null becomes NULL, which equals nothing in SQL,
  // so it counts as not present and leads to the insert.
  const auto anzahl = db::catch_sqlite([&] {
    auto& s = connection.cached(fmt::format("SELECT COUNT(*) FROM {} WHERE {} = ?1", tabelle, schluessel_spalte));
    binden(s, 1, key_wert);
    const auto zahl = s.executeStep() ? s.getColumn(0).getInt64() : std::int64_t{0};
    // A read left mid-row would keep its snapshot open.
    s.reset();
    return zahl;
  });
  // A failed count is treated like a missing row; the insert then reports its own error.
  const bool vorhanden = anzahl && *anzahl > 0;
  return db::catch_sqlite([&] {
    std::string sql;
    if (vorhanden) {
      std::vector<std::string> zuweisungen;
      // The values take the first positions and the key of the WHERE clause the one after them.
      // With the members `id` and `x` this gives `SET id = ?1, x = ?2 WHERE id = ?3`, so the key
      // is bound twice, at 1 and at 3.
      for (std::size_t i = 0; i < namen.size(); ++i) zuweisungen.push_back(fmt::format("{} = ?{}", namen[i], i + 1));
      sql = fmt::format("UPDATE {} SET {} WHERE {} = ?{}", tabelle, fmt::join(zuweisungen, ", "), schluessel_spalte,
                        namen.size() + 1);
    } else {
      std::vector<std::string> stellen;
      for (std::size_t i = 1; i <= namen.size(); ++i) stellen.push_back(fmt::format("?{}", i));
      sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", tabelle, fmt::join(namen, ", "), fmt::join(stellen, ", "));
    }
    auto& s = connection.cached(sql);
    for (std::size_t i = 0; i < werte.size(); ++i) binden(s, static_cast<int>(i + 1), json_zu_sql_wert(*werte[i]));
    if (vorhanden) binden(s, static_cast<int>(namen.size() + 1), key_wert);
    s.exec();
  });
}

// The key is split at the first colon, because the rest may contain more of them: `bot:h:80` gives
// the kind `bot` and the rest `h:80`. A key without a colon is an error.
Ergebnis anwenden(db::Connection& connection, std::string_view key, const Wert& wert, Spalten& vorrat) {
  const auto doppelpunkt = key.find(':');
  if (doppelpunkt == std::string_view::npos) return std::unexpected(std::string("Eintrag ohne Art"));
  const auto art = key.substr(0, doppelpunkt);
  const auto rest = key.substr(doppelpunkt + 1);

  if (art == "einstellung") return einstellung_anwenden(connection, rest, wert);
  if (art == "geheimnis") return geheimnis_anwenden(rest, wert);
  if (art == "konto") {
    if (!wert) {
      loeschen(connection, "DELETE FROM hl_accounts WHERE id = ?1", rest);
      return {};
    }
    if (!wert->is_object()) return {};
    return einpflegen(connection, "hl_accounts", "id", *wert, vorrat);
  }
  if (art == "bot") {
    if (!wert) {
      loeschen(connection, "DELETE FROM bot_instances WHERE base_url = ?1", rest);
      return {};
    }
    if (!wert->is_object()) return {};
    const auto url = wert->find("base_url");
    // The address is checked before anything is written, and a missing, non-text or refused one
    // skips the entry. The row is found by the `base_url` inside the value; the rest of the key
    // serves only for deleting.
    if (url == wert->end() || !url->is_string() || !vps_client::is_allowed_bot_url(url->get_ref<const std::string&>()))
      return {};
    return einpflegen(connection, "bot_instances", "base_url", *wert, vorrat);
  }
  if (art == "merker") return merker_anwenden(connection, rest, wert);
  if (art == "analyse") {
    if (!wert) return analyse_loeschen(connection, rest);
    if (!wert->is_object()) return {};
    return analyse_schreiben(connection, *wert, vorrat);
  }
  // An unknown kind counts as success, so an entry that this program cannot use does not show up
  // as a failure.
  return {};
}

}  // namespace

std::expected<void, std::string> zeile_einpflegen(db::Connection& connection, std::string_view tabelle,
                                                  std::string_view schluessel_spalte, const Json& objekt) {
  // The column cache lives for this one call; a batch shares one through `einpflegen` instead.
  Spalten vorrat;
  return einpflegen(connection, tabelle, schluessel_spalte, objekt, vorrat);
}

std::expected<void, std::string> abgleich_eintrag_anwenden(db::Connection& connection, std::string_view key,
                                                           const Wert& wert) {
  Spalten vorrat;
  return anwenden(connection, key, wert, vorrat);
}

std::expected<void, std::string> abgleich_uebernehmen(db::Connection& connection,
                                                      const std::vector<std::pair<std::string, Eintrag>>& eintraege,
                                                      const BeiFehler& bei_fehler,
                                                      const NachAnwendung& nach_anwendung,
                                                      const VorAbschluss& vor_abschluss) {
  // SQLite refuses a BEGIN inside an open transaction, so the caller must not have one running on
  // this connection. On failure no entry has been tried and `bei_fehler` is not called.
  if (auto begonnen = db::catch_sqlite([&] { connection.raw().exec("BEGIN"); }); !begonnen) return begonnen;
  Spalten vorrat;
  // An entry writes with at most one statement, and SQLite undoes a failing
  // statement by itself; only an after-hook adds writes that must go with a
  // failing entry, so only then is each entry wrapped in a savepoint (whose
  // page copies would otherwise cost as much as the writes).
  const bool sichern = static_cast<bool>(nach_anwendung);
  for (const auto& [key, eintrag] : eintraege) {
    std::expected<void, std::string> ergebnis;
    // If the savepoint cannot be set, the entry is not applied but reported below, and the loop
    // goes on with the next one.
    if (sichern) ergebnis = db::catch_sqlite([&] { connection.cached("SAVEPOINT eintrag").exec(); });
    if (ergebnis) {
      ergebnis = anwenden(connection, key, eintrag.v, vorrat);
      // The hook runs only after the entry succeeded, and skipped entries count as successes, so
      // it sees those as well.
      if (ergebnis && nach_anwendung) ergebnis = nach_anwendung(key, eintrag);
      if (sichern && ergebnis) {
        (void)db::catch_sqlite([&] { connection.cached("RELEASE eintrag").exec(); });
      } else if (sichern) {
        (void)db::catch_sqlite([&] {
          // ROLLBACK TO undoes the writes but leaves the savepoint itself open. Without the
          // RELEASE after it, each failed entry would leave one more level on the stack.
          connection.raw().exec("ROLLBACK TO eintrag");
          connection.raw().exec("RELEASE eintrag");
        });
      }
    }
    // Reported after the rollback, so the callback finds the database without the failed entry's
    // writes.
    if (!ergebnis && bei_fehler) bei_fehler(key, ergebnis.error());
  }
  std::expected<void, std::string> fertig;
  if (vor_abschluss) fertig = vor_abschluss();
  if (fertig) fertig = db::catch_sqlite([&] { connection.raw().exec("COMMIT"); });
  // Reached when `vor_abschluss` or the COMMIT failed, which can leave the transaction open and
  // make the next BEGIN fail. SQLite may already have ended it by itself, so an error of the
  // ROLLBACK is dropped and the first error is returned.
  if (!fertig) (void)db::catch_sqlite([&] { connection.raw().exec("ROLLBACK"); });
  return fertig;
}

}  // namespace korvex::abgleich
