/*
 * Walks a model file from front to back and stops at the first thing that does not fit. A small
 * reader tracks how many bytes are left, and header, mel filters, vocabulary and tensors are taken
 * through it in file order, since each section's position follows from the sizes before it. Only
 * sizes and types are read into memory; filter values, words and tensor data are skipped. The
 * result is either the tensor totals or a German error text.
 */
#include "modules/spracherkennung/model_file_check.hpp"

#include <fmt/format.h>
#include <ggml.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvex::spracherkennung {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml"
// The recogniser indexes its logits by fixed special-token ids up to 50363.
constexpr std::int32_t kLowestVocabulary = 51864;
// Every real model's sizes are far below this; larger ones only ask for absurd memory.
constexpr std::int32_t kLargestDimension = 1 << 17;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Keeps at_ at or below size_, so left() cannot wrap around. A failed read or skip does not
// advance at_, and the caller is expected to give up then.
class Reader {
 public:
  Reader(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t left() const { return size_ - at_; }
  bool read(void* out, std::size_t bytes) {
    if (bytes > left() || std::fread(out, 1, bytes, file_) != bytes) return false;
    at_ += bytes;
    return true;
  }
  // Copies the raw bytes in the machine's own byte order, so T must be a plain number type.
  template <class T>
  bool value(T& out) {
    return read(&out, sizeof out);
  }
  bool skip(std::uint64_t bytes) {
    // The bound has to be checked here, because seeking past the end of a file succeeds and a cut
    // file would go unnoticed.
    if (bytes > left() || std::fseek(file_, static_cast<long>(bytes), SEEK_CUR) != 0) return false;
    at_ += bytes;
    return true;
  }

 private:
  std::FILE* file_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
};

std::unexpected<std::string> bad(const std::string& why) {
  return std::unexpected("Sprachmodell unbrauchbar: " + why);
}

}  // namespace

std::expected<ModelFileFacts, std::string> check_model_file(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::unexpected(fmt::format("Sprachmodell nicht lesbar: {}", error.message()));
  std::unique_ptr<std::FILE, FileCloser> handle(std::fopen(file.c_str(), "rb"));
  if (!handle) return std::unexpected(std::string("Sprachmodell nicht lesbar: ") + std::strerror(errno));
  Reader in(handle.get(), size);

  std::uint32_t magic = 0;
  if (!in.value(magic) || magic != kMagic) return bad("kein ggml-Modell");
  std::int32_t hparams[11];
  if (!in.read(hparams, sizeof hparams)) return bad("Kopf unvollständig");
  // The first ten values must be positive. The eleventh, the weight type, is checked apart because
  // 0 is allowed there.
  for (int i = 0; i < 10; ++i)
    if (hparams[i] < 1 || hparams[i] > kLargestDimension) return bad(fmt::format("Kopfwert {} ist {}", i, hparams[i]));
  if (hparams[10] < 0) return bad("Gewichtstyp negativ");
  if (hparams[0] < kLowestVocabulary) return bad(fmt::format("Vokabular mit {} Einträgen zu klein", hparams[0]));

  std::int32_t n_mel = 0, n_fft = 0;
  if (!in.value(n_mel) || !in.value(n_fft)) return bad("Mel-Filter unvollständig");
  // Checked before the multiplication: negative counts would turn into huge unsigned ones, and at
  // the upper limit the product is 2^17 × 2^17 × 4 = 2^36 bytes, well inside 64 bits.
  if (n_mel < 0 || n_fft < 0 || n_mel > kLargestDimension || n_fft > kLargestDimension)
    return bad("Mel-Filter mit unmöglicher Größe");
  if (!in.skip(std::uint64_t(n_mel) * std::uint64_t(n_fft) * sizeof(float))) return bad("Mel-Filter unvollständig");

  std::int32_t words = 0;
  // The file may list fewer words than the header's vocabulary size, but not more.
  if (!in.value(words) || words < 0 || words > hparams[0]) return bad("Vokabular unvollständig");
  for (std::int32_t i = 0; i < words; ++i) {
    std::uint32_t length = 0;
    if (!in.value(length) || !in.skip(length)) return bad("Vokabular unvollständig");
  }

  ModelFileFacts facts;
  // Ends only when the last tensor stops exactly at the end of the file. Leftover bytes are taken
  // for another tensor, so 5 stray bytes fail as an incomplete one.
  while (in.left() > 0) {
    std::int32_t n_dims = 0, name_length = 0, type = 0;
    if (!in.value(n_dims) || !in.value(name_length) || !in.value(type))
      return bad(fmt::format("Tensor {} unvollständig", facts.tensors + 1));
    if (n_dims < 1 || n_dims > 4) return bad(fmt::format("Tensor {} mit {} Dimensionen", facts.tensors + 1, n_dims));
    if (name_length < 1 || name_length > 256) return bad(fmt::format("Tensor {} ohne lesbaren Namen", facts.tensors + 1));
    // The range test comes first, so that ggml is asked only about numbers within its enum. A
    // block size of 0 is refused because it is a divisor below.
    if (type < 0 || type >= GGML_TYPE_COUNT || ggml_blck_size(static_cast<ggml_type>(type)) <= 0 ||
        ggml_type_size(static_cast<ggml_type>(type)) == 0)
      return bad(fmt::format("Tensor {} mit unbekanntem Typ {}", facts.tensors + 1, type));
    std::uint64_t elements = 1;
    // Dimensions the tensor does not have stay 1.
    std::int32_t ne[4] = {1, 1, 1, 1};
    for (int d = 0; d < n_dims; ++d) {
      if (!in.value(ne[d])) return bad(fmt::format("Tensor {} unvollständig", facts.tensors + 1));
      if (ne[d] < 1 || ne[d] > (1 << 24)) return bad(fmt::format("Tensor {} mit unmöglicher Größe", facts.tensors + 1));
      elements *= static_cast<std::uint64_t>(ne[d]);
    }
    // The loader counts elements in 32 bits.
    if (elements > static_cast<std::uint64_t>(INT32_MAX)) return bad(fmt::format("Tensor {} zu groß", facts.tensors + 1));
    const auto block = static_cast<std::uint64_t>(ggml_blck_size(static_cast<ggml_type>(type)));
    // A row must consist of whole blocks, which also makes the division below exact. With blocks
    // of 32 elements in 18 bytes, a 64 × 10 tensor has 640 elements, 20 blocks and 360 bytes.
    if (ne[0] % block != 0) return bad(fmt::format("Tensor {} passt nicht zu seinem Typ", facts.tensors + 1));
    const std::uint64_t bytes = elements / block * ggml_type_size(static_cast<ggml_type>(type));
    if (!in.skip(static_cast<std::uint64_t>(name_length)) || !in.skip(bytes))
      return bad(fmt::format("Tensor {} unvollständig", facts.tensors + 1));
    // Counted only once complete, which is why the messages above name the current tensor as
    // tensors + 1.
    ++facts.tensors;
    facts.tensor_bytes += bytes;
  }
  // A file that ends right after its vocabulary never enters the loop and is caught here.
  if (facts.tensors == 0) return bad("keine Tensoren");
  return facts;
}

}  // namespace korvex::spracherkennung
