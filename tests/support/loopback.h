// Raw sockets for the test servers and proxies that speak HTTP by hand: a
// listening socket on 127.0.0.1 at a free port, whole sends and reads, and a
// close that resets the connection.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace cav::testing {

// Returns the listening descriptor and sets port to the port it took; a
// failure is recorded in the running test.
inline int ListenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 256) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback: " << std::strerror(errno);
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Sends all of data; false once the peer is gone.
inline bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t k = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (k <= 0) return false;
    data.remove_prefix(static_cast<size_t>(k));
  }
  return true;
}

// Reads into buf until it holds at least n bytes; false at the end of the
// connection.
inline bool ReadTo(int fd, std::string& buf, size_t n) {
  char tmp[65536];
  while (buf.size() < n) {
    ssize_t k = recv(fd, tmp, sizeof tmp, 0);
    if (k <= 0) return false;
    buf.append(tmp, static_cast<size_t>(k));
  }
  return true;
}

// Reads a head into buf; the offset of its end (after the blank line), or
// npos at the end of the connection.
inline size_t ReadHead(int fd, std::string& buf) {
  size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadTo(fd, buf, buf.size() + 1)) return std::string::npos;
  }
  return end + 4;
}

// Makes the coming close of fd reset the connection instead of ending it.
inline void ResetOnClose(int fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace cav::testing
