#pragma once
// Start-up move of an AI key that an older version kept inside "auth.json"
// (the member "value" of the entry "claude_auth") into the credential store.
#include "api/claude/claude_auth.hpp"

namespace korvex {
class App;
}

namespace korvex::api {

// Writes the key to `claude_api_key` and, only once the store took it,
// leaves {"kind": "ApiKey"} in the file. A key already in the credential
// store is newer and stays; the file then only loses its copy. Every failure
// changes nothing and is tried again at the next start; nothing is reported.
void migrate_claude_key(App& app);

}  // namespace korvex::api
