#pragma once
// The check of a downloaded update package: an Ed25519 signature over the
// package's exact bytes. The public key is configured as the Base64 of its
// PEM text (152 characters), the signature travels as the Base64 of its raw
// 64 bytes.
#include <expected>
#include <string>
#include <string_view>

namespace korvex::updater {

// Nothing when `signature` is a valid signature of `package` under
// `pubkey`, else an English text; only a key of type Ed25519 counts.
std::expected<void, std::string> verify_package(std::string_view package, std::string_view signature_base64,
                                                std::string_view pubkey_base64);

}  // namespace korvex::updater
