#pragma once
// The error text of a result, or the empty text when it succeeded.
#include <expected>
#include <string>

namespace korvex::test {

template <class T>
std::string fehler_text(const std::expected<T, std::string>& result) {
  return result ? std::string() : result.error();
}

}  // namespace korvex::test
