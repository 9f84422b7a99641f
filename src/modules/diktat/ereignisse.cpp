/*
 * Turns the dictation's payloads into JSON objects and hands them to the app under their event
 * names. The JSON library finds the `to_json` overloads by argument type, so they have to stay in
 * the payloads' namespace.
 */
#include "modules/diktat/ereignisse.hpp"

#include "app/app.hpp"

namespace korvex::diktat {

void to_json(nlohmann::ordered_json& out, const DiktatZustand& zustand) {
  out = nlohmann::ordered_json::object();
  out["sitzung"] = zustand.sitzung;
  out["zustand"] = zustand.zustand;
}

void to_json(nlohmann::ordered_json& out, const DiktatText& text) {
  out = nlohmann::ordered_json::object();
  out["sitzung"] = text.sitzung;
  out["text"] = text.text;
  out["ton_ms"] = text.ton_ms;
  out["rechen_ms"] = text.rechen_ms;
}

void to_json(nlohmann::ordered_json& out, const DiktatEnde& ende) {
  out = nlohmann::ordered_json::object();
  out["sitzung"] = ende.sitzung;
  out["grund"] = ende.grund;
  // The key is written even without an error, as null; both branches are wrapped to give the
  // conditional one common type.
  out["fehler"] = ende.fehler ? nlohmann::ordered_json(*ende.fehler) : nlohmann::ordered_json(nullptr);
}

void melde_zustand(App& app, std::uint64_t sitzung, std::string_view zustand) {
  (void)app.emit("diktat-zustand", DiktatZustand{sitzung, std::string(zustand)});
}

void melde_text(App& app, const DiktatText& text) { (void)app.emit("diktat-text", text); }

void melde_ende(App& app, const DiktatEnde& ende) { (void)app.emit("diktat-ende", ende); }

}  // namespace korvex::diktat
