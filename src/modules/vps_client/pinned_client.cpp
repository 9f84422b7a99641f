/*
 * Builds HTTPS clients whose certificate check is a Pruefer instead of OpenSSL's default one.
 * build_pinned_client looks up the pin for the URL, fills a Pruefer and hands it to the HTTP
 * client through client_with; during the handshake OpenSSL calls back into Pruefer::pruefen, which
 * tries the anchors first and the pin second. The Pruefer and the returned PinnedClient share two
 * slots, the fingerprint seen and the refusal reason, so the caller can read them after the
 * request. On a first contact the caller must then call store_seen_pin or commit_seen_pin, or the
 * pin is not kept. build_service_client uses the same check without the pin path.
 */
#include "modules/vps_client/pinned_client.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <array>

#include "modules/credential_store/credential_store.hpp"
#include "platform/url_parts.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::vps_client {
namespace {

// OpenSSL's text for the newest error on this thread, or `fallback`.
std::string openssl_text(std::string_view fallback) {
  // ERR_get_error takes the oldest entry of this thread's queue. The rest is cleared so that a
  // leftover entry is not reported as the cause of some later failure.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  std::array<char, 256> buffer{};
  ERR_error_string_n(code, buffer.data(), buffer.size());
  return buffer.data();
}

// Fills in the port for a pin key when the URL names none, so an https URL with port 443 written
// out and one without it share a pin.
long default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "ftp") return 21;
  return 443;  // https, wss and any other scheme
}

bool is_blank(std::string_view text) { return platform::trim_white_space(text).empty(); }

// Runs the check and, on a refusal, leaves its reason where PinnedClient::refusal_reason reads it.
// Both the handshake callback and nachpruefen come through here. An accepted certificate does not
// touch the reason.
bool accepted(const Pruefer& pruefer, X509* leaf, STACK_OF(X509) * chain) {
  auto verdict = pruefer.pruefen(leaf, chain);
  if (verdict) return true;
  std::lock_guard lock(pruefer.ablehnung->mutex);
  pruefer.ablehnung->reason = verdict.error();
  return false;
}

