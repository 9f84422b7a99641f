#pragma once
// A rendered closing report saved as one self-contained HTML file in the
// report folder, and such a file opened again in the desktop's handler.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvex {
class App;
}

namespace korvex::report {

// The Downloads folder where the user has one, else the data folder;
// created with missing parents.
std::expected<std::filesystem::path, std::string> report_file_folder(const App& app);

// "Korvex-Core-Abschlussbericht-{}.html" with every character of `titel`
// that is not a Unicode letter or digit turned into one "-".
std::string bericht_dateiname(std::string_view titel);

// The whole document: the fixed frame around the page's markup and styles.
std::string bericht_dokument(std::string_view html, std::string_view css, std::string_view titel);

// Writes (or replaces) the report file and answers its full path.
std::expected<std::string, std::string> bericht_als_datei(const App& app, std::string_view html, std::string_view css,
                                                          std::string_view titel);

// Opens a saved report (an .html file inside the report folder) with xdg-open.
std::expected<void, std::string> bericht_oeffnen(const App& app, const std::string& pfad);

}  // namespace korvex::report
