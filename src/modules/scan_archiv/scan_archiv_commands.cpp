// The archive's four commands bound to their rows.
#include "app/command_registrations.hpp"
#include "modules/scan_archiv/scan_archiv.hpp"

namespace korvex {

void register_scan_archiv_commands(CommandRegistry& registry) {
  registry.add<"scan_archiv_liste">(scan_archiv::scan_archiv_liste);
  registry.add<"scan_archiv_laden">(scan_archiv::scan_archiv_laden);
  registry.add<"scan_archiv_loeschen">(scan_archiv::scan_archiv_loeschen);
  registry.add<"scan_archiv_speichern">(scan_archiv::scan_archiv_speichern);
}

}  // namespace korvex
