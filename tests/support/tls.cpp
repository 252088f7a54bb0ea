/*
 * Makes keys and X.509 certificates in memory with OpenSSL and serves them from loopback ports.
 * Certificates travel between functions as PEM text and become OpenSSL objects only inside a call,
 * so no OpenSSL handle outlives the function that made it. Authorities, issued certificates and
 * self-signed ones all go through Make, which differs by whether an issuer is passed. TlsServer
 * loads such a pair into httplib, binds, and only then starts its ServingThread; DualPort relays
 * raw bytes and never decrypts them.
 */
#include "support/tls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "support/loopback.h"
#include "support/serving.h"

namespace cav::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Copies the text out, since data points into the buffer that the BIO owns and frees.
std::string BioText(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string CertPem(X509* x) {
  Bio b(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(b.get(), x);
  return BioText(b.get());
}

std::string KeyPem(EVP_PKEY* k) {
  Bio b(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
  return BioText(b.get());
}

// The BIO reads pem in place without copying it, so pem must outlive the call. Text that does not
// parse gives a null Cert.
Cert ReadCert(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
}

Key ReadKey(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
}

// The "hash" value is computed from the public key of x, so the key must be set before this is
// called. A failed ASSERT_NE returns from this function only; the caller goes on without the
// extension.
void AddExtension(X509* x, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  ASSERT_NE(ext, nullptr) << "extension " << value;
  // X509_add_ext stores a copy, so ext is still ours to free; -1 appends it at the end.
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key, named cn, signed by issuerKey as issuer (itself
// when issuer is null).
Cert Make(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, bool ca,
          const CertSpec& spec) {
  // Shared by all authorities in the process, so no two certificates of one issuer carry the same
  // serial: 1000, then 1001.
  static std::atomic<long> serial{1000};
  Cert x(X509_new());
  // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial++);
  // Both bounds are offsets from now in seconds: the default notBefore of -1 hour becomes -3600,
  // and a negative notAfter gives a certificate that has already expired.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), std::chrono::seconds(spec.notBefore).count());
  X509_gmtime_adj(X509_getm_notAfter(x.get()), std::chrono::seconds(spec.notAfter).count());
  X509_set_pubkey(x.get(), key);
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  // For a self-signed certificate the subject name must be in place by now, because it is copied
  // as the issuer name.
  X509* signer = issuer != nullptr ? issuer : x.get();
  X509_set_issuer_name(x.get(), X509_get_subject_name(signer));
  AddExtension(x.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    AddExtension(x.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(x.get(), signer, NID_basic_constraints, "CA:FALSE");
    AddExtension(x.get(), signer, NID_ext_key_usage, "serverAuth");
    std::string alt;
    for (const auto& n : spec.names) {
      in6_addr a6{};
      in_addr a4{};
      bool address = inet_pton(AF_INET, n.c_str(), &a4) == 1 || inet_pton(AF_INET6, n.c_str(), &a6) == 1;
      alt += (alt.empty() ? "" : ",") + std::string(address ? "IP:" : "DNS:") + n;
    }
    if (!alt.empty()) AddExtension(x.get(), signer, NID_subject_alt_name, alt);
  }
  // Comes last because the signature covers every field and extension set above.
  X509_sign(x.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return x;
}

}  // namespace

TestCa::TestCa() {
  Key key(EVP_RSA_gen(2048));
  CertSpec spec;
  spec.notAfter = std::chrono::hours(24 * 30);
  // Each authority has a name of its own: a certificate's issuer is looked
  // up by name.
  static std::atomic<int> made{0};
  Cert x = Make(key.get(), "Norvane Test Authority " + std::to_string(++made), nullptr, nullptr, true, spec);
  self_ = {CertPem(x.get()), KeyPem(key.get())};
}

Issued TestCa::Issue(const CertSpec& spec) const {
  Key key(EVP_RSA_gen(static_cast<unsigned>(spec.keyBits)));
  Cert ca = ReadCert(self_.cert);
  Key caKey = ReadKey(self_.key);
  Cert x = Make(key.get(), spec.names.empty() ? "server" : spec.names.front(), ca.get(), caKey.get(), false, spec);
  return {CertPem(x.get()), KeyPem(key.get())};
}

Issued SelfSigned(const CertSpec& spec) {
  Key key(EVP_RSA_gen(static_cast<unsigned>(spec.keyBits)));
  Cert x = Make(key.get(), spec.names.empty() ? "server" : spec.names.front(), nullptr, nullptr, false, spec);
  return {CertPem(x.get()), KeyPem(key.get())};
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the check flushes the buffer, so a write that fails only then is caught too.
  out.close();
  ASSERT_TRUE(out) << "cannot write " << path;
}

std::string HashedName(const std::string& certPem) {
  Cert x = ReadCert(certPem);
  char name[32];
  // The suffix is always .0, so two certificates with the same subject name get the same file
  // name.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(x.get()));
  return name;
}

TlsServer::TlsServer(const Issued& certificate, TlsOptions options) {
  auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    // Weak keys and old versions are what some tests serve on purpose.
    SSL_CTX_set_security_level(&ctx, 0);
    if (options.maxVersion != 0) {
      // The minimum is lowered too, or a maximum such as TLS1_1_VERSION could lie below it and
      // leave no version to agree on.
      SSL_CTX_set_min_proto_version(&ctx, TLS1_VERSION);
      SSL_CTX_set_max_proto_version(&ctx, options.maxVersion);
    }
    Cert x = ReadCert(certificate.cert);
    Key k = ReadKey(certificate.key);
    if (!x || !k || SSL_CTX_use_certificate(&ctx, x.get()) != 1 || SSL_CTX_use_PrivateKey(&ctx, k.get()) != 1) {
      return false;
    }
    // The callback keeps the address of handshakes_, so the counter must outlive the serving
    // thread.
    SSL_CTX_set_client_hello_cb(
        &ctx,
        [](SSL*, int*, void* count) {
          ++*static_cast<std::atomic<int>*>(count);
          return SSL_CLIENT_HELLO_SUCCESS;
        },
        &handshakes_);
    return true;
  });
  if (!server->is_valid()) {
    ADD_FAILURE() << "the TLS test server cannot use its certificate";
    // Leaves port_ at 0 and server_ null: ok() is false, and server() must not be called.
    return;
  }
  server->set_keep_alive_timeout(1);
  port_ = server->bind_to_any_port("127.0.0.1");
  server_ = std::move(server);
  serving_ = std::make_unique<ServingThread>(*server_, "the TLS test server");
}

// Ends the serving thread first: handshakes_ is declared after serving_, so it would otherwise be
// destroyed while the callback could still count into it.
TlsServer::~TlsServer() { serving_.reset(); }

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

httplib::Server& TlsServer::server() { return *server_; }

// loop_ is declared last, so both ports are set before a connection can reach Pump.
DualPort::DualPort(int tlsPort, int plainPort)
    : tlsPort_(tlsPort), plainPort_(plainPort), loop_([this](int fd) { return Pump(fd); }) {}

DualPort::~DualPort() { loop_.Stop(); }

bool DualPort::Pump(int client) {
  // A TLS connection opens with a handshake record (type 22).
  unsigned char first = 0;
  // Peeking leaves the byte queued, so the relay below passes it on with the rest. A client that
  // closes without sending ends here.
  if (recv(client, &first, 1, MSG_PEEK) != 1) return false;
  int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (upstream < 0) return false;
  if (!loop_.Track(upstream)) {
    close(upstream);
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The 'G' of a plain GET is 71, not 22, and so goes to plainPort_.
  a.sin_port = htons(static_cast<uint16_t>(first == 22 ? tlsPort_ : plainPort_));
  if (connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    pollfd both[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    char buf[65536];
    for (bool open = true; open;) {
      if (poll(both, 2, -1) < 0) break;
      for (int i = 0; i < 2 && open; ++i) {
        // Hang-ups and errors also set revents; the recv below then returns 0 or less and ends the
        // relay. The end of either side closes both directions.
        if (both[i].revents == 0) continue;
        ssize_t n = recv(both[i].fd, buf, sizeof buf, 0);
        open = n > 0 && SendAll(both[1 - i].fd, std::string_view(buf, static_cast<size_t>(n)));
      }
    }
  }
  // Reached after a failed connect as well, so a tracked upstream is closed through the loop on
  // every path.
  loop_.Close(upstream, false);
  return false;
}

}  // namespace cav::testing
