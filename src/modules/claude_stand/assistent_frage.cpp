/*
 * Answers one chat question by running a chain of checks that ends at the first failure, whose
 * text goes back to the caller. Access is loaded first, then the images are turned into
 * attachments, and only then are the status text and the system prompt built and sent with the
 * whole history. The Messages call comes last, so a question with a bad image never reaches it.
 */
#include "modules/claude_stand/assistent_frage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "api/claude/claude_auth.hpp"
#include "app/app.hpp"
#include "modules/claude_stand/app_stand.hpp"
#include "modules/claude_stand/system_prompt.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::claude_stand {
namespace {

constexpr std::array<std::string_view, 4> kBildarten{"image/png", "image/jpeg", "image/gif", "image/webp"};

bool base64_zeichen(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const PromptAntwort& antwort) {
  json = nlohmann::ordered_json::object();
  json["text"] = antwort.text;
  json["session_id"] = nullptr;
}

// For " data:image/PNG;base64,AAAA " the outer blanks go, the head becomes "image/png" and the
// data "AAAA". The head is compared as a whole, so an extra parameter before the marker makes the
// kind unknown. The views point into the caller's text until the result copies the data.
std::expected<api::BildAnhang, std::string> parse_image_data_url(std::string_view address) {
  address = platform::trim_white_space(address);
  constexpr std::string_view kMarke = ";base64,";
  const auto marke = address.find(kMarke);
  if (marke == std::string_view::npos) return std::unexpected(std::string(kKeineDatenAdresse));
  auto kopf = address.substr(0, marke);
  // Only the lower-case prefix is taken off; the rest is lower-cased after.
  while (kopf.starts_with("data:")) kopf.remove_prefix(5);
  auto media_type = platform::to_lower_case(kopf);
  if (std::find(kBildarten.begin(), kBildarten.end(), media_type) == kBildarten.end())
    return std::unexpected(fmt::format("Diese Bildart nimmt Claude nicht an ({}) — PNG, JPEG, WebP oder GIF.", media_type));
  const auto data = platform::trim_white_space(address.substr(marke + kMarke.size()));
  if (data.empty() || !std::all_of(data.begin(), data.end(), base64_zeichen))
    return std::unexpected(std::string(kBildBeschaedigt));
  // The limit counts Base64 characters, four for every three bytes: 6,900,000 characters are
  // 5,175,000 bytes, the "rund 5 MB" of the message.
  if (data.size() > kHoechstensBase64Zeichen) return std::unexpected(std::string(kBildZuGross));
  return api::BildAnhang{std::move(media_type), std::string(data)};
}

std::expected<PromptAntwort, std::string> send_prompt_to_claude(
    App& app, const std::vector<api::ChatTurn>& history, const std::optional<std::string>& chart_context,
    const std::optional<std::string>& /*session_id: accepted, never used*/,
    const std::optional<std::vector<std::string>>& bilder, const api::ClaudeEndpoint& endpoint) {
  // Two layers: the outer one fails when loading the access went wrong, the inner one is empty
  // when no access is stored. Each has its own answer.
  auto access = api::load_claude_auth(app);
  if (!access) return std::unexpected(access.error());
  if (!*access) return std::unexpected(std::string(kKeinZugang));

  std::vector<api::BildAnhang> images;
  if (bilder) {
    // The number is checked before any image is parsed, and one unusable image rejects the whole
    // question.
    if (bilder->size() > kHoechstensBilder)
      return std::unexpected(fmt::format("Höchstens {} Bilder je Frage.", kHoechstensBilder));
    images.reserve(bilder->size());
    for (const auto& bild : *bilder) {
      auto image = parse_image_data_url(bild);
      if (!image) return std::unexpected(image.error());
      images.push_back(std::move(*image));
    }
  }

  // `collect_stand` gives up its database lock when it returns, so the lock is not held during the
  // Messages call.
  const auto status = stand_text(collect_stand(app));
  const auto system = build_claude_system_prompt(chart_context, status);
  auto text = api::ask_claude(**access, app, system, history, images, endpoint);
  if (!text) return std::unexpected(text.error());
  return PromptAntwort{std::move(*text)};
}

}  // namespace korvex::claude_stand
