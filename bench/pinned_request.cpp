// A pinned request to a fake bot with a self-signed certificate and a stored
// pin (build the client, read the pin from the keyring, handshake, GET
// status with the password headers, commit) versus a fresh plain libcurl
// handle with CURLOPT_PINNEDPUBLICKEY on the same fake, alternated in one
// benchmark.
// Goal: at most 2 times. `BM_PinRead` is the keyring read alone, to show its
// share of the pinned request.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>

#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "platform/http_client.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
const std::string kSecret = "bench-geheim";

struct Stage {
  korvex::test::TempDir dir;
  korvex::test::CertificateMaker maker{dir.path()};
  korvex::test::MadeCertificate made = maker.self_signed("bot");
  korvex::test::FakeBot bot{"bot-a", kSecret, made.files};
  std::string url = bot.base_url() + "/status";

  Stage() {
    korvex::platform::init_http();
    (void)korvex::credential_store::write_credential("vps_control_secret", kSecret);
    (void)korvex::vps_client::store_tls_pin(url, made.sha256);
  }
  // "sha256//" and the Base64 of the SHA-256 of the certificate's public key.
  std::string public_key_pin() const {
    FILE* file = std::fopen(made.files.certificate.c_str(), "r");
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
    unsigned char digest[32];
    unsigned int digest_length = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &digest_length, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    X509_free(cert);
    std::string encoded(64, '\0');
    encoded.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(digest_length))));
    return "sha256//" + encoded;
  }
};

Stage& stage() {
  static Stage s;
  return s;
}

void BM_PinnedRequestAgainstRawCurlPinnedPublicKey(benchmark::State& state) {
  auto& s = stage();
  const std::string pin = s.public_key_pin();
  const std::string header = "X-Control-Secret: " + kSecret;
  korvex::bench::alternate(
      state,
      [&] {
        auto client = korvex::vps_client::build_pinned_client(s.url, 10s);
        if (!client) return state.SkipWithError(client.error().c_str());
        auto answer = client->client.send(korvex::vps_client::add_bot_auth({"GET", s.url, std::nullopt, {}}));
        if (!answer || answer->status != 200)
          return state.SkipWithError(answer ? "no 200" : answer.error().message.c_str());
        korvex::vps_client::commit_seen_pin(*client);
      },
      [&] {
        const long status = korvex::bench::raw_request(s.url, std::nullopt, {header}, nullptr, [&](CURL* h) {
          curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
          curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
          curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
        });
        if (status != 200) state.SkipWithError("no 200");
      });
}
BENCHMARK(BM_PinnedRequestAgainstRawCurlPinnedPublicKey)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PinRead(benchmark::State& state) {
  auto& s = stage();
  const auto key = *korvex::vps_client::tls_pin_key(s.url);
  for (auto _ : state) {
    auto pin = korvex::credential_store::read_credential(key);
    if (!pin || !*pin) {
      state.SkipWithError("no pin");
      break;
    }
    benchmark::DoNotOptimize(pin);
  }
}
BENCHMARK(BM_PinRead)->Unit(benchmark::kMicrosecond);

}  // namespace