// OpenSSL calls this in place of its own chain validation, with the pointer given in install as
// argument. The untrusted stack is the chain as the server sent it.
int verify_with_pruefer(X509_STORE_CTX* context, void* argument) {
  const auto* pruefer = static_cast<const Pruefer*>(argument);
  if (accepted(*pruefer, X509_STORE_CTX_get0_cert(context), X509_STORE_CTX_get0_untrusted(context))) return 1;
  // Gives the failed handshake a definite verify error; the detailed reason travels through
  // ablehnung instead.
  X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

void X509Deleter::operator()(X509* x) const { X509_free(x); }

namespace {

std::expected<std::vector<X509Ptr>, std::string> parse_trust_roots() {
  std::vector<X509Ptr> anchors;
  for (auto der : compiled_anchor_ders()) {
    const unsigned char* at = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
    // d2i_X509 moves the pointer past what it has read, so a pointer short of the end means
    // trailing bytes, and these count as unreadable too. One bad anchor fails the whole list.
    if (!certificate || at != der.data() + der.size())
      return std::unexpected(openssl_text("Vertrauensanker unlesbar"));
    anchors.push_back(std::move(certificate));
  }
  return anchors;
}

}  // namespace

std::expected<std::vector<X509Ptr>, std::string> load_trust_roots() {
  // The compiled anchors never change: parsed once (every bot poll builds a
  // client), handed out as references of their own.
  static const auto parsed = parse_trust_roots();
  // A failed parse is kept as well: later calls return the same error for the life of the process.
  if (!parsed) return std::unexpected(parsed.error());
  std::vector<X509Ptr> anchors;
  anchors.reserve(parsed->size());
  for (const auto& anchor : *parsed) {
    // Each returned pointer frees one reference when it goes, so it needs one of its own; without
    // this the static copy would be left pointing at freed certificates. The reserve above keeps
    // emplace_back from allocating between taking the reference and handing it over.
    if (X509_up_ref(anchor.get()) != 1) return std::unexpected(openssl_text("Vertrauensanker unlesbar"));
    anchors.emplace_back(anchor.get());
  }
  return anchors;
}

std::optional<std::string> certificate_fingerprint(X509* certificate) {
  if (!certificate) return std::nullopt;
  unsigned char* der = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself, so it must be released with
  // OPENSSL_free, which happens below before the digest result is judged.
  const int length = i2d_X509(certificate, &der);
  if (length <= 0 || !der) return std::nullopt;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  const bool ok = EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &digest_length, EVP_sha256(),
                             nullptr) == 1;
  OPENSSL_free(der);
  if (!ok || digest_length != 32) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  // High half of the byte first: 0xA3 becomes a3. The 32 bytes give 64 digits, and the lower case
  // matters because pruefen compares pins as plain text.
  for (unsigned int i = 0; i < digest_length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

// Sets up store and parameters once; accepts() then only reads them. On an early return the shared
// pointer runs the destructor, which copes with members still null, as both OpenSSL free functions
// accept that.
std::expected<std::shared_ptr<const StandardVerifier>, std::string> StandardVerifier::build(
    const std::vector<X509Ptr>& anchors, const std::optional<std::filesystem::path>& extra_anchor,
    std::string_view host) {
  std::shared_ptr<StandardVerifier> verifier(new StandardVerifier());
  verifier->store_ = X509_STORE_new();
  verifier->param_ = X509_VERIFY_PARAM_new();
  if (!verifier->store_ || !verifier->param_) return std::unexpected(openssl_text("kein Speicher"));
  for (const auto& anchor : anchors)
    if (X509_STORE_add_cert(verifier->store_, anchor.get()) != 1) return std::unexpected(openssl_text("Anker"));
  if (extra_anchor && X509_STORE_load_file(verifier->store_, extra_anchor->c_str()) != 1)
    return std::unexpected(openssl_text("Zertifikatsdatei " + extra_anchor->string() + " ist nicht lesbar"));
  X509_VERIFY_PARAM_set_flags(verifier->param_, X509_V_FLAG_PARTIAL_CHAIN);
  // The certificate must be fit for use by a TLS server, not merely chain to an anchor.
  X509_VERIFY_PARAM_set_purpose(verifier->param_, X509_PURPOSE_SSL_SERVER);
  if (!host.empty()) {
    platform::UrlParts parts;
    parts.host = std::string(host);
    int set = 0;
    // IP addresses are matched against the certificate's IP entries, names against its DNS names,
    // so the two need different calls. OpenSSL takes an IPv6 address without brackets: [::1] is
    // passed as ::1.
    if (parts.host_is_ip()) {
      std::string address(host);
      if (address.front() == '[') address = address.substr(1, address.size() - 2);
      set = X509_VERIFY_PARAM_set1_ip_asc(verifier->param_, address.c_str());
    } else {
      set = X509_VERIFY_PARAM_set1_host(verifier->param_, std::string(host).c_str(), 0);
    }
    if (set != 1) return std::unexpected(openssl_text("Hostname nicht prüfbar"));
  }
  return verifier;
}

StandardVerifier::~StandardVerifier() {
  X509_VERIFY_PARAM_free(param_);
  X509_STORE_free(store_);
}

bool StandardVerifier::accepts(X509* leaf, STACK_OF(X509) * intermediates) const {
  if (!leaf) return false;
  // A new context for each call keeps the verifier itself unchanged, so several handshakes can
  // share it.
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  if (!context) return false;
  bool ok = false;
  if (X509_STORE_CTX_init(context, store_, leaf, intermediates) == 1 &&
      X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(context), param_) == 1) {
    // X509_verify_cert can also return a negative value on an internal error, so only exactly 1 is
    // acceptance.
    ok = X509_verify_cert(context) == 1;
  }
  X509_STORE_CTX_free(context);
  // A failed validation may still be followed by acceptance through the pin. Entries left in the
  // thread's error queue could then make OpenSSL report a later read or write on the connection as
  // failed.
  ERR_clear_error();
  return ok;
}

// The anchors decide first: a certificate that passes them is accepted without a look at the pin,
// and its fingerprint is not recorded. Otherwise the fingerprint must equal the pin or, with no
// pin, first contact must be allowed. So a self-signed certificate with a different pin stored is
// refused even where first contact is allowed.
std::expected<void, std::string> Pruefer::pruefen(X509* leaf, STACK_OF(X509) * intermediates) const {
  if (!echt) return std::unexpected(std::string(kPruefungFehlt));
  if (echt->accepts(leaf, intermediates)) return {};
  const auto fingerprint = certificate_fingerprint(leaf);
  if (!fingerprint) return std::unexpected(std::string(kFingerabdruckFehlt));
  if (erwartet) {
    if (*fingerprint != *erwartet) return std::unexpected(std::string(kZertifikatGeaendert));
  } else if (!erstkontakt_erlaubt) {
    return std::unexpected(std::string(kNochNichtBestaetigt));
  }
  // Without a place to record the fingerprint, or with a poisoned one, the certificate is refused:
  // a first contact accepted here could not become a pin.
  if (!gesehen) return std::unexpected(std::string(kFingerabdruckFehlt));
  auto slot = gesehen->lock();
  if (!slot) return std::unexpected(std::string(kFingerabdruckFehlt));
  **slot = *fingerprint;
  return {};
}

void Pruefer::install(SSL_CTX* context) const {
  if (!wiederaufnahme) {
    // Every request is a fresh handshake: a resumed session would skip the check.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
  }
  // OpenSSL keeps the bare pointer, so this Pruefer must outlive the context and its connections;
  // the hook in client_with holds a shared pointer to it. The const_cast only fits the void
  // pointer parameter, as the callback casts back to const.
  SSL_CTX_set_cert_verify_callback(context, verify_with_pruefer, const_cast<Pruefer*>(this));
}

// Both getters lend their pointers without raising a reference count, so nothing is freed here. A
// connection without a peer certificate is refused, because pruefen can neither validate nor
// fingerprint a null one.
bool Pruefer::nachpruefen(SSL* connection) const {
  // On the client side the chain as sent holds the server's own certificate
  // first, as the handshake's check saw it.
  return accepted(*this, SSL_get0_peer_certificate(connection), SSL_get_peer_cert_chain(connection));
}

std::optional<std::string> PinnedClient::refusal_reason() const {
  if (!refusal) return std::nullopt;
  // The same mutex under which accepted() writes; the reason is copied out before it is released.
  std::lock_guard lock(refusal->mutex);
  return refusal->reason;
}

// A colon is taken as the mark of an IPv6 address, so the host must come without port and without
// brackets: ::1 becomes [::1], but a name with a port would be bracketed as well.
std::string https_adresse(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return "https://[" + std::string(host) + "]";
  return "https://" + std::string(host);
}

// Path and scheme are not part of the key: host h with port 8443 gives tls_pin_h_8443 for each
// path on it, and another port on the same host has a pin of its own.
std::optional<std::string> tls_pin_key(std::string_view url) {
  const auto parts = platform::parse_url(url);
  if (!parts || !parts->host) return std::nullopt;
  const long port = parts->port.value_or(default_port(parts->scheme));
  return "tls_pin_" + *parts->host + "_" + std::to_string(port);
}

namespace {

// The pin of `key` from the round's pins where they hold it, else from the store.
std::expected<std::optional<std::string>, std::string> stored_pin(const std::string& key,
                                                                  const PinnedOptions& options) {
  // An entry found here is final, even if it holds a read error or no pin; only a key absent from
  // the map goes to the store.
  if (options.pins)
    if (auto it = options.pins->find(key); it != options.pins->end()) return it->second;
  return credential_store::read_credential(key);
}

std::expected<platform::HttpClient, std::string> client_with(std::shared_ptr<const Pruefer> pruefer,
                                                             std::chrono::milliseconds limit, bool check_host_name,
                                                             const PinnedOptions& pinned = {}) {
  platform::HttpClientOptions options;
  options.limit = limit;
  options.extra_ca_file = std::nullopt;  // the Pruefer holds its own anchors
  options.system_anchors = false;
  // Bot clients pass false: a pinned certificate may carry another name, and for the anchor path
  // the StandardVerifier matches the host itself.
  options.check_host_name = check_host_name;
  // The lambda's copy of the shared pointer keeps the Pruefer alive for the bare pointer that
  // install gives to OpenSSL.
  options.tls_context_hook = [pruefer](void* context) {
    pruefer->install(static_cast<SSL_CTX*>(context));
    return true;
  };
  // A resumed handshake skips the certificate callback, so the session cache is handed over only
  // together with the check on the standing connection.
  if (pruefer->wiederaufnahme) {
    options.tls_connection_check = [pruefer](void* connection) {
      return pruefer->nachpruefen(static_cast<SSL*>(connection));
    };
    options.tls_sessions = pinned.sitzungen;
    options.on_tls_session = pinned.bei_sitzung;
  }
  return platform::HttpClient::create(std::move(options));
}

}  // namespace

std::expected<PinnedClient, std::string> build_pinned_client(std::string_view url, std::chrono::milliseconds limit,
                                                             PinnedOptions options) {
  const auto parts = platform::parse_url(url);
  // Without a host there is neither a name to check nor a pin to keep.
  if (!parts || !parts->host) return std::unexpected(std::string(kAdresseUnlesbar));
  const auto key = tls_pin_key(url);

  std::optional<std::string> pin;
  if (key) {
    auto stored = stored_pin(*key, options);
    // A failed read must not pass for a missing pin: the client would then count as a first
    // contact and could take a certificate that differs from the stored one.
    if (!stored) return std::unexpected(stored.error());
    // A pin of white space alone counts as none, which makes this a first contact.
    if (*stored && !is_blank(**stored)) pin = **stored;
  }

  auto pruefer = std::make_shared<Pruefer>();
  pruefer->erwartet = pin;
  pruefer->gesehen = std::make_shared<SeenSlot>(std::nullopt);
  pruefer->erstkontakt_erlaubt = options.erstkontakt_erlaubt;
  // The presence of a session cache alone switches resumption on, and with it the second check.
  pruefer->wiederaufnahme = options.sitzungen != nullptr;

  auto anchors = load_trust_roots();
  if (!anchors) return std::unexpected(anchors.error());
  if (auto verifier = StandardVerifier::build(*anchors, options.extra_anchor, *parts->host)) {
    pruefer->echt = *verifier;
  }  // else: `echt` stays empty and every handshake is refused

  auto client = client_with(pruefer, limit, false, options);
  if (!client) return std::unexpected(client.error());
  // The client shares both slots with the Pruefer, so what the handshake writes is visible here.
  // The first-contact flag says only that no pin was found; whether a certificate may be taken
  // without one is decided by erstkontakt_erlaubt.
  return PinnedClient{std::move(*client), key, pruefer->gesehen, !pin.has_value(), pruefer->ablehnung};
}

std::shared_ptr<const PinVorrat> read_pins(const std::vector<std::string>& urls) {
  auto pins = std::make_shared<PinVorrat>();
  for (const auto& url : urls) {
    const auto key = tls_pin_key(url);
    // A read error is kept under its key like a pin, so it stops only the clients for that host
    // and port. URLs that give no key are left out.
    if (key && !pins->contains(*key)) pins->emplace(*key, credential_store::read_credential(*key));
  }
  return pins;
}

// Call it once an HTTP answer has come, as the slot is filled during the handshake, before the
// request has succeeded. With a pin already in force it does nothing, so it never replaces one.
std::expected<bool, std::string> store_seen_pin(const PinnedClient& client) {
  if (!client.first_contact || !client.pin_key || !client.seen) return false;
  auto slot = client.seen->lock();
  if (!slot) return std::unexpected(slot.error());
  // Still empty when the certificate passed on the anchors: such a server gets no pin.
  if (!**slot) return false;
  auto written = credential_store::write_credential(*client.pin_key, ***slot);
  if (!written) return std::unexpected(written.error());
  return true;
}

void commit_seen_pin(const PinnedClient& client) { (void)store_seen_pin(client); }

// The fingerprint is written as given, and pruefen compares it character by character, so it must
// have the form certificate_fingerprint produces. Upper-case digits or colons would never match.
std::expected<void, std::string> store_tls_pin(std::string_view url, std::string_view fingerprint) {
  const auto key = tls_pin_key(url);
  if (!key) return std::unexpected(std::string(kAdresseUnlesbar));
  return credential_store::write_credential(*key, fingerprint);
}

bool is_allowed_bot_url(std::string_view url) {
  const auto parts = platform::parse_url(url);
  if (!parts) return false;
  if (parts->scheme == "https") return parts->host.has_value();
  if (parts->scheme == "http")
    return parts->host && (*parts->host == "localhost" || *parts->host == "127.0.0.1" || *parts->host == "[::1]");
  return false;
}

std::expected<platform::HttpClient, std::string> build_service_client(
    std::chrono::milliseconds limit, std::optional<std::filesystem::path> extra_anchor) {
  auto anchors = load_trust_roots();
  if (!anchors) return std::unexpected(anchors.error());
  auto pruefer = std::make_shared<Pruefer>();
  pruefer->erstkontakt_erlaubt = false;  // no pin path at all
  // The host is matched by the HTTP layer itself, so the verifier needs none.
  auto verifier = StandardVerifier::build(*anchors, extra_anchor, {});
  // A verifier that cannot be built is reported at once here, while build_pinned_client still
  // returns a client and lets its handshakes fail.
  if (!verifier) return std::unexpected(verifier.error());
  pruefer->echt = *verifier;
  return client_with(pruefer, limit, true);
}

}  // namespace korvex::vps_client
