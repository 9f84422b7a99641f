/*
 * Turns a package into JSON text and back. The writer's member names must match the reader's,
 * since both computers exchange this text in sealed form.
 */
#include "modules/kopplung/paket.hpp"

#include <nlohmann/json.hpp>

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"

namespace korvex::kopplung {

std::string paket_schreiben(const Paket& paket) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["host"] = paket.host;
  json["user"] = paket.user;
  json["ssh_privat"] = paket.ssh_privat;
  json["ssh_oeffentlich"] = paket.ssh_oeffentlich;
  json["host_schluessel"] = paket.host_schluessel;
  json["geheimnis"] = paket.geheimnis;
  // Invalid UTF-8 is replaced by U+FFFD instead of making dump throw.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<Paket, std::string> paket_lesen(std::string_view text) {
  auto wert = strict_json::parse(text);
  if (!wert) return std::unexpected(wert.error());
  auto felder = strict_json::RecordReader::open(*wert, "struct Paket");
  if (!felder) return std::unexpected(felder.error());
  Paket paket;
  const auto text_lesen = argument_detail::read_text;
  felder->required("host", paket.host, text_lesen)
      .required("user", paket.user, text_lesen)
      .required("ssh_privat", paket.ssh_privat, text_lesen)
      .required("ssh_oeffentlich", paket.ssh_oeffentlich, text_lesen)
      .required("host_schluessel", paket.host_schluessel, text_lesen)
      .required("geheimnis", paket.geheimnis, text_lesen);
  // The chained reads above report nothing themselves. Their outcome is asked for only here, so
  // `paket` must not be used before this check.
  if (auto fertig = felder->finish(); !fertig) return std::unexpected(fertig.error());
  return paket;
}

}  // namespace korvex::kopplung
