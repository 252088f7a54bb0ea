/*
 * Accepts loopback connections, serves each on its own thread, and relays HTTP requests upstream
 * while damaging chosen exchanges. AcceptLoop owns the sockets and threads; for each accepted
 * descriptor it runs CuttingProxy's Serve, whose result tells Close whether to reset. Serve reads
 * one request at a time, asks Decide for a fault, forwards the request whole, reframes the reply
 * and then sends all or part of it. Each class guards its shared state with its own mutex, and no
 * blocking socket read or send happens under either, so Stop can shut the sockets down and wake
 * the threads.
 */
#include "support/cutting_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "support/loopback.h"

namespace cav::testing {

namespace {

// A request or reply head (up to and without the blank line) and what
// followed it in the buffer.
struct Head {
  std::string firstLine;
  // A vector rather than a map keeps the order and the repeats of fields when Text writes them out
  // again.
  std::vector<std::pair<std::string, std::string>> fields;

  // Names match without regard to case, and the first of several equal fields wins.
  std::optional<std::string> Get(std::string_view name) const {
    for (const auto& [k, v] : fields) {
      if (strcasecmp(k.c_str(), std::string(name).c_str()) == 0) return v;
    }
    return std::nullopt;
  }
  // The head without the fields named, with the extra lines, ready to send.
  std::string Text(std::initializer_list<std::string_view> drop, const std::string& extra) const {
    std::string out = firstLine + "\r\n";
    for (const auto& [k, v] : fields) {
      bool dropped = false;
      for (auto d : drop) dropped = dropped || strcasecmp(k.c_str(), std::string(d).c_str()) == 0;
      if (!dropped) out += k + ": " + v + "\r\n";
    }
    return out + extra + "\r\n";
  }
};

Head ParseHead(std::string_view text) {
  Head h;
  size_t eol = text.find("\r\n");
  h.firstLine = std::string(text.substr(0, eol));
  while (eol != std::string_view::npos && eol + 2 < text.size()) {
    size_t start = eol + 2;
    eol = text.find("\r\n", start);
    std::string_view line = text.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    size_t colon = line.find(':');
    // A line without a colon is dropped, so it is not forwarded either.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    h.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return h;
}

// A chunked body joined; nullopt when it is malformed.
std::optional<std::string> Unchunk(std::string_view in) {
  std::string out;
  for (;;) {
    size_t eol = in.find("\r\n");
    if (eol == std::string_view::npos) return std::nullopt;
    // Parsing stops at the first character that is not a hex digit, so a size line "1a;x=y" gives
    // 26 and a chunk extension is ignored.
    size_t size = std::stoul(std::string(in.substr(0, eol)), nullptr, 16);
    in.remove_prefix(eol + 2);
    // The zero chunk ends the body; trailer fields after it are left out.
    if (size == 0) return out;
    // The 2 is the CRLF that closes each chunk's data.
    if (in.size() < size + 2) return std::nullopt;
    out.append(in.substr(0, size));
    in.remove_prefix(size + 2);
  }
}

}  // namespace

AcceptLoop::AcceptLoop(Serve serve) : serve_(std::move(serve)) {
  // Listening comes before the thread starts, so port_ is set once the constructor returns and
  // Accept never sees an unset listen_.
  listen_ = ListenOnLoopback(port_);
  acceptor_ = std::thread([this] { Accept(); });
}

void AcceptLoop::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  }
  // Wakes an acceptor blocked in accept4. The descriptor is closed only after the join, so its
  // number cannot be reused while accept4 may still use it.
  shutdown(listen_, SHUT_RDWR);
  acceptor_.join();
  close(listen_);
  std::vector<std::thread> serving;
  {
    std::unique_lock lock(mu_);
    // The threads are joined without the lock, because each one needs mu_ in Close before it can
    // end.
    serving.swap(serving_);
  }
  for (auto& t : serving) t.join();
}

int AcceptLoop::accepted() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

bool AcceptLoop::Track(int fd) {
  std::lock_guard lock(mu_);
  if (stopping_) return false;
  fds_.insert(fd);
  return true;
}

void AcceptLoop::Close(int fd, bool reset) {
  if (reset) ResetOnClose(fd);
  // Erasing and closing under one lock keeps Stop from shutting down a number that the system has
  // already given to another socket.
  std::lock_guard lock(mu_);
  fds_.erase(fd);
  close(fd);
}

