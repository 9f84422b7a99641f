/*
 * Reads, stores and clears text items in the Secret Service through libsecret's blocking calls.
 * Each operation checks its input first, so a bad key never reaches the bus, then takes the shared
 * connection, builds the attribute table and makes its call. An error left by that call goes into
 * an owning pointer and comes back as text, with one lead-in for an unreachable service and
 * another for a service that answered with a failure.
 */
#include "platform/secret_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

namespace korvex::platform::secret_store {
namespace {

constexpr std::string_view kBadEncoding = "Data is not UTF-8 encoded";

std::string too_long(std::string_view attribute, std::size_t limit) {
  return fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit);
}

// unique_ptr skips its deleter for a null pointer, so a GError* that was never set can be wrapped
// without a check.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The error's own message, without the D-Bus error name GDBus puts in front.
std::string message_of(GError* error) {
  if (!error) return "unknown error";
  // Stripping rewrites the message in place, so it works on a copy and the caller's error stays as
  // it was. "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: text" becomes "text".
  ErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message ? copy->message : "unknown error";
}

// Errors that mean nobody answers on the bus for the Secret Service (as
// opposed to a service that answers with a failure).
bool service_unreachable(const GError* error) {
  // Error codes are numbered per domain, so the domain has to match before the code means
  // anything.
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        return true;
      default:
        return false;
    }
  }
  // A connection that has gone away can also be reported by GIO itself, outside the D-Bus domain.
  return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED;
}

std::string unreachable_text(GError* error) {
  return "Couldn't access platform secure storage: " + message_of(error);
}

std::string error_text(GError* error) {
  // The null test comes first because service_unreachable dereferences the error; message_of turns
  // null into "unknown error".
  if (error && service_unreachable(error)) return unreachable_text(error);
  return "Platform secure storage failure: " + message_of(error);
}

// The process-wide connection to the service (libsecret keeps one and opens
// its transfer session once); every failure to reach it is the "couldn't
// access" case.
std::expected<std::unique_ptr<SecretService, ObjectUnref>, std::string> connect() {
  // The caller owns one reference to the service, and the unique_ptr drops just that one. Asking
  // for the session here makes a failure to open it show up as a connection failure, before an
  // item is touched.
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!service) return std::unexpected(unreachable_text(error.get()));
  return std::unique_ptr<SecretService, ObjectUnref>(service);
}

// D-Bus strings must be UTF-8 without NUL; a key is one of them.
std::expected<void, std::string> check_key(std::string_view key) {
  // The limit counts bytes, not characters: 513 pass, 514 fail.
  if (key.size() > kMaxKeyBytes) return std::unexpected(too_long("user", kMaxKeyBytes));
  // NUL is valid UTF-8, so utf16_length lets it through and it needs its own search; c_str() would
  // otherwise cut the key there and address a different item.
  if (!utf16_length(key) || key.find('\0') != std::string_view::npos) return std::unexpected(std::string(kBadEncoding));
  return {};
}

// The caller must pass a named string that lives as long as the table. A temporary would leave a
// dangling pointer, since the table neither copies nor frees its texts.
std::unique_ptr<GHashTable, HashUnref> attributes_of(const std::string& key) {
  std::unique_ptr<GHashTable, HashUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
  // The table only points at these texts; both outlive every call below.
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(kService.data()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("key"), const_cast<char*>(key.c_str()));
  return attributes;
}

}  // namespace

// Decodes strictly, one code point per turn, and stops at the first malformed sequence. "a€😀" is 1
// + 3 + 4 bytes and gives 1 + 1 + 2 = 4 units.
std::optional<std::size_t> utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    const unsigned char c = *p;
    std::size_t length;
    char32_t cp;
    if (c < 0x80) {
      length = 1, cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, cp = c & 0x07;
    } else {
      return std::nullopt;
    }
    // Must come before the continuation bytes are read, or a sequence cut off at the end would be
    // read past the text.
    if (static_cast<std::size_t>(end - p) < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Indexed by sequence length; a smaller code point was written longer than needed. C0 80
    // decodes to 0, below 0x80, and is refused, as are surrogates such as ED A0 80 (0xD800).
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    units += cp >= 0x10000 ? 2 : 1;
    p += length;
  }
  return units;
}

std::expected<std::optional<std::string>, std::string> read(std::string_view key) {
  if (auto ok = check_key(key); !ok) return std::unexpected(ok.error());
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  // The copy supplies the terminating NUL that GLib needs and keeps the text alive until the
  // lookup is done.
  const std::string k(key);
  auto attributes = attributes_of(k);
  GError* raw = nullptr;
  // No schema: items are matched by their two attributes alone, whoever wrote them.
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_service_lookup_sync(service->get(), nullptr, attributes.get(), nullptr, &raw));
  ErrorPtr error(raw);
  // A null value stands for both "failed" and "no such item", so the error is looked at first.
  if (error) return std::unexpected(error_text(error.get()));
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  // Another program may have stored the matching item, so its bytes are checked before they are
  // handed out as text.
  if (!utf16_length(text)) return std::unexpected(std::string(kBadEncoding));
  return std::optional<std::string>(std::move(text));
}

std::expected<void, std::string> write(std::string_view key, std::string_view value) {
  if (auto ok = check_key(key); !ok) return ok;
  // The limit is counted in UTF-16 units although the value is stored as UTF-8: 640 emoji of two
  // units each just fit into 1280. The error text names the limit in bytes, 2 * 1280 = 2560.
  const auto units = utf16_length(value);
  if (!units) return std::unexpected(std::string(kBadEncoding));
  if (*units > kMaxValueUtf16Units) return std::unexpected(too_long("password encoded as UTF-16", 2 * kMaxValueUtf16Units));
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  const std::string k(key);
  auto attributes = attributes_of(k);
  std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.empty() ? "" : value.data(), static_cast<gssize>(value.size()), "text/plain"));
  const std::string label = "Korvex·Core: " + k;
  GError* raw = nullptr;
  const gboolean stored = secret_service_store_sync(service->get(), nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), secret.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!stored) return std::unexpected(error_text(error.get()));
  return {};
}

std::expected<void, std::string> remove(std::string_view key) {
  if (auto ok = check_key(key); !ok) return ok;
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  const std::string k(key);
  auto attributes = attributes_of(k);
  GError* raw = nullptr;
  // FALSE without an error: nothing matched, which counts as removed.
  secret_service_clear_sync(service->get(), nullptr, attributes.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return std::unexpected(error_text(error.get()));
  return {};
}

}  // namespace korvex::platform::secret_store
