#pragma once
// A fake Telegram Bot API: POST /bot<token>/sendMessage for the tokens it
// knows answers as Telegram does, 200 {"ok":true,"result":{message}}, or the
// API's errors for a body it cannot use; tests script the other failures
// with the replies below. Every request is recorded with its raw path.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeTelegram : public FakeService {
 public:
  explicit FakeTelegram(std::string name = "telegram");

  // sendMessage for this bot token (its decoded form).
  void accept_token(const std::string& token);
  // The decoded path of that method for `token`.
  static std::string send_message_path(std::string_view token);

  // The API's error replies: {"ok":false,"error_code":N,"description":…}.
  static FakeReply error(int status, std::string description);
  static FakeReply bad_request(std::string description = "Bad Request: chat not found");  // 400
  static FakeReply unauthorized();                                                        // 401
  static FakeReply forbidden();          // 403, bot blocked by the user
  static FakeReply too_many_requests(int retry_after = 7);  // 429 with parameters.retry_after
  static FakeReply bad_gateway_page();   // 502, the front proxy's HTML page

  // The message Telegram answers for a sent text.
  static nlohmann::ordered_json message_reply(const std::string& chat_id, const std::string& text);
};

}  // namespace korvex::test
