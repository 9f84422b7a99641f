#include "platform/basic_auth.hpp"

#include <openssl/evp.h>

namespace korvex::platform {

std::string basic_authorization(std::string_view user, std::string_view password) {
  std::string pair;
  pair.reserve(user.size() + 1 + password.size());
  pair.append(user).append(":").append(password);
  std::string out(4 * ((pair.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(pair.data()),
                                      static_cast<int>(pair.size()));
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return "Basic " + out;
}

}  // namespace korvex::platform
