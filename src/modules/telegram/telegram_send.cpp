// Sending a message through the Bot API's sendMessage.
#include <nlohmann/json.hpp>

#include "app/logging.hpp"
#include "app/runtime.hpp"
#include "modules/telegram/telegram.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"
#include "platform/url_segment.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::telegram {

namespace {

// The Bot API's own words from an error reply: its "description", else the
// start of whatever came back.
std::string description_of(const std::string& body_text) {
  // Parsing with exceptions switched off yields a discarded value for text that is not JSON. That
  // value is no object, so an HTML error page or an empty body falls through to the prefix below.
  const auto json = nlohmann::json::parse(body_text, nullptr, false);
  if (json.is_object()) {
    if (auto it = json.find("description"); it != json.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(platform::utf8_prefix(body_text, 200));
}

std::string refusal(long status, const std::string& body_text) {
  return "Telegram antwortet " + platform::status_line(status) + ": " + description_of(body_text);
}

}  // namespace

TelegramSettings TelegramSettings::standard() {
  return TelegramSettings{platform::service_urls().url(platform::Service::telegram)};
}

std::string send_message_path(std::string_view token) {
  return "/bot" + platform::percent_encode_segment(token) + "/sendMessage";
}

std::expected<void, std::string> send_telegram(std::string_view text, const TelegramSettings& settings) {
  // The store is read for each message, so changed credentials apply from the next one on.
  const auto access = load_telegram_access();
  // A caller that must report missing access has to test for it beforehand, as test_telegram does.
  if (!access) return {};

  platform::HttpClientOptions options;
  options.limit = settings.limit;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(client.error());

  // The replace handler used for the body writes U+FFFD for invalid UTF-8 in the text, where the
  // default handler would throw.
  platform::HttpRequest request;
  request.method = "POST";
  // The two parts are joined as they are: the path brings its own leading slash, so the base
  // address must not end in one.
  request.url = settings.base_url + send_message_path(access->token);
  // No parse mode: the text is shown exactly as written.
  request.json_body = nlohmann::json{{"chat_id", access->chat_id}, {"text", text}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);

  auto reply = client->send(request);
  if (!reply) {
    // A head came but its body did not: a reply with an unreadable body.
    if (!reply.error().head_arrived) return std::unexpected(reply.error().message);
    // The status alone decides here: a 2xx head counts as delivered, since sending again could
    // show the message twice. Other codes are reported with an empty description.
    if (reply.error().status >= 200 && reply.error().status <= 299) return {};
    return std::unexpected(refusal(reply.error().status, ""));
  }
  if (reply->status >= 200 && reply->status <= 299) {
    log::get(kLogTarget)->debug("Telegram-Nachricht zugestellt ({})", platform::status_line(reply->status));
    return {};
  }
  return std::unexpected(refusal(reply->status, reply->text()));
}

void send_telegram_task(const std::string& text, const TelegramSettings& settings) {
  if (auto sent = send_telegram(text, settings); !sent)
    log::get(kLogTarget)->warn("Telegram-Nachricht nicht zugestellt: {}", sent.error());
}

// This first look at the store saves a task when nothing is set up. The task reads the access
// again, so credentials cleared in between mean that nothing is sent and no warning is logged.
void send_telegram_notice(Runtime& runtime, std::string text, TelegramSettings settings) {
  if (!load_telegram_access()) return;
  // The closure owns the text and the settings, because the task can outlive this call and its
  // parameters.
  runtime.spawn([text = std::move(text), settings = std::move(settings)] { send_telegram_task(text, settings); });
}

std::string test_message() {
  return "✅ Korvex·Core connected\nTelegram notifications are active." + std::string(kNoticeFooter);
}

std::expected<void, std::string> test_telegram(const TelegramSettings& settings) {
  // Without this test, missing access would come back from send_telegram as a success.
  if (!load_telegram_access()) return std::unexpected("Bot-Token und Chat-ID zuerst eintragen.");
  return send_telegram(test_message(), settings);
}

}  // namespace korvex::telegram
