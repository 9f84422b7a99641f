/*
 * Works out what has to move between this computer and the server. `abgleich_index_erneuern`
 * stamps the local values with times by comparing their hashes with the last index, and
 * `abgleich_zusammenfuehren` merges the result with the server's map, the later time winning. From
 * the merged map come the entries to apply here, the difference to the server and the next index.
 * Hashes are keyed with the sync key, so an index fits only the key it was built with. The rest
 * reads and writes these maps as JSON, where an entry without a value is a tombstone.
 */
#include "modules/abgleich/index.hpp"

#include <algorithm>
#include <span>

#include "app/json_dump.hpp"
#include "app/json_text.hpp"
#include "app/strict_json.hpp"
#include "config/settings.hpp"
#include "platform/digest.hpp"

namespace korvex::abgleich {
namespace {

using Json = nlohmann::ordered_json;
using argument_detail::read_i64;
using argument_detail::read_text;

bool gleiche_json(const Json& a, const Json& b);

// `is_number_integer` is true for unsigned numbers too, so this first test only separates integers
// from floats: 1 and 1.0 count as different.
bool gleiche_zahlen(const Json& a, const Json& b) {
  const bool a_ganz = a.is_number_integer();
  const bool b_ganz = b.is_number_integer();
  if (a_ganz != b_ganz) return false;
  if (!a_ganz) return a.get<double>() == b.get<double>();
  // Signed and unsigned: equal when they stand for the same number.
  if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  if (!a.is_number_unsigned() && !b.is_number_unsigned()) return a.get<std::int64_t>() == b.get<std::int64_t>();
  const Json& u = a.is_number_unsigned() ? a : b;
  const Json& s = a.is_number_unsigned() ? b : a;
  const auto signed_value = s.get<std::int64_t>();
  // The sign is tested first because the cast wraps: -1 would become 18446744073709551615 and
  // equal that unsigned number.
  return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
}

// The `==` of ordered_json also compares the order of object members, so objects are compared by
// name here. Numbers go first, since a signed and an unsigned 5 have different types and would
// fail the type test.
bool gleiche_json(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return gleiche_zahlen(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      // With equal sizes and unique names, finding each member of `a` in `b` is enough; `b` cannot
      // have an extra one.
      if (a.size() != b.size()) return false;
      for (const auto& [name, wert] : a.items()) {
        auto anderer = b.find(name);
        if (anderer == b.end() || !gleiche_json(wert, *anderer)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!gleiche_json(a[i], b[i])) return false;
      return true;
    }
    default:
      return a == b;
  }
}

// The members of an entry object besides `v`, as the strict record reader's
// input: small scalars, so the value itself is never copied.
nlohmann::json ohne_wert(const Json& objekt) {
  nlohmann::json rest = nlohmann::json::object();
  for (const auto& [name, wert] : objekt.items())
    if (name != "v") rest[name] = nlohmann::json(wert);
  return rest;
}

std::expected<Eintrag, std::string> eintrag_lesen(const Json& wert) {
  Eintrag eintrag;
  // A value that is not an object is passed on whole, so that the reader can refuse it with its
  // own text.
  const nlohmann::json rest = wert.is_object() ? ohne_wert(wert) : nlohmann::json(wert);
  auto felder = strict_json::RecordReader::open(rest, "struct Eintrag");
  if (felder) felder->required("t", eintrag.t, read_i64);
  auto fertig = felder ? felder->finish() : std::unexpected(std::move(felder.error()));
  // The reader noted the refused value for a document's place; that copy goes now.
  strict_json::detail::take_refused();
  if (!fertig) return std::unexpected(std::move(fertig.error()));
  // A missing `v` and a null `v` both leave the entry without a value, which makes it a tombstone.
  if (auto v = wert.find("v"); v != wert.end() && !v->is_null()) eintrag.v = *v;
  return eintrag;
}

// The hash text is not checked for its form here. One that is malformed equals no computed hash,
// so its value later counts as changed.
std::expected<IndexEintrag, std::string> index_eintrag_lesen(const nlohmann::json& wert) {
  IndexEintrag eintrag;
  auto felder = strict_json::RecordReader::open(wert, "struct IndexEintrag");
  if (!felder) return std::unexpected(std::move(felder.error()));
  felder->required("h", eintrag.h, read_text).required("t", eintrag.t, read_i64);
  if (auto fertig = felder->finish(); !fertig) return std::unexpected(std::move(fertig.error()));
  return eintrag;
}

// The entry hash of many values under one key, the text buffer reused.
class Hasher {
 public:
  explicit Hasher(const Schluessel& schluessel) : mac_(schluessel.bytes()) {}
  std::string operator()(const Wert& wert) {
    text_.clear();
    wert_schreiben(text_, wert);
    const auto mac = mac_(text_);
    // The first 16 of the 32 bytes of the HMAC are kept, which gives 32 hex characters.
    return platform::hex_lower(std::span(mac).first(16));
  }

