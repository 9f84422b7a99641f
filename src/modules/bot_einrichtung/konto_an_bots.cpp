#include "modules/bot_einrichtung/konto_an_bots.hpp"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>

#include "db/activity_log.hpp"
#include "db/columns.hpp"
#include "db/connection.hpp"
#include "modules/bot_einrichtung/bot_einrichtung.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/credential_store/credential_text.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/skript_text.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

constexpr std::string_view kPyEnde = "PYENDE";
// Root owns the base folder, so no other user can plant a name there (the
// system's temporary folder would let any user place a link under a fixed name).
constexpr std::string_view kSperre = "/opt/korvex-bots/.zugang.lock";
constexpr std::string_view kErgebnisMuster = "/opt/korvex-bots/.zugang-ok.XXXXXXXX";

std::string ohne_hl_praefix(std::string text) {
  while (text.starts_with("HL:")) text.erase(0, 3);
  return text;
}

std::string merge_programm() {
  const std::string_view text = server_skripte::getragen("server/zugang_zusammenfuehren.py");
  // A line of the program that equals the end word would end the heredoc early.
  if (skript_marker::hat_zeile(text, kPyEnde))
    throw std::logic_error("server/zugang_zusammenfuehren.py enthält PYENDE");
  std::string programm(text);
  if (!programm.ends_with('\n')) programm += '\n';
  return programm;
}

