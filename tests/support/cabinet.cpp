/*
 * Packs test files by running gcab over a scratch folder, and patches a stored name directly in
 * the cabinet's bytes.
 */
#include "support/cabinet.hpp"

#include <stdexcept>

#include "platform/process.hpp"
#include "support/file_text.hpp"

namespace korvex::test {

std::string build_cabinet(const std::filesystem::path& work, const std::map<std::string, std::string>& files,
                          CabKompression kompression) {
  const auto input = work / "cab-eingabe";
  // A failed run throws before the clean-up below, so its leftovers must not slip into this
  // cabinet.
  std::filesystem::remove_all(input);
  std::vector<std::string> argv = {"gcab", "-c"};
  if (kompression == CabKompression::mszip) argv.push_back("-z");
  argv.push_back((work / "gebaut.cab").string());
  for (const auto& [name, bytes] : files) {
    std::filesystem::create_directories((input / name).parent_path());
    write_file_text(input / name, bytes);
    // Relative to `input`, which is why gcab runs there; the output path above therefore needs an
    // absolute `work`.
    argv.push_back(name);
  }
  auto run = platform::run_process({.argv = argv, .working_dir = input});
  if (!run || run->exit_code != 0)
    throw std::runtime_error("gcab: " + (run ? run->stderr_text + run->stdout_text : run.error()));
  std::string cabinet = read_file_text(work / "gebaut.cab");
  std::filesystem::remove(work / "gebaut.cab");
  std::filesystem::remove_all(input);
  return cabinet;
}

std::string rename_entry(std::string cabinet, const std::string& from, const std::string& to) {
  // Equal lengths keep the offsets recorded inside the cabinet valid.
  if (from.size() != to.size()) throw std::invalid_argument("rename_entry: lengths differ");
  // The terminating NUL is part of the search, so `a.tx` does not match inside `a.txt`.
  const auto at = cabinet.find(from + '\0');
  if (at == std::string::npos) throw std::invalid_argument("rename_entry: no entry " + from);
  cabinet.replace(at, from.size(), to);
  return cabinet;
}

}  // namespace korvex::test
