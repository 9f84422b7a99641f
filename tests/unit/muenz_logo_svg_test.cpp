// What counts as a logo worth keeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/muenz_logo/muenz_logo.hpp"

namespace korvex::muenz_logo {
namespace {

// The accepted start is narrow: blanks, then at most one mark, then the tag or an XML declaration
// with the tag after it. Blanks behind the mark are refused, and the tag is matched in lower case.
TEST(IsSvgText, Table) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  struct Case {
    std::string name, text;
    bool svg;
  };
  // The limit rows subtract svg.size(), so the whole text lands exactly on kMaxLogoBytes or one
  // byte above it. In the last row the 41 bytes of svg follow kMaxLogoBytes - 3 blanks, 38 bytes
  // too many.
  const std::vector<Case> cases = {
      {"plain", svg, true},
      {"blanks first", " \t\r\n" + svg, true},
      {"no-break and ideographic spaces first", "\u00A0\u3000" + svg, true},
      {"blanks, mark, svg", "  " + bom + svg, true},
      {"mark, svg", bom + svg, true},
      {"mark before the blanks", bom + "  " + svg, false},
      {"two marks", bom + bom + svg, false},
      {"xml declaration, then svg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg, true},
      {"xml declaration alone", "<?xml version=\"1.0\"?><html/>", false},
      {"xml whose svg is the declaration's own start", "<?xml", false},
      {"html page", "<!DOCTYPE html><html><body>404</body></html>", false},
      {"upper-case tag", "<SVG/>", false},
      {"exactly the tag", "<svg", true},
      {"cut tag", "<sv", false},
      {"empty", "", false},
      {"blanks only", "     ", false},
      {"at the limit", svg + std::string(kMaxLogoBytes - svg.size(), ' '), true},
      {"one byte past the limit", svg + std::string(kMaxLogoBytes + 1 - svg.size(), ' '), false},
      {"leading blanks count towards the limit", std::string(kMaxLogoBytes - 3, ' ') + svg, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_svg_text(c.text), c.svg) << c.name;
}

}  // namespace
}  // namespace korvex::muenz_logo
