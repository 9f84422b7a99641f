#pragma once
// One question of the assistant chat: access, images, status, system prompt,
// then the Messages call. Nothing is kept between questions.
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/claude/claude_messages.hpp"

namespace korvex {
class App;
}

namespace korvex::claude_stand {

inline constexpr std::size_t kHoechstensBilder = 3;
inline constexpr std::size_t kHoechstensBase64Zeichen = 6'900'000;
inline constexpr std::string_view kKeinZugang = "kein Claude-Zugang hinterlegt — bitte im Setup eintragen";
inline constexpr std::string_view kKeineDatenAdresse = "Das Bild kam nicht als data:-Adresse an.";
inline constexpr std::string_view kBildBeschaedigt = "Das Bild ist beschädigt (kein base64).";
inline constexpr std::string_view kBildZuGross = "Das Bild ist zu groß (höchstens rund 5 MB).";

struct PromptAntwort {
  std::string text;
  // No conversation id exists: every question carries the whole history.
};
void to_json(nlohmann::ordered_json& json, const PromptAntwort& antwort);

// One image data address ("data:image/png;base64,…") as an attachment; the
// Base64 text is checked character by character and copied, never decoded.
std::expected<api::BildAnhang, std::string> parse_image_data_url(std::string_view address);

std::expected<PromptAntwort, std::string> send_prompt_to_claude(
    App& app, const std::vector<api::ChatTurn>& history, const std::optional<std::string>& chart_context,
    const std::optional<std::string>& session_id, const std::optional<std::vector<std::string>>& bilder,
    const api::ClaudeEndpoint& endpoint = api::ClaudeEndpoint::standard());

}  // namespace korvex::claude_stand
