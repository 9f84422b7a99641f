#pragma once
// Stamps for the local entries and the merge with the server's map. The
// index remembers, per entry key, a keyed hash of the value last reconciled
// and when that value became known to change; the newer stamp wins the merge,
// equal stamps favour the server.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "modules/abgleich/schluessel.hpp"
#include "modules/abgleich/stand.hpp"

namespace korvex::abgleich {

inline constexpr std::string_view kIndexEinstellung = "abgleich_index";

// An entry's value; nothing is a tombstone (the entry was deleted).
using Wert = std::optional<nlohmann::ordered_json>;

struct IndexEintrag {
  std::string h;  // 32 lower-case hex digits
  std::int64_t t = 0;
};

struct Eintrag {
  std::int64_t t = 0;  // milliseconds since 1970, signed
  Wert v;
};

using Index = std::map<std::string, IndexEintrag>;
using Karte = std::map<std::string, Eintrag>;

// The compact JSON text of a value, "null" for a tombstone: the one writer
// of every hashed value and of the state file, so paired computers agree.
void wert_schreiben(std::string& out, const Wert& wert);

// HMAC-SHA256 of the compact text under the sync key, first 16 bytes as hex.
std::string abgleich_hash(const Schluessel& schluessel, const Wert& wert);

// Equal values: both tombstones, or the same JSON type and content. Object
// members compare by name whatever their order; numbers by their stored
// kind, so an integer never equals a floating-point number (signed and
// unsigned integers of one value are equal).
bool gleiche_werte(const Wert& a, const Wert& b);
bool gleiche_eintraege(const Eintrag& a, const Eintrag& b);

// Index and server map as compact JSON texts, members in key order.
std::string index_schreiben(const Index& index);
std::string karte_schreiben(const Karte& karte);

// The texts read back strictly: an unknown member is skipped, a missing or
// mistyped `h`/`t` names "struct IndexEintrag"/"struct Eintrag", a missing
// or null `v` is a tombstone; repeated members are refused.
std::expected<Index, std::string> index_lesen(std::string_view text);
std::expected<Karte, std::string> karte_lesen(std::string_view text);

// The stored index; empty when missing, unreadable or malformed. The caller
// holds the `db` lock.
Index abgleich_index_laden(db::Connection& connection);

// Every local entry stamped: unchanged hashes keep the index's time, changed
// ones get `jetzt`; an index key without local entry becomes a tombstone,
// keeping its time when it already was one.
Karte abgleich_index_erneuern(const Schluessel& schluessel, const LokalerStand& lokal, const Index& index,
                              std::int64_t jetzt);

// The server map with every local entry that is strictly newer put in.
Karte abgleich_zusammenfuehren(const Karte& server, const Karte& lokal);

// Hash and time of every merged entry.
Index abgleich_index_bilden(const Schluessel& schluessel, const Karte& zusammen);

// The merged entries that differ from the local ones (missing, other time or
// other value), accounts first, then secrets, then bots, then the rest; key
// order within each rank.
std::vector<std::pair<std::string, Eintrag>> abgleich_auswahl(const Karte& zusammen, const Karte& lokal);

struct Unterschied {
  bool gleich = true;
  std::size_t anzahl = 0;  // merged entries missing from or differing with the server's
};
Unterschied abgleich_unterschied(const Karte& zusammen, const Karte& server);

}  // namespace korvex::abgleich