void AcceptLoop::Accept() {
  for (;;) {
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    // Held until the thread is stored, so a connection is either registered before Stop walks fds_
    // or seen here as arriving too late.
    std::lock_guard lock(mu_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    ++accepted_;
    fds_.insert(fd);
    serving_.emplace_back([this, fd] { Close(fd, serve_(fd)); });
  }
}

// loop_ is initialised last, as its threads may call Serve before this constructor returns.
CuttingProxy::CuttingProxy(int upstreamPort, std::vector<Fault> rotation, int idleLimit, Spare spare)
    : upstream_(upstreamPort), rotation_(std::move(rotation)), idleLimit_(idleLimit), spare_(std::move(spare)),
      loop_([this](int fd) { return Serve(fd); }) {}

CuttingProxy::~CuttingProxy() { loop_.Stop(); }

std::map<CuttingProxy::Fault, int> CuttingProxy::done() const {
  std::lock_guard lock(mu_);
  return done_;
}

std::string CuttingProxy::log() const {
  std::lock_guard lock(mu_);
  return log_;
}

int CuttingProxy::reused() const {
  std::lock_guard lock(mu_);
  return reused_;
}

int CuttingProxy::upstreamFailures() const {
  std::lock_guard lock(mu_);
  return upstreamFailures_;
}

CuttingProxy::Fault CuttingProxy::Decide(const std::string& method, const std::string& target,
                                         const std::string& range, bool reusedConnection) {
  // Called before mu_ is taken, so a slow spare does not hold up other connections; it may run on
  // several threads at once.
  bool spared = spare_ && spare_(method, target);
  std::lock_guard lock(mu_);
  Fault f = Fault::kNone;
  if (!spared) {
    if (reusedConnection) ++reused_;
    // Only a first attempt advances next_. With the rotation {kReplyCut, kNone}, request A is cut,
    // its retry passes, and a new request B takes kNone.
    if (seen_.insert(method + " " + target + " " + range).second && !rotation_.empty()) {
      f = rotation_[next_++ % rotation_.size()];
      if (f == Fault::kClosedIdle || f == Fault::kResetIdle) {
        // Past the limit the rotation's slot is still used up, but it counts as kNone in done_.
        if (idleCloses_ >= idleLimit_) {
          f = Fault::kNone;
        } else {
          ++idleCloses_;
        }
      }
      ++done_[f];
    }
  }
  log_ += std::to_string(static_cast<int>(f)) + " " + method + " " + target;
  log_ += (range.empty() ? "" : " " + range) + "\n";
  return f;
}

bool CuttingProxy::Serve(int fd) {
  std::string buf;
  bool reset = false;
  for (int n = 0;; ++n) {
    size_t headEnd = ReadHead(fd, buf);
    if (headEnd == std::string::npos) break;
    // headEnd lies past the blank line, whose four bytes are taken off here.
    Head head = ParseHead(std::string_view(buf).substr(0, headEnd - 4));
    size_t length = 0;
    if (auto v = head.Get("Content-Length")) length = std::stoul(*v);
    std::string method = head.firstLine.substr(0, head.firstLine.find(' '));
    std::string target = head.firstLine.substr(method.size() + 1);
    target = target.substr(0, target.rfind(' '));
    // Ranged reads of one object differ by their range alone.
    Fault fault = Decide(method, target, head.Get("Range").value_or(""), n > 0);
    if (fault == Fault::kUnanswered) break;
    if (fault == Fault::kRequestCut) {
      (void)ReadTo(fd, buf, headEnd + length / 2);
      // n is the request's place on this connection: the first (0) is reset, the second (1)
      // closed.
      reset = n % 2 == 0;  // closed or reset, by turns
      break;
    }
    if (!ReadTo(fd, buf, headEnd + length)) break;
    // Asking upstream to close makes the end of its stream mark the end of the reply, whatever its
    // framing.
    std::string request = head.Text({"Connection", "Keep-Alive"}, "Connection: close\r\n") +
                          buf.substr(headEnd, length);
    // Bytes of a following request that were already read stay in buf for the next round.
    buf.erase(0, headEnd + length);

    // Upstream, on a connection of its own, read to its end.
    std::string reply;
    int up = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Tracking lets Stop interrupt a stalled connect or read; once stopping, the socket was never
    // registered and is closed directly.
    if (!loop_.Track(up)) {
      close(up);
      break;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstream_));
    bool sent = connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && SendAll(up, request);
    // Asks for one byte more than it holds until no more comes.
    while (sent && ReadTo(up, reply, reply.size() + 1)) {
    }
    loop_.Close(up, false);
    size_t replyHeadEnd = reply.find("\r\n\r\n");
    std::string out;
    size_t headSize = 0;
    if (replyHeadEnd == std::string::npos) {
      std::lock_guard lock(mu_);
      ++upstreamFailures_;
      out = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      headSize = out.size();
    } else {
      Head rh = ParseHead(std::string_view(reply).substr(0, replyHeadEnd));
      std::string body = reply.substr(replyHeadEnd + 4);
      int status = std::atoi(rh.firstLine.substr(rh.firstLine.find(' ') + 1, 3).c_str());
      std::string framing;
      // A HEAD reply keeps the length upstream stated although no body follows.
      if (method == "HEAD") {
        if (auto v = rh.Get("Content-Length")) framing = "Content-Length: " + *v + "\r\n";
        body.clear();
      } else if (status == 204 || status == 304 || status < 200) {
        body.clear();
      } else {
        auto te = rh.Get("Transfer-Encoding");
        if (te && strcasecmp(te->c_str(), "chunked") == 0) {
          body = Unchunk(body).value_or("");
        } else if (auto v = rh.Get("Content-Length")) {
          body.resize(std::min(body.size(), static_cast<size_t>(std::stoul(*v))));
        }
        framing = "Content-Length: " + std::to_string(body.size()) + "\r\n";
      }
      // Upstream's Connection field is dropped because it speaks of the upstream connection, while
      // the client's stays open.
      out = rh.Text({"Connection", "Keep-Alive", "Transfer-Encoding", "Content-Length"}, framing);
      headSize = out.size();
      out += body;
    }
    if (fault == Fault::kReplyCut || fault == Fault::kReplyReset || fault == Fault::kHeadCut) {
      // With a head of 100 bytes and a body of 300, kHeadCut sends 50 bytes and the others 200:
      // the whole head, which promises 300, and 100 of the body.
      size_t cut = fault == Fault::kHeadCut ? headSize / 2 : out.size() / 2;
      (void)SendAll(fd, std::string_view(out).substr(0, cut));
      reset = fault == Fault::kReplyReset;
      break;
    }
    if (!SendAll(fd, out)) break;
    // The reply has gone out whole, so the client meets this close only when it next uses the
    // connection.
    if (fault == Fault::kClosedIdle || fault == Fault::kResetIdle) {
      reset = fault == Fault::kResetIdle;
      break;
    }
  }
  return reset;
}

}  // namespace cav::testing
