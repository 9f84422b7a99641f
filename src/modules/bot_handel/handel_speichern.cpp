/*
 * Turns entries of the exchange's JSON into rows and answers the time bounds of stored rows. Both
 * save functions take the same path: a reader (`fill_lesen` or `zahlung_lesen`) checks an entry
 * and fills a struct, whose members are then bound to a cached insert inside one transaction. An
 * entry that does not read is skipped and the rest of the list is still stored, whereas a database
 * error ends the whole list. The compact JSON of each stored entry goes into `roh` next to the
 * columns.
 */
#include "modules/bot_handel/handel_speichern.hpp"

#include "app/logging.hpp"
#include "db/transaktion.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_handel {
namespace {

// The numbers ?1 to ?16 are tied to the bind calls in `ausfuehrungen_speichern`; a column added
// here needs its bind there, and a changed order must change in both places.
constexpr const char* kFillEinfuegen =
    "INSERT OR IGNORE INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, "
    "gebuehr_waehrung, gewinn, start_position, hash, oid, tid, roh) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
constexpr const char* kFinanzierungEinfuegen =
    "INSERT OR IGNORE INTO bot_finanzierung (konto, adresse, zeit, coin, betrag, position, rate, hash, roh) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// Invalid UTF-8 is written as the replacement character; with the default handler `dump` would
// throw on it.
std::string kompakt(const Json& entry) { return entry.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Amounts stay text, so no digit is lost by rounding to a double.
struct Fill {
  std::int64_t zeit = 0;
  std::string coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, gewinn, start_position, hash;
  std::int64_t oid = 0;
  std::int64_t tid = 0;
};

std::optional<std::int64_t> ganzzahl_von(const Json& entry, std::string_view key) {
  const Json* value = member(entry, key);
  return value ? ganzzahl_lesen(*value) : std::nullopt;
}

std::optional<std::string> betrag_von(const Json& entry, std::string_view key) {
  const Json* value = member(entry, key);
  return value ? betrag_lesen(*value) : std::nullopt;
}

std::optional<Fill> fill_lesen(const Json& entry) {
  Fill fill;
  auto zeit = ganzzahl_von(entry, "time");
  auto coin = text_lesen(entry, "coin");
  auto preis = betrag_von(entry, "px");
  auto menge = betrag_von(entry, "sz");
  auto tid = ganzzahl_von(entry, "tid");
  // Time, coin, price, size and `tid` are required. `text_lesen` trims, so a coin made of blanks
  // arrives empty and is rejected too.
  if (!zeit || !coin || coin->empty() || !preis || !menge || !tid) return std::nullopt;
  fill.zeit = *zeit;
  fill.coin = std::move(*coin);
  fill.preis = std::move(*preis);
  fill.menge = std::move(*menge);
  fill.tid = *tid;
  fill.seite = text_lesen(entry, "side").value_or("");
  fill.richtung = text_lesen(entry, "dir").value_or("");
  // A missing or unreadable fee becomes "0", while a fee of "0.0100" keeps its zeros.
  fill.gebuehr = betrag_von(entry, "fee").value_or("0");
  auto waehrung = text_lesen(entry, "feeToken");
  // An absent, non-text or blank token counts as USDC, so the column is never empty.
  fill.gebuehr_waehrung = waehrung && !waehrung->empty() ? std::move(*waehrung) : "USDC";
  fill.gewinn = betrag_von(entry, "closedPnl").value_or("0");
  // Empty rather than "0", which keeps an unknown start position apart from one that really was
  // zero.
  fill.start_position = betrag_von(entry, "startPosition").value_or("");
  fill.hash = text_lesen(entry, "hash").value_or("");
  // 0 stands for an order number that is missing or no integer.
  fill.oid = ganzzahl_von(entry, "oid").value_or(0);
  return fill;
}

struct Zahlung {
  std::int64_t zeit = 0;
  std::string coin, betrag, position, rate, hash;
};

std::optional<Zahlung> zahlung_lesen(const Json& entry) {
  // Time and hash sit on the entry itself, the payment's own values inside `delta`.
  const Json* delta = member(entry, "delta");
  if (!delta) return std::nullopt;
  const Json* typ = member(*delta, "type");
  // The text check has to come first, since `get_ref` throws on a value of another type.
  if (!typ || !typ->is_string() || typ->get_ref<const std::string&>() != "funding") return std::nullopt;
  auto zeit = ganzzahl_von(entry, "time");
  auto coin = text_lesen(*delta, "coin");
  auto betrag = betrag_von(*delta, "usdc");
  if (!zeit || !coin || coin->empty() || !betrag) return std::nullopt;
  // Filled by position: the order must follow the members of `Zahlung`. Most of them are strings,
  // so two swapped values would still compile.
  return Zahlung{*zeit, std::move(*coin), std::move(*betrag), betrag_von(*delta, "szi").value_or(""),
                 betrag_von(*delta, "fundingRate").value_or(""), text_lesen(entry, "hash").value_or("")};
}

// Looping over an object would visit its member values, and over a single number or text that
// value itself, so anything but an array is replaced by an empty one. That one is static because a
// reference is returned.
const Json& als_liste(const Json& eintraege) {
  static const Json leer = Json::array();
  return eintraege.is_array() ? eintraege : leer;
}

}  // namespace

std::expected<AusfuehrungenGespeichert, std::string> ausfuehrungen_speichern(db::Connection& connection,
                                                                             std::string_view konto,
                                                                             std::string_view adresse,
                                                                             const Json& eintraege) {
  return db::catch_sqlite([&] {
    AusfuehrungenGespeichert gezaehlt;
    db::Transaktion transaktion(connection);
    auto& insert = connection.cached(kFillEinfuegen);
    for (const Json& entry : als_liste(eintraege)) {
      // Made before the entry is read, because the warning needs it as well as the `roh` column.
      const std::string roh = kompakt(entry);
      auto fill = fill_lesen(entry);
      if (!fill) {
        log::get(kLogTarget)->warn("Ausführung von Hyperliquid unlesbar: {}",
                                   platform::utf8_prefix(roh, kUnlesbarZeichen));
        ++gezaehlt.unlesbar;
        continue;
      }
      // Bindings survive a reset, so all sixteen are set anew for each fill and none carries over
      // from the one before.
      insert.bind(1, std::string(konto));
      insert.bind(2, std::string(adresse));
      insert.bind(3, fill->zeit);
      insert.bind(4, fill->coin);
      insert.bind(5, fill->seite);
      insert.bind(6, fill->richtung);
      insert.bind(7, fill->preis);
      insert.bind(8, fill->menge);
      insert.bind(9, fill->gebuehr);
      insert.bind(10, fill->gebuehr_waehrung);
      insert.bind(11, fill->gewinn);
      insert.bind(12, fill->start_position);
      insert.bind(13, fill->hash);
      insert.bind(14, fill->oid);
      insert.bind(15, fill->tid);
      insert.bind(16, roh);
      // `exec` answers the changed rows: 1 for a new fill, 0 for an ignored duplicate. A page of
      // three fills, one already stored and one without `tid`, ends with `neu` 1 and `unlesbar` 1.
      gezaehlt.neu += static_cast<std::uint32_t>(insert.exec());
      // The statement has to be reset before the next round can bind and run it again.
      insert.reset();
    }
    transaktion.commit();
    return gezaehlt;
  });
}

std::expected<std::uint32_t, std::string> finanzierungen_speichern(db::Connection& connection,
                                                                   std::string_view konto, std::string_view adresse,
                                                                   const Json& eintraege) {
  return db::catch_sqlite([&] {
    std::uint32_t neu = 0;
    db::Transaktion transaktion(connection);
    auto& insert = connection.cached(kFinanzierungEinfuegen);
    for (const Json& entry : als_liste(eintraege)) {
      auto zahlung = zahlung_lesen(entry);
      // Other ledger entries are expected here, so they are neither logged nor counted.
      if (!zahlung) continue;
      insert.bind(1, std::string(konto));
      insert.bind(2, std::string(adresse));
      insert.bind(3, zahlung->zeit);
      insert.bind(4, zahlung->coin);
      insert.bind(5, zahlung->betrag);
      insert.bind(6, zahlung->position);
      insert.bind(7, zahlung->rate);
      insert.bind(8, zahlung->hash);
      insert.bind(9, kompakt(entry));
      neu += static_cast<std::uint32_t>(insert.exec());
      insert.reset();
    }
    // Reached only when every insert went through; an exception leaves earlier and nothing is
    // committed.
    transaktion.commit();
    return neu;
  });
}

std::expected<std::optional<std::int64_t>, std::string> handel_zeitgrenze(db::Connection& connection,
                                                                         HandelTabelle tabelle,
                                                                         std::string_view konto,
                                                                         std::string_view adresse, Grenze grenze) {
  // Four fixed statements: the table name never comes from a text.
  const bool fills = tabelle == HandelTabelle::ausfuehrungen;
  const bool neueste = grenze == Grenze::neueste;
  const char* sql =
      fills ? (neueste ? "SELECT MAX(zeit) FROM bot_handel WHERE konto = ?1 AND adresse = ?2"
                       : "SELECT MIN(zeit) FROM bot_handel WHERE konto = ?1 AND adresse = ?2")
            : (neueste ? "SELECT MAX(zeit) FROM bot_finanzierung WHERE konto = ?1 AND adresse = ?2"
                       : "SELECT MIN(zeit) FROM bot_finanzierung WHERE konto = ?1 AND adresse = ?2");
  return db::catch_sqlite([&] {
    std::optional<std::int64_t> zeit;
    auto& query = connection.cached(sql);
    query.bind(1, std::string(konto));
    query.bind(2, std::string(adresse));
    // MIN and MAX without GROUP BY give one row even when nothing matches, with NULL in it.
    // Without the null check that would read as time 0 instead of no time.
    if (query.executeStep() && !query.getColumn(0).isNull()) zeit = query.getColumn(0).getInt64();
    // Ends the read and frees the cached statement for the next call; the column must be read
    // before this.
    query.reset();
    return zeit;
  });
}

}  // namespace korvex::bot_handel
