#pragma once
// A fake public API of one of the nine other exchanges: its reachability
// probe path answers with the exchange's real time or ping body.
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeExchange : public FakeService {
 public:
  // `id`: binance, bingx, bitget, bybit, cryptocom, gate, kucoin, mexc or okx.
  explicit FakeExchange(std::string id);

  // The path (without query) its probe is sent to.
  const std::string& probe_path() const { return probe_path_; }

  static const std::vector<std::string>& ids();

 private:
  std::string probe_path_;
};

}  // namespace korvex::test
