#pragma once
// korvex-core in browser mode, up and answering its page: started on a data
// folder, its ready line seen, its address read, a page client on that
// address. Ends with SIGTERM, so the program shuts down as for the user.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>

#include "support/ipc_page.hpp"
#include "support/korvex_process.hpp"

namespace korvex::test {

class IpcProgramm {
 public:
  // Throws with what the program printed when it does not come up.
  explicit IpcProgramm(const KorvexLaunch& launch)
      : prozess_(launch), seite_(adresse(prozess_)), datenbank_((launch.data_dir / "korvex-core.db").string()) {}
  ~IpcProgramm() { prozess_.terminate(); }
  IpcProgramm(const IpcProgramm&) = delete;
  IpcProgramm& operator=(const IpcProgramm&) = delete;

  KorvexProcess& prozess() { return prozess_; }
  const IpcPage& seite() const { return seite_; }
  // The program's database file.
  const std::string& datenbank() const { return datenbank_; }
  // A command as the page sends it: (HTTP status, JSON answer).
  std::pair<int, nlohmann::ordered_json> rufe(
      const std::string& befehl, const nlohmann::ordered_json& args = nlohmann::ordered_json::object()) const {
    return seite_.call(befehl, args);
  }

 private:
  static std::string adresse(KorvexProcess& prozess) {
    if (!prozess.wait_for_stderr(kBereit))
      throw std::runtime_error("korvex-core meldet sich nicht bereit:\n" + prozess.stderr_text());
    const auto adresse = prozess.wait_for_address();
    if (!adresse) throw std::runtime_error("korvex-core nennt keine Adresse:\n" + prozess.stderr_text());
    return *adresse;
  }

  KorvexProcess prozess_;
  IpcPage seite_;
  std::string datenbank_;
};

}  // namespace korvex::test
