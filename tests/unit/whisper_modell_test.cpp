// The recogniser wrapper on a tiny model generated at test time: one load
// serves states in turn, and damaged files give error texts, never an abort.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "modules/spracherkennung/model_file_check.hpp"
#include "modules/spracherkennung/whisper_modell.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using spracherkennung::SpeechModel;

// Where the generated model's tensors begin: magic and 11 header values,
// 80 × 201 mel filter values, 256 one-byte vocabulary entries.
constexpr std::size_t kTensorsStart = 4 + 44 + 8 + 80 * 201 * 4 + 4 + 256 * 5;
// The vocabulary entry of byte 0x20, the blank the recogniser looks up.
constexpr std::size_t kBlankToken = 4 + 44 + 8 + 80 * 201 * 4 + 4 + 32 * 5 + 4;

// Reads byte for byte: istreambuf_iterator skips no white space and the binary mode translates no
// line ends. A file that cannot be opened gives an empty vector, not an error.
std::vector<char> bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Writes the first `length` bytes and replaces an existing file. `length` must not exceed
// bytes.size(). The stream is a temporary, so the file is flushed and closed when the statement
// ends and can be loaded straight away.
void write_bytes(const std::filesystem::path& file, const std::vector<char>& bytes, std::size_t length) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
}

// A 440 Hz sine of amplitude 0.3 at 16000 samples per second; 1.0 second gives 16000 samples, and
// a fraction of a sample is cut off.
std::vector<float> tone(double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(16000 * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
  return samples;
}

// Keeps recognition short and repeatable: at most 16 tokens, one segment and a fixed language.
spracherkennung::TranscriptionParams quick() {
  spracherkennung::TranscriptionParams p;
  p.max_tokens = 16;
  p.temperature_inc = 0.0f;
  p.single_segment = true;
  p.threads = 2;
  p.language = "en";
  return p;
}

// Generates the model once for the whole suite, since that means starting Python. Tests share the
// file and its bytes, so they must leave both unchanged and work on copies from variant().
class SpeechModelFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    auto run = platform::run_process({.argv = {"/usr/bin/python3", KORVEX_SOURCE_DIR "/tests/tools/gen_tiny_whisper.py",
                                               (dir_->path() / "modell.bin").string()},
                                      .deadline = std::chrono::seconds(120)});
    // A failed generator run leaves this function here, with model_bytes_ still null; deleting a
    // null pointer in the teardown does nothing.
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->stderr_text : run.error());
    model_bytes_ = new std::vector<char>(bytes_of(dir_->path() / "modell.bin"));
  }
  static void TearDownTestSuite() {
    delete model_bytes_;
    delete dir_;
  }
  static std::filesystem::path model() { return dir_->path() / "modell.bin"; }
  // A copy of the model changed by `change`, cut to `length` bytes.
  static std::filesystem::path variant(const std::string& name, std::size_t length,
                                       void (*change)(std::vector<char>&) = nullptr) {
    // Works on a copy, so one damage never carries over into the next variant. The change runs
    // before the cut, which lets it lengthen the bytes and pass a `length` above size().
    auto bytes = *model_bytes_;
    if (change) change(bytes);
    write_bytes(dir_->path() / name, bytes, length);
    return dir_->path() / name;
  }
  static std::size_t size() { return model_bytes_->size(); }

  static test::TempDir* dir_;
  static std::vector<char>* model_bytes_;
};
test::TempDir* SpeechModelFile::dir_ = nullptr;
std::vector<char>* SpeechModelFile::model_bytes_ = nullptr;

TEST_F(SpeechModelFile, OneLoadServesTwoStatesInTurn) {
  auto loaded = SpeechModel::load(model());
  ASSERT_TRUE(loaded) << loaded.error();
  std::vector<std::string> texts;
  for (int turn = 0; turn < 2; ++turn) {
    // The state lives for one pass of the loop, so the first is gone before the second is made,
    // while the loaded model stays.
    auto state = (*loaded)->make_state();
    ASSERT_TRUE(state) << state.error();
    auto segments = (*state)->transcribe(tone(1.0), quick());
    ASSERT_TRUE(segments) << segments.error();
    // Must stop the test when nothing came back, because element 0 is read below.
    ASSERT_FALSE(segments->empty());
    for (const auto& s : *segments) {
      EXPECT_GE(s.no_speech_probability, 0.0f);
      EXPECT_LE(s.no_speech_probability, 1.0f);
    }
    texts.push_back((*segments)[0].text);
  }
  // The same weights and sound give the same (meaningless) text in each state.
  EXPECT_EQ(texts[0], texts[1]);
}

TEST_F(SpeechModelFile, TheGeneratedFilePassesTheCheck) {
  auto facts = spracherkennung::check_model_file(model());
  ASSERT_TRUE(facts) << facts.error();
  // Tied to the generator script: a change to the tensors it writes changes this count.
  EXPECT_EQ(facts->tensors, 50);
}