 private:
  platform::HmacSha256 mac_;
  std::string text_;
};

// The order in which kinds are applied: accounts, secrets, bots, then everything else. A per-bot
// flag needs its bot's row to exist, so bots must come before the rest. A key without a colon is
// taken whole and lands in the last group.
int rang(std::string_view key) {
  const std::string_view art = key.substr(0, key.find(':'));
  if (art == "konto") return 0;
  if (art == "geheimnis") return 1;
  if (art == "bot") return 2;
  return 3;
}

}  // namespace

// A tombstone is written as `null`, so its hash is the same for every key;
// `abgleich_index_erneuern` relies on that.
void wert_schreiben(std::string& out, const Wert& wert) {
  if (wert) json_dump::anhaengen(out, *wert);
  else out += "null";
}

std::string abgleich_hash(const Schluessel& schluessel, const Wert& wert) { return Hasher(schluessel)(wert); }

bool gleiche_werte(const Wert& a, const Wert& b) {
  if (!a || !b) return !a && !b;
  return gleiche_json(*a, *b);
}

bool gleiche_eintraege(const Eintrag& a, const Eintrag& b) { return a.t == b.t && gleiche_werte(a.v, b.v); }

std::string index_schreiben(const Index& index) {
  std::string out = "{";
  for (const auto& [key, eintrag] : index) {
    // Before the first entry `out` holds only the opening brace, so a length above 1 means that a
    // comma is due.
    if (out.size() > 1) out += ',';
    json_text::string(out, key);
    out += R"(:{"h":)";
    json_text::string(out, eintrag.h);
    out += R"(,"t":)";
    json_text::integer(out, eintrag.t);
    out += '}';
  }
  out += '}';
  return out;
}

std::string karte_schreiben(const Karte& karte) {
  std::string out = "{";
  for (const auto& [key, eintrag] : karte) {
    if (out.size() > 1) out += ',';
    json_text::string(out, key);
    out += R"(:{"t":)";
    json_text::integer(out, eintrag.t);
    out += R"(,"v":)";
    wert_schreiben(out, eintrag.v);
    out += '}';
  }
  out += '}';
  return out;
}

std::expected<Index, std::string> index_lesen(std::string_view text) {
  auto wert = strict_json::parse(text);
  if (!wert) return std::unexpected(std::move(wert.error()));
  if (!wert->is_object()) return std::unexpected(invalid_type(*wert, "a map"));
  Index index;
  for (const auto& [key, eintrag] : wert->items()) {
    auto gelesen = index_eintrag_lesen(eintrag);
    // One bad entry fails the whole read; no partial index is returned.
    if (!gelesen) return std::unexpected(std::move(gelesen.error()));
    index.emplace(key, std::move(*gelesen));
  }
  return index;
}

std::expected<Karte, std::string> karte_lesen(std::string_view text) {
  // The ordered parser keeps the members of each value in the order of the text. An index holds
  // only `h` and `t`, so it can do without.
  auto wert = strict_json::parse_ordered(text);
  if (!wert) return std::unexpected(std::move(wert.error()));
  if (!wert->is_object()) return std::unexpected(invalid_type(nlohmann::json(*wert), "a map"));
  Karte karte;
  for (auto& [key, eintrag] : wert->items()) {
    auto gelesen = eintrag_lesen(eintrag);
    if (!gelesen) return std::unexpected(std::move(gelesen.error()));
    karte.insert_or_assign(key, std::move(*gelesen));
  }
  return karte;
}

// A missing, unreadable or malformed index becomes an empty one. Each local value then counts as
// new and gets the current time, and no deletion can be noticed.
Index abgleich_index_laden(db::Connection& connection) {
  auto text = config::read_setting(connection, kIndexEinstellung);
  if (!text || !*text) return {};
  auto index = index_lesen(**text);
  return index ? std::move(*index) : Index{};
}

Karte abgleich_index_erneuern(const Schluessel& schluessel, const LokalerStand& lokal, const Index& index,
                              std::int64_t jetzt) {
  Karte gestempelt;
  Hasher hash(schluessel);
  for (const auto& [key, wert] : lokal) {
    Wert v = wert;
    const auto alt = index.find(key);
    // With a stored time of 100 and `jetzt` at 500, an equal hash keeps 100, while a changed value
    // or a new key gets 500.
    const bool unveraendert = alt != index.end() && alt->second.h == hash(v);
    gestempelt.emplace_hint(gestempelt.end(), key, Eintrag{unveraendert ? alt->second.t : jetzt, std::move(v)});
  }
  // A key that is gone locally but had a value in the index was deleted since then and gets the
  // current time. If the index already holds the tombstone hash, the old time stays; otherwise
  // each run would renew the deletion and let it beat later changes made elsewhere.
  const std::string grab = hash(std::nullopt);
  for (const auto& [key, eintrag] : index) {
    if (lokal.contains(key)) continue;
    gestempelt.emplace(key, Eintrag{eintrag.h == grab ? eintrag.t : jetzt, std::nullopt});
  }
  return gestempelt;
}

Karte abgleich_zusammenfuehren(const Karte& server, const Karte& lokal) {
  Karte zusammen = server;
  for (const auto& [key, eintrag] : lokal) {
    auto vorhanden = zusammen.find(key);
    // On equal times the server's entry stays, so computers with different values of the same time
    // settle on one.
    if (vorhanden != zusammen.end() && vorhanden->second.t >= eintrag.t) continue;
    zusammen.insert_or_assign(key, eintrag);
  }
  return zusammen;
}

// Tombstones are kept with their hash, which is how the next stamping recognises a deletion it
// already knows.
Index abgleich_index_bilden(const Schluessel& schluessel, const Karte& zusammen) {
  Index index;
  Hasher hash(schluessel);
  for (const auto& [key, eintrag] : zusammen) index.emplace_hint(index.end(), key, IndexEintrag{hash(eintrag.v), eintrag.t});
  return index;
}

std::vector<std::pair<std::string, Eintrag>> abgleich_auswahl(const Karte& zusammen, const Karte& lokal) {
  std::vector<std::pair<std::string, Eintrag>> auswahl;
  for (const auto& [key, eintrag] : zusammen) {
    const auto hier = lokal.find(key);
    // Time and value must both match, so an entry that differs only in its time is selected too.
    if (hier != lokal.end() && gleiche_eintraege(hier->second, eintrag)) continue;
    auswahl.emplace_back(key, eintrag);
  }
  // The sort is stable, so entries of the same rank keep the order of the merged map.
  std::stable_sort(auswahl.begin(), auswahl.end(),
                   [](const auto& a, const auto& b) { return rang(a.first) < rang(b.first); });
  return auswahl;
}

Unterschied abgleich_unterschied(const Karte& zusammen, const Karte& server) {
  Unterschied unterschied;
  for (const auto& [key, eintrag] : zusammen) {
    const auto dort = server.find(key);
    if (dort == server.end() || !gleiche_eintraege(dort->second, eintrag)) ++unterschied.anzahl;
  }
  // The loop sees only keys of the merged map. A key that only the server has would leave the
  // count at 0, and the comparison of the sizes catches it.
  unterschied.gleich = unterschied.anzahl == 0 && zusammen.size() == server.size();
  return unterschied;
}

}  // namespace korvex::abgleich
