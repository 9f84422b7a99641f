#include "app/dispatcher.hpp"

#include "app/version.hpp"

namespace korvex {

bool invoke_handler(App&, Invocation& invocation) {
  if (invocation.command == "get_app_version") {
    invocation.responder.resolve(std::string(kAppVersion));
    return true;
  }
  return false;
}

}  // namespace korvex
