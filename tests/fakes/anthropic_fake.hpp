#pragma once
// A fake of Anthropic's model list: GET /v1/models answers a known key (the
// "x-api-key" header) with a page of models; an unknown or missing key gets
// 401 and a request without "anthropic-version" 400, each with the API's
// error JSON. Every request is recorded with its headers.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeAnthropic : public FakeService {
 public:
  explicit FakeAnthropic(std::string name = "anthropic");

  void accept_key(const std::string& key);

  // {"type":"error","error":{"type":…,"message":…}} with `status`.
  static FakeReply error(int status, std::string type, std::string message);
  // One page of the model list.
  static std::string models_page();

 private:
  struct Keys {
    std::mutex mutex;
    std::set<std::string> accepted;
  };
  // Shared with the handler, which may still run while the fake goes.
  std::shared_ptr<Keys> keys_ = std::make_shared<Keys>();
};

}  // namespace korvex::test
