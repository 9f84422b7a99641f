#pragma once
// The HTTPS client for the trading bots and the maker's services. A server
// certificate counts when it validates against the compiled-in anchors (ISRG
// Root X1 and X2; KORVEX_CA_FILE adds one in tests), or, for a bot, when its
// SHA-256 equals the pin stored for that host and port. Without a pin the
// first certificate seen is taken (trust on first use) and becomes the pin
// once an HTTP answer has come. The check sits in the one HTTP client's
// certificate hook: a refused certificate ends the handshake before any
// byte of the request leaves. Where a round of polls resumes TLS sessions,
// the same check runs again on every connection once it stands, resumed or
// not, and a refusal ends the request before any byte of it leaves.
#include <openssl/x509.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/poison_mutex.hpp"
#include "platform/http_client.hpp"

namespace korvex::vps_client {

inline constexpr std::string_view kZertifikatGeaendert =
    "Das Zertifikat des Bot-Servers hat sich geändert – aus Sicherheit keine Verbindung. Wurde der Server neu "
    "eingerichtet: unter Bots → VPS-Verbindung die Verbindung einmal neu speichern.";
inline constexpr std::string_view kAdresseUnlesbar = "Adresse unlesbar.";
// Refusals of the fail-closed cases.
inline constexpr std::string_view kPruefungFehlt =
    "Die Zertifikatsprüfung ließ sich nicht einrichten – aus Sicherheit keine Verbindung.";
inline constexpr std::string_view kFingerabdruckFehlt =
    "Der Fingerabdruck des Zertifikats ließ sich nicht bestimmen – aus Sicherheit keine Verbindung.";
inline constexpr std::string_view kNochNichtBestaetigt =
    "Das Zertifikat des Bot-Servers ist noch nicht bestätigt – aus Sicherheit wird das Steuer-Passwort nicht "
    "gesendet.";

// The DER bytes of the compiled-in anchors, in order (generated at build time).
std::vector<std::span<const unsigned char>> compiled_anchor_ders();

struct X509Deleter {
  void operator()(X509* x) const;
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// The compiled-in anchors read as certificates, or OpenSSL's description of
// the first that does not read.
std::expected<std::vector<X509Ptr>, std::string> load_trust_roots();

// 64 lower-case hex digits of the SHA-256 of the certificate's DER form;
// nothing when it cannot be computed.
std::optional<std::string> certificate_fingerprint(X509* certificate);

// Path validation against the anchors (partial chains allowed, so an anchor
// counts by subject and key alone), the host matched when one is given, the
// validity at the moment of the check, no revocation.
class StandardVerifier {
 public:
  // `host` as `parse_url` writes it (IPv6 in brackets); empty: no host match.
  static std::expected<std::shared_ptr<const StandardVerifier>, std::string> build(
      const std::vector<X509Ptr>& anchors, const std::optional<std::filesystem::path>& extra_anchor,
      std::string_view host);
  ~StandardVerifier();
  StandardVerifier(const StandardVerifier&) = delete;
  StandardVerifier& operator=(const StandardVerifier&) = delete;

  bool accepts(X509* leaf, STACK_OF(X509) * intermediates) const;

 private:
  StandardVerifier() = default;
  X509_STORE* store_ = nullptr;
  X509_VERIFY_PARAM* param_ = nullptr;
};

// The fingerprint seen on the pin path; poisoned when a holder failed inside.
using SeenSlot = PoisonMutex<std::optional<std::string>>;

// Why the last handshake was refused, for the caller's error text.
struct Refusal {
  mutable std::mutex mutex;
  std::optional<std::string> reason;
};

// The certificate verifier of one client.
struct Pruefer {
  std::shared_ptr<const StandardVerifier> echt;  // nothing: the check refuses (fail closed)
  std::optional<std::string> erwartet;           // the pin in force, as stored
  std::shared_ptr<SeenSlot> gesehen;
  // Without a pin the first certificate may be taken (first contact). Off for
  // requests that carry the control password, and for the service client.
  bool erstkontakt_erlaubt = true;
  std::shared_ptr<Refusal> ablehnung = std::make_shared<Refusal>();
  // Sessions may be resumed: every connection is checked again once it
  // stands (`nachpruefen`), as a resumed handshake skips the hook.
  bool wiederaufnahme = false;

