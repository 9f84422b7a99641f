#pragma once
// Brings a mono utterance to the recogniser's 16 kHz by box averaging, in
// 32-bit float throughout, so every machine gives the same samples.
#include <cstdint>
#include <span>
#include <vector>

namespace korvex::spracherkennung {

// An empty buffer for an empty input or a rate below the audio layer's lowest
// (a rate of 0 would ask for an endless output); a copy within 0.1 % of 16 kHz.
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate);
// The same into `out`, whose room is kept for the next call.
void resample_to_16k(std::span<const float> samples, std::uint32_t rate, std::vector<float>& out);

}  // namespace korvex::spracherkennung
