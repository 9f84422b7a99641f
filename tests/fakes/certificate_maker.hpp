#pragma once
// Certificates made in the test process (OpenSSL, P-256 keys): self-signed
// ones, a test authority and certificates it issues, with any names and any
// validity window (also expired ones), as PEM files for TLS fakes.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_service.hpp"

namespace korvex::test {

struct CertificateSpec {
  std::vector<std::string> names = {"IP:127.0.0.1", "DNS:localhost"};  // subjectAltName entries
  std::string common_name = "localhost";
  std::chrono::seconds not_before = -std::chrono::hours(1);  // relative to now
  std::chrono::seconds not_after = std::chrono::hours(48);
  bool authority = false;
};

struct MadeCertificate {
  TlsFiles files;       // certificate (PEM) and key (PEM)
  std::string sha256;   // 64 lower-case hex digits of the certificate's DER form
};

class CertificateMaker {
 public:
  // Files go into `folder`, which must exist.
  explicit CertificateMaker(std::filesystem::path folder);
  ~CertificateMaker();
  CertificateMaker(const CertificateMaker&) = delete;
  CertificateMaker& operator=(const CertificateMaker&) = delete;

  MadeCertificate self_signed(const std::string& name, const CertificateSpec& spec = {});
  // A test authority: a self-signed CA; `issued` certificates chain to it.
  MadeCertificate authority(const std::string& name);
  MadeCertificate issued(const std::string& name, const CertificateSpec& spec = {});

 private:
  struct Authority;
  std::filesystem::path folder_;
  std::unique_ptr<Authority> authority_;
};

}  // namespace korvex::test