  // Accepts the certificate, or answers the reason of the refusal.
  std::expected<void, std::string> pruefen(X509* leaf, STACK_OF(X509) * intermediates) const;
  // Installs the check on a connection's OpenSSL context.
  void install(SSL_CTX* context) const;
  // The same check on a connection that stands, fresh or resumed: the
  // certificate and chain its session holds. A refusal keeps its reason.
  bool nachpruefen(SSL* connection) const;
};

struct PinnedClient {
  platform::HttpClient client;
  std::optional<std::string> pin_key;
  std::shared_ptr<SeenSlot> seen;
  bool first_contact = false;  // no pin in force at build time
  std::shared_ptr<Refusal> refusal;

  // The verifier's reason when it refused the last handshake.
  std::optional<std::string> refusal_reason() const;
};

// Pins read once for a round of requests to several bots: the store's answer
// by pin key (see `tls_pin_key`).
using PinVorrat = std::map<std::string, std::expected<std::optional<std::string>, std::string>, std::less<>>;

struct PinnedOptions {
  // Trusted on the standard path besides the compiled-in anchors.
  std::optional<std::filesystem::path> extra_anchor = platform::HttpClientOptions::extra_ca_file_seam();
  // false: a certificate that fails the standard path is taken only with the
  // stored pin (see `Pruefer::erstkontakt_erlaubt`).
  bool erstkontakt_erlaubt = true;
  // Set: a pin key found here is taken from it instead of the store.
  std::shared_ptr<const PinVorrat> pins;
  // Set: TLS sessions are kept there and resumed; every connection's
  // certificate is checked again once it stands (`Pruefer::nachpruefen`).
  std::shared_ptr<platform::TlsSessionCache> sitzungen;
  // Called when a server has handed over a session kept in `sitzungen`.
  std::function<void()> bei_sitzung;
};

// The pins of the URLs' hosts and ports, each key read from the store once.
std::shared_ptr<const PinVorrat> read_pins(const std::vector<std::string>& urls);

// "https://" + host; an IPv6 address in brackets, so the URL parses and its
// pin key is the one the bots' addresses on that host give.
std::string https_adresse(std::string_view host);

// "tls_pin_{host}_{port}" for the URL's host and port; nothing for a text
// that is no URL or a URL without a host.
std::optional<std::string> tls_pin_key(std::string_view url);

// The client for one request to `url`, with the pin read from the credential
// store. Fails with the store's text, "Adresse unlesbar." for a URL without a
// host, or the TLS layer's text.
std::expected<PinnedClient, std::string> build_pinned_client(std::string_view url, std::chrono::milliseconds limit,
                                                             PinnedOptions options = {});

// After an HTTP answer on a first contact: stores the fingerprint seen as the
// pin. A failed write is ignored (the next request is a first contact again).
void commit_seen_pin(const PinnedClient& client);
// The same, telling the caller what happened: true when a pin was stored,
// false when there was nothing to store, or the store's error text.
std::expected<bool, std::string> store_seen_pin(const PinnedClient& client);

// Stores `fingerprint` as the pin of the URL's host and port.
std::expected<void, std::string> store_tls_pin(std::string_view url, std::string_view fingerprint);

// https with a host, or http to localhost, 127.0.0.1 or [::1].
bool is_allowed_bot_url(std::string_view url);

// A client for the maker's services: standard validation against the anchors
// alone, no pin.
std::expected<platform::HttpClient, std::string> build_service_client(
    std::chrono::milliseconds limit,
    std::optional<std::filesystem::path> extra_anchor = platform::HttpClientOptions::extra_ca_file_seam());

}  // namespace korvex::vps_client
