#pragma once
// A self-signed certificate for 127.0.0.1, for TLS fakes (made by
// `CertificateMaker` in a folder of its own).
#include <string>

#include "fakes/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace korvex::test {

struct TestCertificate {
  // `names`: the subjectAltName entries the certificate is issued for.
  explicit TestCertificate(const std::string& names = "IP:127.0.0.1,DNS:localhost");
  TempDir dir;
  TlsFiles files;
};

}  // namespace korvex::test
