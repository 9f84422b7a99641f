#pragma once
// Spoken navigation: one recognised utterance becomes one of the fixed
// commands of the page, by the phrase tables of its language. Pure functions;
// nothing is stored or logged, so any thread may call them.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::spracherkennung {

// One table entry as the page sees it.
struct VoiceCommand {
  std::string id;
  std::optional<std::string> view;
  std::vector<std::string> phrases;
  bool operator==(const VoiceCommand&) const = default;
};

struct VoiceCommandResult {
  std::optional<std::string> command;
  std::optional<std::string> view;
  std::string transcript;  // exactly as received
  std::optional<std::string> matched;  // the phrase as written in the table
  std::string message;
  bool operator==(const VoiceCommandResult&) const = default;
};

// Members in the page's order; what is absent is null.
void to_json(nlohmann::ordered_json& json, const VoiceCommand& command);
void to_json(nlohmann::ordered_json& json, const VoiceCommandResult& result);

// The command `transcript` names in `language` (a tag; none means German).
VoiceCommandResult match_voice_command(std::string_view transcript, const std::optional<std::string>& language);

// Every command of the language's table, in table order.
std::vector<VoiceCommand> voice_commands(const std::optional<std::string>& language);

}  // namespace korvex::spracherkennung
