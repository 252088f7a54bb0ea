// The floor for "cav -V": a program built with the same flags and linked to
// the same shared libraries, printing one line and exiting.
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <unistd.h>
#include <zlib.h>

int main() {
  // Touch each library so none is dropped at link time.
  std::string line = fmt::format("CartavoCLI 1.7.1 -- built on {} ({} {} {})\n", "today",
                                 curl_version_info(CURLVERSION_NOW)->age, OpenSSL_version_num() != 0,
                                 zlibVersion()[0]);
  return ::write(1, line.data(), line.size()) < 0;
}
