// The real binary reads the service-address seams and the extra trust anchor
// once at start, before it serves, and names each once at warn.
#include <gtest/gtest.h>

#include <string>

#include "platform/service_urls.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {


std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(ServiceSeams, ReadOnceAtStartAndLoggedOnce) {
  test::TempDir tmp;
  const std::string ca = (tmp / "anker.pem").string();
  test::KorvexProcess p({.data_dir = tmp / "daten",
                         .env = {{"KORVEX_URL_OKX", "ftp://127.0.0.1:21"},
                                 {"KORVEX_URL_HYPERLIQUID", "http://127.0.0.1:9/"},
                                 {"KORVEX_CA_FILE", ca}}});
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  ASSERT_TRUE(p.wait_for_address());
  EXPECT_EQ(p.terminate(), 0);
  const std::string err = p.stderr_text();
  const auto ready = err.find(test::kBereit);

  EXPECT_EQ(count(err, "KORVEX_URL_OKX „ftp://127.0.0.1:21“ ist keine http- oder https-Adresse; es bleibt "
                       "https://www.okx.com"), 1u) << err;
  EXPECT_EQ(count(err, "KORVEX_URL_HYPERLIQUID gesetzt: http://127.0.0.1:9 statt https://api.hyperliquid.xyz"), 1u)
      << err;
  EXPECT_EQ(count(err, "KORVEX_CA_FILE gesetzt: " + ca), 1u) << err;
  EXPECT_LT(err.find("KORVEX_CA_FILE"), ready);
  for (const auto& entry : platform::service_table()) {
    const std::string seam = std::string(entry.seam) + " ";
    EXPECT_EQ(count(err, seam), 1u) << seam << "\n" << err;
    EXPECT_LT(err.find(seam), ready) << seam;
  }
}

}  // namespace
}  // namespace korvex
