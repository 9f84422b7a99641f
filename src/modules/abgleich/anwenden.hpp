#pragma once
// Taking one entry of another computer over into the local state: a setting,
// a secret, an account, a bot, a per-bot flag or a saved analysis, written
// when the entry carries a value of the expected type and deleted when it is a
// tombstone. Keys outside the exported lists and values of another type are
// left alone without a word.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/connection.hpp"
#include "modules/abgleich/index.hpp"

namespace korvex::abgleich {

// A column value: NULL, INTEGER, REAL or TEXT.
using SqlWert = std::variant<std::monostate, std::int64_t, double, std::string>;

// JSON null NULL, booleans 1/0, integers in the signed 64-bit range INTEGER,
// larger ones and other numbers REAL, strings TEXT, arrays and objects their
// compact JSON text.
SqlWert json_zu_sql_wert(const nlohmann::ordered_json& wert);

// Ok also stands for "nothing to do"; the caller holds the `db` lock.
std::expected<void, std::string> abgleich_eintrag_anwenden(db::Connection& connection, std::string_view key,
                                                           const Wert& wert);

// Writes one row object into the table: only members named like a local
// column, the values bound; updated when a row with the key exists.
std::expected<void, std::string> zeile_einpflegen(db::Connection& connection, std::string_view tabelle,
                                                  std::string_view schluessel_spalte,
                                                  const nlohmann::ordered_json& objekt);

// The settings upsert; its error is dropped.
void einstellung_schreiben(db::Connection& connection, std::string_view key, std::string_view text);

// The credential list, and per-account names with an id of ASCII letters,
// digits, "-" and "_".
bool ist_abgleichbarer_zugang(std::string_view key);

std::expected<std::int64_t, std::string> bot_id_zur_adresse(db::Connection& connection, std::string_view base_url);

// "bot_{id}_gestartet" for "gestartet", the alarm key otherwise.
std::string merker_schluessel(std::int64_t bot_id, std::string_view merker);

// Called once per entry that went through, inside the batch's transaction and
// the entry's savepoint (to record it); its error undoes the entry.
using NachAnwendung = std::function<std::expected<void, std::string>(const std::string& key, const Eintrag& eintrag)>;
// Called once per entry that failed, with its text.
using BeiFehler = std::function<void(const std::string& key, const std::string& fehler)>;

// The entries in the order given, in one transaction with a savepoint per
// entry: a failing entry is rolled back to its savepoint (earlier ones stay)
// and reported; the whole batch costs one commit. `vor_abschluss` runs last
// inside the transaction; its error undoes the whole batch. Fails when the
// transaction cannot be begun or committed, or `vor_abschluss` fails.
using VorAbschluss = std::function<std::expected<void, std::string>()>;
std::expected<void, std::string> abgleich_uebernehmen(db::Connection& connection,
                                                      const std::vector<std::pair<std::string, Eintrag>>& eintraege,
                                                      const BeiFehler& bei_fehler,
                                                      const NachAnwendung& nach_anwendung = {},
                                                      const VorAbschluss& vor_abschluss = {});

}  // namespace korvex::abgleich
