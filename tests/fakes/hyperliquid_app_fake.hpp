#pragma once
// A fake of the Hyperliquid web app's coin images: GET /coins/<COIN>.svg
// answers the coin's SVG as image/svg+xml, any other coin 404. Tests add coins
// and may slow every answer down.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeHyperliquidApp : public FakeService {
 public:
  // Serves BTC, ETH and HYPE.
  FakeHyperliquidApp();

  static std::string coin_path(const std::string& coin) { return "/coins/" + coin + ".svg"; }
  // A small logo as the web app serves it, naming the coin inside.
  static std::string logo_of(const std::string& coin);

  // Serves `svg` (any bytes) for `coin` from now on.
  void add_coin(const std::string& coin, std::string svg);
  // Every coin image waits this long before it is sent.
  void set_delay(std::chrono::milliseconds delay);
  std::size_t coin_hits(const std::string& coin) const { return hits(coin_path(coin)); }

 private:
  // Shared with the handlers, which may still run while the fake stops.
  struct Delay {
    std::mutex mutex;
    std::chrono::milliseconds value{0};
  };
  std::shared_ptr<Delay> delay_ = std::make_shared<Delay>();
};

}  // namespace korvex::test
