/*
 * Builds a throwaway certificate chain and relays decrypted traffic between TLS clients and a
 * plain local port. make() creates the authority first because its key signs the server
 * certificate, then writes the PEM files that the TLSFront constructor loads, so it has to run
 * before a front is built. Each front runs one io_context on one thread: acceptLoop() hands every
 * accepted socket to serve(), which does the handshake, connects to the peer and starts two pump()
 * coroutines, one per direction. The two pumps share one Connection, and the first to end closes
 * both sockets so that the other ends too.
 */
#include "tests/support/TLSFront.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

namespace orvale::testing {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

// Lets Key free its object through OpenSSL, so an exception from require() partway through make()
// still releases it.
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "EVP_EC_gen");
  return key;
}

// The issuer supplies what the value text refers to: "keyid:always" copies the issuer's subject
// key identifier, so the authority must have that extension before the server certificate asks for
// it. "hash" is computed from the certificate's own public key, which must already be set.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  require(ext != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext stores a copy (-1 appends it), so the local extension is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  Cert cert(X509_new());
  require(cert != nullptr, "X509_new");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past keeps a slightly slow clock from finding the certificate not yet
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  // This pointer belongs to the certificate, so adding the entry edits it in place and the name
  // must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

// The mode is narrowed before the callback writes any bytes. The file is closed before the result
// is checked, so a failed write doesn't leak the handle. The callback returns 1 on success, as the
// PEM_write functions do.
void writePEM(const fs::path& file, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(file.c_str(), "w");
  require(f != nullptr, "fopen");
  ::chmod(file.c_str(), 0600);
  const int ok = write(f);
  std::fclose(f);
  require(ok == 1, "PEM write");
}

}  // namespace

TestCertificateAuthority TestCertificateAuthority::make(const fs::path& dir, const std::vector<std::string>& hosts) {
  require(!hosts.empty(), "no host names");
  fs::create_directories(dir);
  Key caKey = newKey();
  Cert ca = newCertificate(caKey.get(), "Orvale Test Authority", 1);
  // The authority signs itself, so its issuer is its own subject.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the extensions; a later change would
  // invalidate it. X509_sign returns the signature's length, hence the test for more than zero.
  require(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign the authority");

  Key key = newKey();
  Cert leaf = newCertificate(key.get(), hosts.front(), 2);
  X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get()));
  std::string names;
  // Hosts a.test and b.test give "DNS:a.test,DNS:b.test".
  for (const auto& h : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + h;
  addExtension(leaf.get(), ca.get(), NID_subject_alt_name, names);
  addExtension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  require(X509_sign(leaf.get(), caKey.get(), EVP_sha256()) > 0, "sign the server certificate");

  TestCertificateAuthority out{dir / "test-ca.pem", dir / "server-cert.pem", dir / "server-key.pem"};
  writePEM(out.caFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  writePEM(out.certFile, [&](FILE* f) { return PEM_write_X509(f, leaf.get()); });
  // With no cipher the key is written unencrypted, so the front can load it without a password.
  writePEM(out.keyFile, [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return out;
}

// The acceptor is built on io, so io must stay declared before it.
struct TLSFront::Impl {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::uint16_t peerPort = 0;
  std::thread thread;

  // One direction of a connection until either side ends; then both are shut.
  template <class From, class To>
  static asio::awaitable<void> pump(From& from, To& to, std::shared_ptr<void> keep, std::function<void()> closeBoth) {
    // The stream references point into the Connection that keep owns; holding keep in the
    // coroutine frame keeps them valid across each suspension.
    std::array<char, 16384> buffer{};
    for (;;) {
      boost::system::error_code ec;
      const auto n = co_await from.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
      if (ec || n == 0) break;
      // async_write finishes all n bytes before the next read reuses the buffer, so a slow
      // receiver also slows the reading.
      co_await asio::async_write(to, asio::buffer(buffer.data(), n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    closeBoth();
    (void)keep;
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    struct Connection {
      ssl::stream<tcp::socket> client;
      tcp::socket peer;
      Connection(tcp::socket s, ssl::context& c, asio::io_context& io) : client(std::move(s), c), peer(io) {}
    };
    auto conn = std::make_shared<Connection>(std::move(socket), tls, io);
    boost::system::error_code ec;
    co_await conn->client.async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // The peer is contacted only after the handshake succeeds, so a client that rejects the
    // certificate never shows up there as a connection.
    co_await conn->peer.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), peerPort),
                                      asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto closeBoth = [weak = std::weak_ptr<Connection>(conn)] {
      if (auto c = weak.lock()) {
        boost::system::error_code ignored;
        c->peer.close(ignored);
        c->client.lowest_layer().close(ignored);
      }
    };
    // Both pumps use the TLS stream at once, one reading and one writing. They need no strand
    // because a single thread runs io.
    asio::co_spawn(io, pump(conn->client, conn->peer, conn, closeBoth), asio::detached);
    asio::co_spawn(io, pump(conn->peer, conn->client, conn, closeBoth), asio::detached);
  }

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      // Closing the acceptor, as the destructor does, makes the pending accept fail and ends the
      // loop.
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

TLSFront::TLSFront(const TestCertificateAuthority& authority, std::uint16_t peerPort) : impl_(std::make_shared<Impl>()) {
  impl_->peerPort = peerPort;
  impl_->tls.use_certificate_chain_file(authority.certFile.string());
  impl_->tls.use_private_key_file(authority.keyFile.string(), ssl::context::pem);
  // Port 0 lets the system pick a free port, which port() reads back after the bind.
  const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(local.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(local);
  impl_->acceptor.listen();
  // The accept loop is queued before the thread starts, because run() returns at once when it has
  // no work.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

TLSFront::~TLSFront() {
  // The acceptor is closed on the thread that uses it. stop() makes run() return even while
  // connections are still open, so the join doesn't wait for clients to leave.
  asio::post(impl_->io, [impl = impl_] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    impl->io.stop();
  });
  impl_->thread.join();
}

std::uint16_t TLSFront::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string TLSFront::connectTo(const std::string& host) const {
  return host + ":443:127.0.0.1:" + std::to_string(port());
}

}  // namespace orvale::testing
