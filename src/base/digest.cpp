/*
 * Computes digests, an HMAC and text encodings through OpenSSL. A Digest owns one context, which
 * its factories initialise and Update feeds, while Sum and Clone work on copies so the running
 * state survives. The one-shot hash helpers feed a temporary Digest.
 */
#include "base/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <new>



namespace cav::base {

namespace {

// OpenSSL fails its calls when memory runs out; a digest that went on
// would read state it never made.
void Must(int ok) {
  if (ok != 1) throw std::bad_alloc();
}

}  // namespace

// Sole owner of an OpenSSL context; a copied Ctx would free the same pointer twice.
struct Digest::Ctx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Ctx() {
    if (ctx == nullptr) throw std::bad_alloc();
  }
  ~Ctx() { EVP_MD_CTX_free(ctx); }
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;
};

Digest::Digest(std::unique_ptr<Ctx> ctx) : ctx_(std::move(ctx)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Ctx to
// delete it. A moved-from Digest holds null and must be assigned again before use.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;


Digest Digest::Md5() {
  auto c = std::make_unique<Ctx>();
  Must(EVP_DigestInit_ex(c->ctx, EVP_md5(), nullptr));
  return Digest(std::move(c));
}

Digest Digest::Sha256() {
  auto c = std::make_unique<Ctx>();
  Must(EVP_DigestInit_ex(c->ctx, EVP_sha256(), nullptr));
  return Digest(std::move(c));
}

void Digest::Update(std::string_view data) { Must(EVP_DigestUpdate(ctx_->ctx, data.data(), data.size())); }

std::string Digest::Sum() const {
  Ctx copy;
  Must(EVP_MD_CTX_copy_ex(copy.ctx, ctx_->ctx));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalising ends a context, so it runs on the copy. len becomes 16 for MD5 and 32 for SHA-256.
  Must(EVP_DigestFinal_ex(copy.ctx, out, &len));
  return std::string(reinterpret_cast<char*>(out), len);
}

Digest Digest::Clone() const {
  auto c = std::make_unique<Ctx>();
  Must(EVP_MD_CTX_copy_ex(c->ctx, ctx_->ctx));
  return Digest(std::move(c));
}

std::string Sha256Raw(std::string_view data) {
  Digest d = Digest::Sha256();
  d.Update(data);
  return d.Sum();
}

std::string Sha256Hex(std::string_view data) { return Hex(Sha256Raw(data)); }

std::string Md5Raw(std::string_view data) {
  Digest d = Digest::Md5();
  d.Update(data);
  return d.Sum();
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC reports failure by a null pointer rather than a status, so Must does not fit here. The
  // key length is passed as an int.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len) == nullptr) {
    throw std::bad_alloc();
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Hex(std::string_view raw) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  // Unsigned bytes keep the table index within 0 to 15; 0xAF gives "af".
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string Base64(std::string_view raw) {
  // Four characters for each started group of three bytes: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((raw.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()),
                          static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace cav::base
