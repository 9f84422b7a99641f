#pragma once
// A speech model file read the way the recogniser's loader reads it, without
// loading it: the loader accepts a file cut before its tensors as an "empty
// model" that later fails inside recognition, and a malformed header can make
// it write past its buffers or ask for absurd memory. Checked first, a bad
// file becomes an error text.
#include <expected>
#include <filesystem>
#include <string>

namespace korvex::spracherkennung {

struct ModelFileFacts {
  int tensors = 0;
  std::uint64_t tensor_bytes = 0;
};

// The file's tensor section is whole: header, mel filters and vocabulary in
// bounds, at least one tensor, every tensor complete and of a known type, and
// nothing after the last one.
std::expected<ModelFileFacts, std::string> check_model_file(const std::filesystem::path& file);

}  // namespace korvex::spracherkennung
