// Digests and encodings over OpenSSL's libcrypto: the object-store engine's
// payload digests and request signatures, and the MD5 checks of uploaded
// parts.
//
// Threads: the free functions may run on any number of threads at once. A
// Digest is not locked: one thread at a time feeds or reads it (the engine's
// reader and writer keep their running digests on their caller's thread).
// A digest that OpenSSL cannot give memory to throws std::bad_alloc, like
// any allocation, rather than going on from state it never made.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cav::base {

// An incremental digest (MD5 or SHA-256) whose running value can be read at
// any time without ending it.
class Digest {
 public:
  static Digest Md5();
  static Digest Sha256();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  void Update(std::string_view data);
  // The digest of everything fed so far, as raw bytes; feeding may go on.
  std::string Sum() const;
  // An independent digest in the same state.
  Digest Clone() const;

 private:
  struct Ctx;
  explicit Digest(std::unique_ptr<Ctx> ctx);
  std::unique_ptr<Ctx> ctx_;
};

std::string Sha256Raw(std::string_view data);
std::string Sha256Hex(std::string_view data);
std::string Md5Raw(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
// Lower-case hexadecimal text of raw bytes.
std::string Hex(std::string_view raw);
// Standard Base64 (RFC 4648) with "=" padding.
std::string Base64(std::string_view raw);

}  // namespace cav::base
