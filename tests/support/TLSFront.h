#pragma once
// TLS for the fake peers: a certificate authority made when the test runs (never a key kept in
// the tree) with a server certificate for the host names a test needs, and a TLS front on an
// ephemeral 127.0.0.1 port that terminates TLS with that certificate and passes the plain bytes
// to a local peer (a FakePeer), both ways. A client that trusts the authority's file and is
// pointed at the front (URLSession::Configuration's caFile and connectTo) speaks HTTPS to the
// named hosts while the test's own peer answers; when the client closes, the front closes its
// side to the peer, so the peer sees the close.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvale::testing {

struct TestCertificateAuthority {
  std::filesystem::path caFile;    // the authority's certificate (PEM): what the client trusts
  std::filesystem::path certFile;  // the server certificate (PEM), for every name in `hosts`
  std::filesystem::path keyFile;   // its private key (PEM, 0600)

  // A fresh P-256 authority valid for a day and a server certificate it signed for `hosts`
  // (subject alternative names), written into `dir`. Throws std::runtime_error.
  static TestCertificateAuthority make(const std::filesystem::path& dir, const std::vector<std::string>& hosts);
};

class TLSFront {
public:
  TLSFront(const TestCertificateAuthority& authority, std::uint16_t peerPort);
  ~TLSFront();
  TLSFront(const TLSFront&) = delete;
  TLSFront& operator=(const TLSFront&) = delete;

  std::uint16_t port() const;
  // "host:443:127.0.0.1:<port>": the connect-to entry that sends `host`'s HTTPS here.
  std::string connectTo(const std::string& host) const;

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvale::testing
