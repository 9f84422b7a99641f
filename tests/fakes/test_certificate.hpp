#pragma once
// A self-signed certificate for 127.0.0.1 (openssl's own command line), for
// TLS fakes.
#include "fakes/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace korvex::test {

struct TestCertificate {
  TestCertificate();
  TempDir dir;
  TlsFiles files;
};

}  // namespace korvex::test
