/*
 * Joins user and password with a colon and encodes the pair; a colon inside the user isn't
 * escaped.
 */
#include "platform/basic_auth.hpp"

#include "platform/base64.hpp"

namespace korvex::platform {

std::string basic_authorization(std::string_view user, std::string_view password) {
  std::string pair;
  pair.reserve(user.size() + 1 + password.size());
  pair.append(user).append(":").append(password);
  return "Basic " + base64::encode(pair);
}

}  // namespace korvex::platform
