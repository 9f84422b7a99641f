#pragma once
// The value of an "Authorization" header for HTTP Basic authentication.
#include <string>
#include <string_view>

namespace korvex::platform {

// "Basic " and the Base64 of user, ":" and password.
std::string basic_authorization(std::string_view user, std::string_view password);

}  // namespace korvex::platform