// One push at a time: a second one meanwhile is refused. The lock is taken
// on the file the name points at now; a holder that has just removed it
// leaves its old file behind, and a lock on that one would not exclude anyone.
std::string sperre_nehmen() {
  return fmt::format(
      "exec 9>>'{0}'\n"
      "if ! flock -n 9 || [ \"$(stat -c %d:%i '{0}' 2>/dev/null)\" != \"$(stat -L -c %d:%i /proc/$$/fd/9)\" ]; then\n"
      "  echo \"{1}\"\n"
      "  exit {2}\n"
      "fi\n",
      kSperre, skript_marker::kUebertragungLaeuft.text, *skript_marker::kUebertragungLaeuft.exit_code);
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> konto_zeilen_lesen(
    AppState& state, std::string_view account_id) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  return db::catch_sqlite([&] {
    auto& query = (*db)->cached(kKontoBots);
    db::ResetAfter reset(query);
    query.bind(1, std::string(account_id));
    std::vector<std::pair<std::string, std::string>> zeilen;
    while (query.executeStep())
      zeilen.emplace_back(db::text_column(query, 0, "Bot"), db::text_column(query, 1, "Bot"));
    return zeilen;
  });
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> boersen_zugang_laden(AppState& state,
                                                                        std::string_view account_id) {
  using credential_store::read_account_credential;
  const std::string boerse = credential_store::to_lower(read_account_credential("bx_boerse", account_id));
  nlohmann::ordered_json felder = nlohmann::ordered_json::object();
  if (boerse.empty() || boerse == "hyperliquid") {
    std::string private_key = read_account_credential("hl_private_key", account_id);
    if (private_key.empty())
      return std::unexpected(std::string("Für dieses Konto fehlt der Private Key des API-Wallets."));
    const std::string bis(platform::trim_white_space(api_gueltigkeit_lesen(state, account_id)));
    felder["private_key"] = std::move(private_key);
    felder["master_address"] = read_account_credential("hl_master_address", account_id);
    felder["account_address"] = ohne_hl_praefix(read_account_credential("hl_account_address", account_id));
    felder["api_gueltig_bis"] = bis.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(bis);
    return felder;
  }
  std::string key = read_account_credential("bx_api_key", account_id);
  std::string secret = read_account_credential("bx_api_secret", account_id);
  if (key.empty() || secret.empty())
    return std::unexpected(std::string("Für dieses Konto fehlen API-Schlüssel oder Secret."));
  felder["api_key"] = std::move(key);
  felder["api_secret"] = std::move(secret);
  felder["api_passphrase"] = read_account_credential("bx_api_passphrase", account_id);
  return felder;
}

std::string neustart_zeilen_bauen(const std::vector<std::string>& slugs) {
  if (slugs.empty()) return {};
  // One pass over the result file and one systemctl call for all units: a
  // call per bot made a push to many bots cost many times that of one bot.
  std::string zeilen = "neustart=()\nwhile IFS= read -r zeile; do\n  case $zeile in\n";
  for (const auto& slug : slugs)
    zeilen += fmt::format("    'OK {}') neustart+=('{}') ;;\n", slug, server_skripte::bot_dienst_name(slug));
  zeilen += "  esac\ndone <\"$ergebnis\"\n";
  // A unit that fails to restart stops neither the others nor the script.
  zeilen += "if [ ${#neustart[@]} -gt 0 ]; then systemctl restart \"${neustart[@]}\" || true; fi\n";
  return zeilen;
}

std::expected<std::string, std::string> zugangsskript_bauen(const std::vector<KontoBot>& bots,
                                                            const nlohmann::ordered_json& felder) {
  std::vector<std::string> slugs;
  for (const auto& bot : bots) {
    // The slug goes into quoted paths, grep patterns and unit names unescaped.
    if (!server_skripte::slug_gueltig(bot.slug)) return std::unexpected(fmt::format("Ungültige Kennung „{}“.", bot.slug));
    slugs.push_back(bot.slug);
  }
  nlohmann::ordered_json traeger = nlohmann::ordered_json::object();
  traeger["kennungen"] = slugs;
  traeger["felder"] = felder;
  const std::string text = traeger.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  auto upload = server_skripte::datei_hochladen(kZugangTraeger, text, "600");
  if (!upload) return std::unexpected(upload.error());

  std::string skript = "set -e\n";
  skript += sperre_nehmen();
  // From here on the carrier, the result file and the lock go whenever the script ends.
  skript += fmt::format("ergebnis=\"\"\ntrap 'rm -f {} \"$ergebnis\" {}' EXIT\n", kZugangTraeger, kSperre);
  skript += fmt::format("ergebnis=$(mktemp '{}')\n", kErgebnisMuster);
  skript += *upload;
  // The pipeline's status is tee's: a failing merge still reaches the
  // restarts of the bots it updated and the end.
  skript += fmt::format("python3 - <<'{0}' | tee \"$ergebnis\"\n{1}{0}\n", kPyEnde, merge_programm());
  skript += neustart_zeilen_bauen(slugs);
  skript += "echo \"FERTIG\"\n";
  return skript;
}

std::vector<std::string> aktualisierte_bots(const std::vector<KontoBot>& bots, std::string_view stdout_text) {
  std::vector<std::string> namen;
  for (const auto& bot : bots)
    if (skript_marker::hat_zeile(stdout_text, "OK " + bot.slug)) namen.push_back(bot.name);
  return namen;
}

std::expected<std::vector<std::string>, std::string> konto_an_bots(App&, AppState& state,
                                                                   std::string_view account_id,
                                                                   server_skripte::SkriptLaeufer& laeufer) {
  auto host = server_zugang::validated_server_host();
  if (!host) return std::unexpected(host.error());
  auto zeilen = konto_zeilen_lesen(state, account_id);
  if (!zeilen) return std::unexpected(zeilen.error());
  std::vector<KontoBot> bots;
  for (auto& [name, base_url] : *zeilen)
    if (auto slug = server_skripte::bot_adresse_zerlegen(base_url, *host))
      bots.push_back({std::move(name), std::move(*slug)});
  if (bots.empty()) return std::unexpected(std::string(kKeinBotDesKontos));

  auto felder = boersen_zugang_laden(state, account_id);
  if (!felder) return std::unexpected(felder.error());
  auto skript = zugangsskript_bauen(bots, *felder);
  if (!skript) return std::unexpected(skript.error());

  auto out = laeufer.ausfuehren(*skript, server_skripte::kLimitZugangEntfernenPanel);
  if (!out) return std::unexpected(out.error());
  if (out->exit_code == skript_marker::kUebertragungLaeuft.exit_code &&
      skript_marker::hat_marker(out->stdout, skript_marker::kUebertragungLaeuft))
    return std::unexpected(std::string(kUebertragungBelegt));
  if (!skript_marker::fertig(out->stdout, out->exit_code))
    return std::unexpected(fmt::format("Übertragen gescheitert (Code {}).", out->exit_code));

  auto namen = aktualisierte_bots(bots, out->stdout);
  if (auto db = state.db.lock()) db::log_activity(**db, "bot", "key_sent_to_bots", {{"bots", namen}});
  return namen;
}

}  // namespace korvex::bot_einrichtung
