/*
 * Registers one GET route per coin on the base class, which answers 404 for coins nobody added.
 * The handlers share one delay value with the object, so a change applies to coins already
 * registered.
 */
#include "fakes/hyperliquid_app_fake.hpp"

namespace korvex::test {

FakeHyperliquidApp::FakeHyperliquidApp() : FakeService("hyperliquid_app") {
  for (const char* coin : {"BTC", "ETH", "HYPE"}) add_coin(coin, logo_of(coin));
}

// The drawing is the same for every coin; only the title differs, which lets a test tell two logos
// apart. `coin` goes in unescaped.
std::string FakeHyperliquidApp::logo_of(const std::string& coin) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
         R"(<title>)" + coin + R"(</title><circle cx="16" cy="16" r="16" fill="#F7931A"/>)"
         R"(<path fill="#FFF" d="M23.189 14.02c.314-2.096-1.283-3.223-3.465-3.975l.708-2.84-1.728-.43-.69 2.765)"
         R"(c-.454-.114-.92-.22-1.385-.326l.695-2.783L15.596 6l-.708 2.839c-.376-.086-.746-.17-1.104-.26l.002-.009)"
         R"(-2.384-.595-.46 1.846s1.283.294 1.256.312c.7.175.826.638.805 1.006l-.806 3.235c.048.012.11.03.18.057)"
         R"(l-.183-.045-1.13 4.532c-.086.212-.303.531-.793.41.018.025-1.256-.313-1.256-.313l-.858 1.978 2.25.561)"
         R"(c.418.105.828.215 1.231.318l-.715 2.872 1.727.43.708-2.84c.472.127.93.245 1.378.357l-.706 2.828)"
         R"( 1.728.43.715-2.866c2.948.558 5.164.333 6.097-2.333.752-2.146-.037-3.385-1.588-4.192 1.13-.26 1.98-1.003)"
         R"( 2.207-2.538z"/></svg>)";
}

void FakeHyperliquidApp::add_coin(const std::string& coin, std::string svg) {
  // Adding a coin again replaces its image. The delay is read anew for each request, and its lock
  // is released before the base class does the actual waiting.
  serve("GET", coin_path(coin), [delay = delay_, svg = std::move(svg)](const LoggedRequest&) {
    std::chrono::milliseconds wait;
    {
      std::lock_guard lock(delay->mutex);
      wait = delay->value;
    }
    return FakeReply::text(200, svg, "image/svg+xml").after(wait);
  });
}

void FakeHyperliquidApp::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(delay_->mutex);
  delay_->value = delay;
}

}  // namespace korvex::test
