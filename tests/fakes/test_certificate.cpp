/*
 * Turns a comma-separated list of names into a certificate specification and has a self-signed
 * certificate made from it in the object's own folder.
 */
#include "fakes/test_certificate.hpp"

#include "fakes/certificate_maker.hpp"

namespace korvex::test {

TestCertificate::TestCertificate(const std::string& names) {
  CertificateSpec spec;
  spec.names.clear();
  for (std::size_t at = 0; at <= names.size();) {
    const auto comma = names.find(',', at);
    const auto end = comma == std::string::npos ? names.size() : comma;
    // Skips empty parts: "a,,b" gives "a" and "b".
    if (end > at) spec.names.push_back(names.substr(at, end - at));
    at = end + 1;
  }
  files = CertificateMaker(dir.path()).self_signed("cert", spec).files;
}

}  // namespace korvex::test
