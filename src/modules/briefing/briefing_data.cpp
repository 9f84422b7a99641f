/*
 * Turns the data of a briefing into compact JSON text and strictly back. Reading starts at
 * read_briefing_data and descends through read_data and section_reader to the item readers, each
 * built on read_record, so a fault at any depth refuses the whole text. Writing starts at
 * write_briefing_data and descends through the to_json overloads, which nlohmann finds by argument
 * type. The two directions share only member names and their order, so a member added to one must
 * be added to the other.
 */
#include "modules/briefing/briefing_data.hpp"

#include <cmath>

#include "app/argument_reader.hpp"
#include "app/json_dump.hpp"
#include "app/strict_json.hpp"

namespace korvex::briefing {
namespace {

using nlohmann::json;
using strict_json::Forms;
using strict_json::RecordReader;
namespace arg = argument_detail;

// Fill returns nothing: a member that fails is remembered by the RecordReader and comes out of
// finish(). The record may therefore be half filled until finish() has succeeded, and must not be
// used before that.
template <class Record, class Fill>
std::expected<Record, std::string> read_record(const json& value, std::string_view name, Fill&& fill) {
  // The array form carries no member names, so the calls in each fill function must keep the
  // declaration order that to_json writes.
  auto fields = RecordReader::open(value, name, Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  Record record;
  fill(*fields, record);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return record;
}

std::expected<Quote, std::string> read_quote(const json& value) {
  return read_record<Quote>(value, "struct Quote", [](RecordReader& f, Quote& q) {
    f.required("symbol", q.symbol, arg::read_text)
        .required("label", q.label, arg::read_text)
        .required("price", q.price, arg::read_f64)
        .optional("change_pct", q.change_pct, arg::read_f64)
        .optional("currency", q.currency, arg::read_text);
  });
}

// Only the symbol is required; a missing time or estimate stays empty and is written as null
// again.
std::expected<EarningsItem, std::string> read_earnings_item(const json& value) {
  return read_record<EarningsItem>(value, "struct EarningsItem", [](RecordReader& f, EarningsItem& e) {
    f.required("symbol", e.symbol, arg::read_text)
        .optional("time", e.time, arg::read_text)
        .optional("eps_estimate", e.eps_estimate, arg::read_f64);
  });
}

std::expected<MacroItem, std::string> read_macro_item(const json& value) {
  return read_record<MacroItem>(value, "struct MacroItem", [](RecordReader& f, MacroItem& m) {
    f.required("series", m.series, arg::read_text)
        .required("label", m.label, arg::read_text)
        .required("value", m.value, arg::read_text)
        .required("date", m.date, arg::read_text);
  });
}

std::expected<NewsItem, std::string> read_news_item(const json& value) {
  return read_record<NewsItem>(value, "struct NewsItem", [](RecordReader& f, NewsItem& n) {
    f.required("title", n.title, arg::read_text)
        .optional("site", n.site, arg::read_text)
        .optional("published", n.published, arg::read_text);
  });
}

// Builds the reader for one kind of section. The outer lambda copies read_item because it outlives
// this call; the inner ones may capture by reference because they run before read_record returns.
template <class Item, class ReadItem>
auto section_reader(ReadItem read_item) {
  return [read_item](const json& value) {
    return read_record<Section<Item>>(value, "struct Section", [&](RecordReader& f, Section<Item>& s) {
      f.required("status", s.status, arg::read_text)
          .optional("message", s.message, arg::read_text)
          .required("items", s.items, [&](const json& v) { return strict_json::read_list(v, read_item); });
    });
  };
}

// All five sections are required, so a text lacking even one is refused. Making a new section
// required would also refuse the rows stored before it existed.
std::expected<BriefingData, std::string> read_data(const json& value) {
  return read_record<BriefingData>(value, "struct BriefingData", [](RecordReader& f, BriefingData& d) {
    f.required("quotes", d.quotes, section_reader<Quote>(read_quote))
        .required("earnings", d.earnings, section_reader<EarningsItem>(read_earnings_item))
        .required("news", d.news, section_reader<NewsItem>(read_news_item))
        .required("macro_data", d.macro_data, section_reader<MacroItem>(read_macro_item))
        .required("futures", d.futures, section_reader<MacroItem>(read_macro_item));
  });
}

}  // namespace

namespace detail {

nlohmann::ordered_json or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// The empty case is tested first, so the dereference is reached only with a value. 0.0 stays 0;
// NaN and infinity become null, since JSON has no form for them.
nlohmann::ordered_json or_null(const std::optional<double>& number) {
  if (!number || !std::isfinite(*number)) return nullptr;
  return *number;
}

}  // namespace detail

void to_json(nlohmann::ordered_json& out, const Quote& quote) {
  const double price = quote.price;
  // The 5 equals the number of add calls below; change both together. Both arms of the price
  // choice are wrapped because a double and a null have no common type.
  JsonMembers(out, 5)
      .add("symbol", quote.symbol)
      .add("label", quote.label)
      .add("price", std::isfinite(price) ? nlohmann::ordered_json(price) : nlohmann::ordered_json(nullptr))
      .add("change_pct", detail::or_null(quote.change_pct))
      .add("currency", detail::or_null(quote.currency));
}

void to_json(nlohmann::ordered_json& out, const EarningsItem& item) {
  JsonMembers(out, 3)
      .add("symbol", item.symbol)
      .add("time", detail::or_null(item.time))
      .add("eps_estimate", detail::or_null(item.eps_estimate));
}

void to_json(nlohmann::ordered_json& out, const MacroItem& item) {
  JsonMembers(out, 4)
      .add("series", item.series)
      .add("label", item.label)
      .add("value", item.value)
      .add("date", item.date);
}

void to_json(nlohmann::ordered_json& out, const NewsItem& item) {
  JsonMembers(out, 3)
      .add("title", item.title)
      .add("site", detail::or_null(item.site))
      .add("published", detail::or_null(item.published));
}

void to_json(nlohmann::ordered_json& out, const BriefingData& data) {
  JsonMembers(out, 5)
      .add("quotes", data.quotes)
      .add("earnings", data.earnings)
      .add("news", data.news)
      .add("macro_data", data.macro_data)
      .add("futures", data.futures);
}

// The id is null when the briefing has none. raw_data goes through the BriefingData overload and
// so becomes a nested object.
void to_json(nlohmann::ordered_json& out, const StoredBriefing& briefing) {
  JsonMembers(out, 4)
      .add("id", briefing.id ? nlohmann::ordered_json(*briefing.id) : nlohmann::ordered_json(nullptr))
      .add("summary", briefing.summary)
      .add("raw_data", briefing.raw_data)
      .add("generated_at", briefing.generated_at);
}

// ordered_json keeps members in the order they were added; plain json would sort them by name and
// lose the declaration order.
std::string write_briefing_data(const BriefingData& data) { return json_dump::kompakt(nlohmann::ordered_json(data)); }

std::expected<BriefingData, std::string> read_briefing_data(std::string_view text) {
  return strict_json::read_document(text, read_data);
}

}  // namespace korvex::briefing
