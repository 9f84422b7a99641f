/*
 * Moves a key from the JSON store into the credential store, then replaces the entry with one that
 * has no "value". That missing member makes later runs return early, so calling this repeatedly is
 * harmless.
 */
#include "api/claude/claude_key_migration.hpp"

#include "app/app.hpp"
#include "app/logging.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/utf8_text.hpp"
#include "shell/json_store.hpp"

namespace korvex::api {

void migrate_claude_key(App& app) {
  auto store = shell::open_json_store(app, kAuthStoreFile);
  if (!store) return;
  const auto entry = (*store)->get(kClaudeAuthEntry);
  if (!entry || !entry->is_object()) return;
  const auto value = entry->find("value");
  if (value == entry->end() || !value->is_string()) return;
  const auto& key = value->get_ref<const std::string&>();
  // Trimming serves only this test; the key is stored as written.
  if (platform::trim_white_space(key).empty()) return;

  auto existing = credential_store::read_credential(kClaudeKeyCredential);
  // A failed read must not pass for "no key", or the write below could replace a newer one.
  if (!existing) return;
  const bool already_stored = existing->has_value();
  // Must precede the change to the entry: until this write succeeds, the file may hold the only
  // copy.
  if (!already_stored && !credential_store::write_credential(kClaudeKeyCredential, key)) return;
  (*store)->set(kClaudeAuthEntry, nlohmann::ordered_json{{"kind", "ApiKey"}});
  // A failed save only means the same move runs again at the next start.
  (void)(*store)->save();
  if (already_stored)
    log::get(kClaudeLogTarget)->info("API-Schlüssel lag schon im Schlüsselbund; alte Kopie aus auth.json entfernt");
  else
    log::get(kClaudeLogTarget)->info("API-Schlüssel in den Schlüsselbund übernommen");
}

}  // namespace korvex::api
