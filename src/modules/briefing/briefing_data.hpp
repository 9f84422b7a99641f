#pragma once
// One briefing's collected data as it travels from the collection to the
// stored row and back to the page. Written compact with every member in
// declaration order; read strictly (object or full-length array at every
// level, a repeated member refused), all or nothing, because every listing
// reads back texts that earlier runs and earlier versions wrote.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_members.hpp"

namespace korvex::briefing {

struct Quote {
  std::string symbol;
  std::string label;
  double price = 0;
  std::optional<double> change_pct;
  std::optional<std::string> currency;
  bool operator==(const Quote&) const = default;
};

struct EarningsItem {
  std::string symbol;
  std::optional<std::string> time;
  std::optional<double> eps_estimate;
  bool operator==(const EarningsItem&) const = default;
};

struct MacroItem {
  std::string series;
  std::string label;
  std::string value;  // kept as the source's text, never as a number
  std::string date;
  bool operator==(const MacroItem&) const = default;
};

struct NewsItem {
  std::string title;
  std::optional<std::string> site;
  std::optional<std::string> published;
  bool operator==(const NewsItem&) const = default;
};

// One source's outcome: "ok", "error", "not_configured" or "pending" as
// written; any text as read.
template <class Item>
struct Section {
  std::string status;
  std::optional<std::string> message;
  std::vector<Item> items;
  bool operator==(const Section&) const = default;
};

struct BriefingData {
  Section<Quote> quotes;
  Section<EarningsItem> earnings;
  Section<NewsItem> news;
  Section<MacroItem> macro_data;
  Section<MacroItem> futures;  // only reports whether that source's key works
  bool operator==(const BriefingData&) const = default;
};

// A stored briefing as the page receives it; never read back.
struct StoredBriefing {
  std::optional<std::int64_t> id;
  std::string summary;
  BriefingData raw_data;  // nested as an object, not as text
  std::string generated_at;
};

// The form of every failing source: status "error", its reason, no items.
template <class Item>
Section<Item> section_error(std::string message) {
  return {"error", std::move(message), {}};
}

// Compact JSON, every member present (absent and non-finite values as null).
std::string write_briefing_data(const BriefingData& data);

// Exactly one `BriefingData` value with nothing but white space around it;
// the failure names the record or member at fault.
std::expected<BriefingData, std::string> read_briefing_data(std::string_view text);

void to_json(nlohmann::ordered_json& out, const Quote& quote);
void to_json(nlohmann::ordered_json& out, const EarningsItem& item);
void to_json(nlohmann::ordered_json& out, const MacroItem& item);
void to_json(nlohmann::ordered_json& out, const NewsItem& item);
void to_json(nlohmann::ordered_json& out, const BriefingData& data);
void to_json(nlohmann::ordered_json& out, const StoredBriefing& briefing);

namespace detail {
// Absent as null; a float that is not finite as null too.
nlohmann::ordered_json or_null(const std::optional<std::string>& text);
nlohmann::ordered_json or_null(const std::optional<double>& number);
}  // namespace detail

template <class Item>
void to_json(nlohmann::ordered_json& out, const Section<Item>& section) {
  auto items = nlohmann::ordered_json::array();
  auto& list = items.get_ref<nlohmann::ordered_json::array_t&>();
  list.reserve(section.items.size());
  for (const auto& item : section.items) list.emplace_back(item);
  JsonMembers(out, 3)
      .add("status", section.status)
      .add("message", detail::or_null(section.message))
      .add("items", std::move(items));
}

}  // namespace korvex::briefing
