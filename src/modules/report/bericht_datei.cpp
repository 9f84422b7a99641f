/*
 * Saves a rendered report as a standalone HTML file and opens such files again. bericht_als_datei
 * picks the folder, derives the file name from the title, wraps markup and styles into a full
 * document and writes it in one go. bericht_oeffnen goes the other way: it resolves the given
 * path, accepts it only as an .html file below the same folder, and starts the desktop's handler.
 * Both ask report_file_folder afresh, so a report saved elsewhere, or before that folder changed,
 * is refused.
 */
#include "modules/report/bericht_datei.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <system_error>

#include "app/app.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::report {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNurBerichte = "Nur gespeicherte Berichte lassen sich hier öffnen.";

// The title goes into the file's <title>; a market symbol may hold "<" or "&".
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each source character is looked at once, so the "&" of an inserted entity is not escaped
    // again: "A<B&C" gives "A&lt;B&amp;C".
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool is_html_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  // The length has to match first, because the comparison below reads as many characters from
  // ".html" as ext has. Upper case is folded for ASCII only, so ".HTML" is accepted.
  if (ext.size() != 5) return false;
  return std::equal(ext.begin(), ext.end(), ".html", [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Compares whole path components, not text, so "/home/u/Downloads2/x.html" does not count as
// inside "/home/u/Downloads". Both paths must already be canonical; a ".." left in one would be
// compared as an ordinary name.
bool lies_inside(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

}  // namespace

std::expected<fs::path, std::string> report_file_folder(const App& app) {
  return platform::user_file_folder(app.data_dir());
}

std::string bericht_dateiname(std::string_view titel) {
  std::string safe;
  const auto* bytes = reinterpret_cast<const uint8_t*>(titel.data());
  const auto length = static_cast<int32_t>(titel.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    // Moves i past one whole character and sets c negative for malformed UTF-8, which then becomes
    // "-" like a separator. "BTC/USDT" therefore ends in "BTC-USDT.html", and no slash from the
    // title reaches the path.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && platform::is_letter_or_number(static_cast<char32_t>(c)))
      safe.append(titel.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    else
      safe += '-';
  }
  return "Korvex-Core-Abschlussbericht-" + safe + ".html";
}

std::string bericht_dokument(std::string_view html, std::string_view css, std::string_view titel) {
  std::string doc;
  doc.reserve(html.size() + css.size() + 1024);
  auto line = [&doc](std::string_view text) {
    doc.append(text);
    doc += '\n';
  };
  line("<!doctype html>");
  line("<html lang=\"de\">");
  line("<head>");
  line("<meta charset=\"utf-8\">");
  line("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">");
  line("<title>Korvex·Core — Abschlussbericht " + html_escaped(titel) + "</title>");
  line("<style>");
  line("body { margin:0; background:#0d1520; color:#d6e2ef;");
  line("font:14px/1.6 -apple-system,\"Segoe UI\",Roboto,sans-serif; }");
  line(".blatt { max-width:960px; margin:0 auto; padding:26px 22px 60px; }");
  line("@media screen and (max-width:560px) { .blatt { padding:16px 12px 40px; } }");
  // The page's styles follow the fixed screen rules and precede the print block, so at equal
  // specificity they override the former and yield to the latter when printing.
  line(css);
  line("@media print {");
  line("@page { margin:12mm; }");
  line("body { background:#fff; }");
  line(".blatt { max-width:none; padding:0; }");
  line("}");
  line("</style>");
  line("</head>");
  line("<body>");
  line("<div class=\"blatt\">");
  line(html);
  line("</div>");
  line("</body>");
  line("</html>");
  return doc;
}

std::expected<std::string, std::string> bericht_als_datei(const App& app, std::string_view html, std::string_view css,
                                                          std::string_view titel) {
  auto folder = report_file_folder(app);
  if (!folder) return std::unexpected(folder.error());
  const fs::path path = *folder / bericht_dateiname(titel);
  // Replaced as a whole: a failed write keeps the earlier report of this market.
  if (auto written = platform::write_file_atomically_plain(path, bericht_dokument(html, css, titel), 0644); !written)
    return std::unexpected("Datei nicht schreibbar: " + written.error());
  return platform::decode_utf8_lossy(path.string());
}

std::expected<void, std::string> bericht_oeffnen(const App& app, const std::string& pfad) {
  auto folder = report_file_folder(app);
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  // Folder and file are both resolved through symlinks and "..", since lies_inside compares them
  // component by component.
  const fs::path ordner = fs::canonical(*folder, error);
  if (error) return std::unexpected(error.message());
  const fs::path datei = pfad.empty() ? fs::path() : fs::canonical(fs::path(pfad), error);
  // An empty path skips canonical and leaves error clear, so it needs its own test here.
  if (pfad.empty() || error) return std::unexpected("Bericht nicht gefunden.");
  if (!is_html_extension(datei) || !lies_inside(ordner, datei)) return std::unexpected(std::string(kNurBerichte));
  // The path is one separate argument, so spaces in it need no quoting, and being canonical it
  // starts with "/" and cannot be taken for an option.
  auto started = platform::spawn_detached({.argv = {"xdg-open", datei.string()}, .start_error_plain = true});
  if (!started) return std::unexpected("Bericht ließ sich nicht öffnen: " + started.error());
  return {};
}

}  // namespace korvex::report
