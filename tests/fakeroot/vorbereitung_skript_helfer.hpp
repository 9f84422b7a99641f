#pragma once
// Helpers of the preparation-script tests in the throw-away server root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "support/fakeroot_server.hpp"

namespace korvex::server_skripte::test_helfer {

namespace fs = std::filesystem;

// Setting-up steps as root inside the server root; any failure ends the test.
// Room for a step that waits (fakeroot-warte 120) on a loaded machine.
inline void einrichten(const std::string& befehle) {
  const auto result = test::fakeroot_run({"bash", "-ec", befehle}, 150000);
  ASSERT_EQ(result.exit_code, 0) << befehle << "\n" << result.stdout_text << result.stderr_text;
}

inline std::vector<std::string> zeilen(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : skript_marker::skript_zeilen(text)) out.emplace_back(line);
  return out;
}

inline bool hat_zeile(std::string_view text, std::string_view zeile) {
  const auto alle = zeilen(text);
  return std::find(alle.begin(), alle.end(), zeile) != alle.end();
}

inline bool hat_praefix(std::string_view text, std::string_view praefix) {
  for (const auto& line : zeilen(text))
    if (line.starts_with(praefix)) return true;
  return false;
}

inline std::string rechte(const std::string& pfad) {
  struct stat st{};
  if (::stat(pfad.c_str(), &st) != 0) return "fehlt";
  char text[8];
  std::snprintf(text, sizeof text, "%o", st.st_mode & 07777);
  return std::to_string(st.st_uid) + ":" + text;
}

inline bool vorhanden(const std::string& pfad) {
  struct stat st{};
  return ::lstat(pfad.c_str(), &st) == 0;
}

// What the shims logged from now on.
struct Protokoll {
  std::size_t anfang = test::fakeroot_read("/run/fakeroot/log").size();
  std::string neu() const { return test::fakeroot_read("/run/fakeroot/log").substr(anfang); }
};

// SHA-256 fingerprint of the certificate that 127.0.0.1:443 presents (by default without a server name).
inline std::string abdruck_auf_443(const std::string& name = "") {
  const std::string sni = name.empty() ? "" : " -servername " + name;
  return test::fakeroot_run({"bash", "-c",
                             "echo | timeout 10 openssl s_client -connect 127.0.0.1:443" + sni + " 2>/dev/null | "
                             "openssl x509 -noout -fingerprint -sha256 | sed 's/.*=//' | tr -d '\\n'"})
      .stdout_text;
}

// nginx's workers take up a reload a moment after the signal: asks again
// until 443 presents `erwartet`, and returns what it presents last. The limit
// of 120 s only guards against a hang.
inline std::string abdruck_auf_443_wird(const std::string& erwartet, const std::string& name = "") {
  const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string gesehen = abdruck_auf_443(name);
  while (gesehen != erwartet && std::chrono::steady_clock::now() < bis) {
    test::fakeroot_run({"sleep", "0.1"});
    gesehen = abdruck_auf_443(name);
  }
  return gesehen;
}

inline std::string abdruck_der_datei(const std::string& pfad) {
  return test::fakeroot_run({"bash", "-c", "openssl x509 -in '" + pfad +
                                               "' -noout -fingerprint -sha256 | sed 's/.*=//' | tr -d '\\n'"})
      .stdout_text;
}

inline std::string skript_fuer(const std::string& host) {
  const auto skript = vorbereitungsskript_bauen(host);
  if (!skript) throw std::runtime_error(skript.error());
  return *skript;
}

}  // namespace korvex::server_skripte::test_helfer