TEST_F(SpeechModelFile, DamagedFilesGiveErrorTexts) {
  struct Case {
    std::filesystem::path file;
    const char* text;
  };
  // Offsets from kTensorsStart address the first tensor's header: dimension count at 0, name
  // length at 4, type at 8, dimensions from 12. Numbers are little-endian, so 0x7f at offset 11
  // turns type 0 into 0x7f000000 = 2130706432, and 0x80 at offset 15 makes the first dimension
  // negative. A cut at 20 bytes keeps the magic and four of the 11 header values.
  const Case cases[] = {
      {variant("vor_tensoren.bin", kTensorsStart), "keine Tensoren"},
      {variant("im_tensor.bin", size() / 2), "unvollständig"},
      {variant("ein_byte_kurz.bin", size() - 1), "unvollständig"},
      {variant("im_vokabular.bin", kTensorsStart - 3), "Vokabular unvollständig"},
      {variant("im_kopf.bin", 20), "Kopf unvollständig"},
      {variant("leer.bin", 0), "kein ggml-Modell"},
      {variant("zu_lang.bin", size() + 4, [](std::vector<char>& b) { b.insert(b.end(), {1, 0, 0, 0}); }), "unvollständig"},
      {variant("fuenf_dimensionen.bin", size(),
               [](std::vector<char>& b) { b[kTensorsStart] = 5; }),
       "5 Dimensionen"},
      {variant("typ_unbekannt.bin", size(), [](std::vector<char>& b) { b[kTensorsStart + 8] = 99; }),
       "unbekanntem Typ 99"},
      {variant("typ_weit_draussen.bin", size(), [](std::vector<char>& b) { b[kTensorsStart + 11] = 0x7f; }),
       "unbekanntem Typ 2130706432"},
      {variant("kleines_vokabular.bin", size(), [](std::vector<char>& b) { b[5] = 0; }),
       "Vokabular mit"},
      {variant("riesiger_kopf.bin", size(), [](std::vector<char>& b) { b[4 + 8 + 3] = 0x7f; }), "Kopfwert 2 ist"},
      {variant("namenlos.bin", size(), [](std::vector<char>& b) { b[kTensorsStart + 4] = 0; }), "ohne lesbaren Namen"},
      {variant("negativ.bin", size(), [](std::vector<char>& b) { b[kTensorsStart + 15] = char(0x80); }),
       "unmöglicher Größe"},
      {variant("riesig.bin", size(),
               [](std::vector<char>& b) {
                 // Both dimensions become 2^24, together 2^48 elements, a product that does not
                 // fit in 32 bits.
                 for (std::size_t at : {kTensorsStart + 12, kTensorsStart + 16}) {
                   b[at] = 0; b[at + 1] = 0; b[at + 2] = 0; b[at + 3] = 1;  // 2^24
                 }
               }),
       "zu groß"},
      {variant("blockfremd.bin", size(), [](std::vector<char>& b) { b[kTensorsStart + 8] = 12; }),
       "passt nicht zu seinem Typ"},
      {dir_->path() / "fehlt.bin", "nicht lesbar"},
  };
  // A file that loads ends the test, as there is no error text to read then; a wrong text is only
  // noted and the remaining files still run.
  for (const auto& c : cases) {
    auto loaded = SpeechModel::load(c.file);
    ASSERT_FALSE(loaded) << c.file;
    EXPECT_NE(loaded.error().find(c.text), std::string::npos) << c.file << ": " << loaded.error();
  }
}

TEST_F(SpeechModelFile, AFileTheLibraryRefusesGivesAnErrorText) {
  // A well-formed file whose first tensor has a name the model does not have.
  auto file = variant("fremder_tensor.bin", size(), [](std::vector<char>& b) { b[kTensorsStart + 20] = 'X'; });
  // The file has to pass the check first, so that the refusal below comes from the library. The
  // name starts at offset 20, after 12 header bytes and two 4-byte dimensions, and keeps its
  // length.
  ASSERT_TRUE(spracherkennung::check_model_file(file));
  auto loaded = SpeechModel::load(file);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Sprachmodell ließ sich nicht laden");
}

// Only the entry's single byte changes, not its length, so loading and making a state must still
// succeed and the failure appears first in transcribe().
TEST_F(SpeechModelFile, AnExceptionInsideRecognitionBecomesAnErrorText) {
  // Without the blank token the library throws std::out_of_range from inside recognition.
  auto file = variant("ohne_leerzeichen.bin", size(), [](std::vector<char>& b) { b[kBlankToken] = 0x7f; });
  auto loaded = SpeechModel::load(file);
  ASSERT_TRUE(loaded) << loaded.error();
  auto state = (*loaded)->make_state();
  ASSERT_TRUE(state) << state.error();
  auto segments = (*state)->transcribe(tone(1.0), quick());
  ASSERT_FALSE(segments);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the rest
  // of the text open.
  EXPECT_EQ(segments.error().rfind("Erkennung fehlgeschlagen: ", 0), 0u) << segments.error();
}

}  // namespace
}  // namespace korvex
