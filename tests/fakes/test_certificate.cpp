#include "fakes/test_certificate.hpp"

#include <stdexcept>

#include "platform/process.hpp"

namespace korvex::test {

TestCertificate::TestCertificate(const std::string& names) {
  files = {dir / "cert.pem", dir / "key.pem"};
  auto made = platform::run_process({.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", files.key.string(),
                                              "-out", files.certificate.string(), "-days", "2", "-subj",
                                              "/CN=localhost", "-addext", "subjectAltName=" + names},
                                     .deadline = std::chrono::seconds(30)});
  if (!made || made->exit_code != 0)
    throw std::runtime_error("openssl req: " + (made ? made->stderr_text : made.error()));
}

}  // namespace korvex::test
