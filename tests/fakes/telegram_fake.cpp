/*
 * Plays the bot API's sendMessage method, one route per accepted token. accept_token registers a
 * handler that checks the body, then wraps the message built by message_reply in an "ok" envelope,
 * or answers through bad_request. The static error replies share the API's envelope and also serve
 * as scripted failures, apart from the proxy page, which is deliberately not JSON. A token that
 * was not accepted has no route here.
 */
#include "fakes/telegram_fake.hpp"

#include <atomic>

namespace korvex::test {

namespace {

using Json = nlohmann::ordered_json;

// One counter for all fakes in the program, atomic because handlers may run at the same time. The
// first message gets 4711, the next 4712.
std::atomic<long long> next_message_id{4711};

}  // namespace

FakeTelegram::FakeTelegram(std::string name) : FakeService(std::move(name)) {}

std::string FakeTelegram::send_message_path(std::string_view token) {
  return "/bot" + std::string(token) + "/sendMessage";
}

Json FakeTelegram::message_reply(const std::string& chat_id, const std::string& text) {
  Json chat = {{"id", 0}, {"first_name", "Trader"}, {"type", "private"}};
  // Telegram answers the chat id as a number where it is one.
  const auto numeric = Json::parse(chat_id, nullptr, false);
  // "12345" and "-100123" parse as integers and are answered as a private chat with that number.
  // "@kanal" does not parse and becomes a channel that carries the text as title and username.
  if (numeric.is_number_integer()) {
    chat["id"] = numeric;
  } else {
    chat = {{"id", -1001234567890LL}, {"title", chat_id}, {"username", chat_id}, {"type", "channel"}};
  }
  return Json{{"message_id", next_message_id++},
              {"from", {{"id", 7000000001LL}, {"is_bot", true}, {"first_name", "Korvex"}, {"username", "korvex_bot"}}},
              {"chat", chat},
              {"date", 1734351600},
              {"text", text}};
}

void FakeTelegram::accept_token(const std::string& token) {
  serve("POST", send_message_path(token), [](const LoggedRequest& request) -> FakeReply {
    const auto body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return bad_request("Bad Request: message text is empty");
    const auto chat = body.find("chat_id");
    // Both forms of chat id are taken, text and integer. The type is tested before
    // get<std::string>(), which would throw on a number.
    if (chat == body.end() || (!chat->is_string() && !chat->is_number_integer()) ||
        (chat->is_string() && chat->get<std::string>().empty()))
      return bad_request("Bad Request: chat_id is empty");
    const auto text = body.find("text");
    if (text == body.end() || !text->is_string() || text->get<std::string>().empty())
      return bad_request("Bad Request: message text is empty");
    // Brings both forms to text for message_reply, so 42 and "42" get the same answer.
    const std::string chat_id = chat->is_string() ? chat->get<std::string>() : chat->dump();
    return FakeReply::json(Json{{"ok", true}, {"result", message_reply(chat_id, text->get<std::string>())}}.dump());
  });
}

FakeReply FakeTelegram::error(int status, std::string description) {
  return FakeReply::json(Json{{"ok", false}, {"error_code", status}, {"description", std::move(description)}}.dump(),
                         status);
}

FakeReply FakeTelegram::bad_request(std::string description) { return error(400, std::move(description)); }

FakeReply FakeTelegram::unauthorized() { return error(401, "Unauthorized"); }

FakeReply FakeTelegram::forbidden() { return error(403, "Forbidden: bot was blocked by the user"); }

// The delay stands in the description and as a number in `parameters`, so a client can be tested
// on either.
FakeReply FakeTelegram::too_many_requests(int retry_after) {
  return FakeReply::json(Json{{"ok", false},
                              {"error_code", 429},
                              {"description", "Too Many Requests: retry after " + std::to_string(retry_after)},
                              {"parameters", {{"retry_after", retry_after}}}}
                             .dump(),
                         429);
}

FakeReply FakeTelegram::bad_gateway_page() {
  return FakeReply::text(502,
                         "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                         "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                         "</body>\r\n</html>\r\n",
                         "text/html");
}

}  // namespace korvex::test
