#pragma once
// What turns a recogniser's raw result into dictated text, and the numbers
// each recognition is sized by. Pure functions: no recogniser, no clock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/spracherkennung/whisper_modell.hpp"

namespace korvex::diktat {

// The application's vocabulary, given to the recogniser as its prompt.
inline constexpr std::string_view kVokabular =
    "Korvex·Core, Korvex·Scan, Hyperliquid, Binance, Bybit, OKX, Bitget, KuCoin, MEXC, Telegram, Claude.";

// Short utterances are padded to 1.2 s at 16 kHz rather than refused.
inline constexpr std::size_t kMindestProben = 19'200;

// The vocabulary, a blank and the last 200 characters of the session text,
// trimmed at both ends.
std::string erkennungs_prompt(std::string_view sitzungstext);

// Half the logical processors, 2 when that is below 3 or unknown (0), at most 8.
int thread_count(unsigned logical_processors);

// Encoder frames for `padded` samples at 16 kHz: 50 per second plus 64, within 256…1500.
int audio_context(std::size_t padded);

// Zeros appended up to kMindestProben.
void pad_to_minimum(std::vector<float>& samples);

// Milliseconds of `n` samples at `rate` Hz, truncated, saturating at u32.
std::uint32_t ton_ms(std::size_t n, float rate);

// Whole milliseconds of `elapsed`, saturating at u32.
std::uint32_t rechen_ms(std::chrono::nanoseconds elapsed);

// The text of one recognition: unsure or unreadable segments skipped,
// bracketed and starred passages dropped, white space normalised, the
// vocabulary echo and a repeat of the session text's end refused, known
// misspellings mended as whole words. Nothing when no text remains.
std::optional<std::string> bereinigter_text(std::span<const spracherkennung::Segment> segmente,
                                            std::string_view sitzungstext);

}  // namespace korvex::diktat
