#pragma once
// The dictation's three events and their payloads, members in the page's order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvex {
class App;
}

namespace korvex::diktat {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::spracherkennung";

struct DiktatZustand {
  std::uint64_t sitzung = 0;
  std::string zustand;  // "hoert", "spricht", "rechnet"
};
struct DiktatText {
  std::uint64_t sitzung = 0;
  std::string text;
  std::uint32_t ton_ms = 0;
  std::uint32_t rechen_ms = 0;
};
struct DiktatEnde {
  std::uint64_t sitzung = 0;
  std::string grund;                   // "gestoppt", "stille", "einzeln", "fehler"
  std::optional<std::string> fehler;  // null unless `grund` is "fehler"
};

void to_json(nlohmann::ordered_json& out, const DiktatZustand& zustand);
void to_json(nlohmann::ordered_json& out, const DiktatText& text);
void to_json(nlohmann::ordered_json& out, const DiktatEnde& ende);

// Emitted to the page; a failed emission is dropped.
void melde_zustand(App& app, std::uint64_t sitzung, std::string_view zustand);
void melde_text(App& app, const DiktatText& text);
void melde_ende(App& app, const DiktatEnde& ende);

}  // namespace korvex::diktat
