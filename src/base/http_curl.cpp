// The libcurl transport behind http::Client.
#include <curl/curl.h>
// Only for the constants and the inline field accessors of OpenSSL's error
// codes, read from libcurl's error text: nothing of the library is called
// or linked.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"
#include "base/memory.h"
#include "base/thread_annotations.h"
#include "base/url.h"

namespace cav::base::http {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Name lookups and TLS sessions, shared by every handle of the process;
// libcurl supports this share across threads with the locks below.
// Connections are not in it: libcurl cannot share a connection cache between
// threads safely (a pooled connection may be freed by one thread while
// another still writes to it), so each handle keeps its own (see
// HandlePool). The share lives as long as the process: clients held in
// function-local statics may still send during exit.
class Share {
 public:
  static CURLSH* Handle() {
    static Share* const share = new Share();  // never destroyed, see above
    return share->share_;
  }

 private:
  Share() {
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  Mutex& For(curl_lock_data data) {
    auto i = static_cast<size_t>(data);
    return locks_[i < locks_.size() ? i : 0];
  }
  // libcurl pairs every lock with an unlock of the same data, in one thread;
  // the analysis cannot follow a lock held across two callbacks.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) CAV_NO_THREAD_SAFETY_ANALYSIS {
    static_cast<Share*>(user)->For(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) CAV_NO_THREAD_SAFETY_ANALYSIS {
    static_cast<Share*>(user)->For(data).unlock();
  }

  CURLSH* share_ = nullptr;
  std::array<Mutex, CURL_LOCK_DATA_LAST> locks_;
};

// Handles without a connection kept for the next transfer to any server.
constexpr size_t kSpareHandles = 16;

// An easy handle and the multi handle it always runs in. The multi handle
// holds the easy handle's cache of one connection (as curl_easy_perform's
// own would) and lets another thread wake the transfer's wait at once.
struct Handle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // The socket of the connection the multi handle keeps, or none.
  curl_socket_t socket = CURL_SOCKET_BAD;
};

// Whether a kept connection may carry the next request: its last reply was
// read to its end (libcurl keeps no other) and nothing has come since. Bytes
// waiting on an idle connection are no reply to a request yet to be sent (a
// stale reply, the rest of a reply longer than its length), and an end or a
// reset from the server makes the connection useless; either way it must
// go, or the next request would take those bytes for its reply.
bool Clean(curl_socket_t socket) {
  pollfd p{socket, POLLIN, 0};
  int n = ::poll(&p, 1, 0);
  return n == 0;
}

// Closes the connection that handle keeps, if any; the handle stays usable.
// Its multi handle holds the connection: a new one replaces it.
void DropConnection(Handle& h) {
  if (h.socket == CURL_SOCKET_BAD) return;
  h.socket = CURL_SOCKET_BAD;
  curl_multi_cleanup(h.multi);
  h.multi = curl_multi_init();
  if (h.multi != nullptr) curl_multi_setopt(h.multi, CURLMOPT_MAXCONNECTS, 1L);
}

// The process's handles, lent whole to one transfer at a time. Each
// handle holds at most one connection (its own cache, of one), so a
// connection is only ever used by the thread holding its handle; it passes
// to another thread only while idle, through this pool's lock. An idle
// handle is filed under the server its connection goes to; a transfer to
// that server takes the one its own thread returned last, else the most
// recently returned one, so a thread keeps its connection while it sends
// and connections outlive the workers of one file for those of the next.
// Never destroyed, like the share.
class HandlePool {
 public:
  static HandlePool& Get() {
    static HandlePool* const pool = new HandlePool();  // never destroyed
    return *pool;
  }

  // A handle for a transfer to server (the origin of the address), with a
  // connection to it when one is idle; a null easy handle when libcurl
  // cannot make one.
  Handle Borrow(const std::string& server) CAV_EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (auto it = idle_.find(server); it != idle_.end() && !it->second.empty()) {
        auto& list = it->second;
        auto pick = std::find_if(list.rbegin(), list.rend(),
                                 [me = std::this_thread::get_id()](const Idle& i) { return i.thread == me; });
        if (pick == list.rend()) pick = list.rbegin();
        Handle h = pick->handle;
        list.erase(std::next(pick).base());
        return h;
      }
      if (!spare_.empty()) {
        Handle h = spare_.back();
        spare_.pop_back();
        return h;
      }
    }
    return Make();
  }

  // Takes back a handle whose transfer to server ended, with the
  // connection it keeps (h.socket), if any. A connection past the server's
  // idle limit is closed.
  void Return(Handle h, const std::string& server, size_t limit) CAV_EXCLUDES(mu_) {
    curl_easy_reset(h.easy);
    const bool connected = h.socket != CURL_SOCKET_BAD;
    {
      MutexLock lock(mu_);
      if (connected && !server.empty()) {
        auto& list = idle_[server];
        if (list.size() < limit) {
          list.push_back(Idle{h, std::this_thread::get_id()});
          return;
        }
      } else if (!connected && spare_.size() < kSpareHandles) {
        spare_.push_back(h);
        return;
      }
    }
    Free(h);  // closes its connection; outside the lock
  }

 private:
  struct Idle {
    Handle handle;
    std::thread::id thread;  // the one that returned it
  };

  static Handle Make() {
    Handle h{curl_easy_init(), curl_multi_init(), CURL_SOCKET_BAD};
    if (h.easy == nullptr || h.multi == nullptr) {
      Free(h);
      return {};
    }
    curl_multi_setopt(h.multi, CURLMOPT_MAXCONNECTS, 1L);
    return h;
  }
  // The multi handle goes first: it closes the connection it keeps.
  static void Free(Handle h) {
    if (h.multi != nullptr) curl_multi_cleanup(h.multi);
    if (h.easy != nullptr) curl_easy_cleanup(h.easy);
  }

  Mutex mu_;
  std::map<std::string, std::vector<Idle>> idle_ CAV_GUARDED_BY(mu_);  // oldest first
  std::vector<Handle> spare_ CAV_GUARDED_BY(mu_);
};

// The connections a thread holds while a ConnectionHold lives on it, one
// per server; none of them is in a transfer while it is here.
struct HeldConnections {
  struct Held {
    std::string server;
    Handle handle;
    size_t idleLimit;  // of the client that made it, for its return to the pool
  };
  int holds = 0;
  std::vector<Held> handles;

  // The held handle to server, taken out; a null easy handle when none.
  Handle Take(const std::string& server) {
    for (auto it = handles.begin(); it != handles.end(); ++it) {
      if (it->server == server) {
        Handle h = it->handle;
        handles.erase(it);
        return h;
      }
    }
    return {};
  }
};

HeldConnections& Held() {
  thread_local HeldConnections held;
  return held;
}

// The server a connection for url goes to: scheme, host and port. Empty
// when the address does not parse, and then its connection is not kept.
std::string ServerOf(const std::string& url) {
  auto u = Url::Parse(url);
  if (!u.ok() || u->host.empty()) return "";
  return u->scheme + "://" + u->host + ":" + u->EffectivePort();
}

// Whether a failed handshake (CURLE_SSL_CONNECT_ERROR) was turned down for
// good rather than cut. libcurl ends both the same way, and names the cause
// only in its text: for OpenSSL, "error:" and the error's code in hex,
// which tells the refusals (a peer's alert, no version or cipher in common,
// an answer that is no TLS) from a connection closed or reset halfway.
bool RefusedHandshake(std::string_view why) {
  for (size_t at = why.find("error:"); at != std::string_view::npos; at = why.find("error:", at + 1)) {
    std::string_view hex = why.substr(at + 6, 8);
    if (hex.size() != 8 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) {
      continue;
    }
    const unsigned long code = std::stoul(std::string(hex), nullptr, 16);
    if (ERR_GET_LIB(code) != ERR_LIB_SSL) return false;
    switch (ERR_GET_REASON(code)) {
      case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
      case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY:
      case SSL_R_TLSV1_ALERT_INAPPROPRIATE_FALLBACK:
      case SSL_R_TLSV1_UNRECOGNIZED_NAME:
      case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_WRONG_VERSION_NUMBER:
      case SSL_R_NO_PROTOCOLS_AVAILABLE:
      case SSL_R_NO_CIPHERS_AVAILABLE:
      case SSL_R_VERSION_TOO_LOW:
      case SSL_R_VERSION_TOO_HIGH:
      case SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED:
      case SSL_R_DH_KEY_TOO_SMALL:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  Response response;
  size_t bodyOffset = 0;      // position in request->body when no reader
  Error callbackError;        // failure raised inside a callback
  bool headersDone = false;
  bool sinkChosen = false;
  BodySink sink;
};

// An exception must not cross libcurl's frames: one from a callback's work
// (the request's sink, its reader, an allocation) ends the transfer, and
// becomes its failure, named by what was done (work), so that the transfer
// ends as any other failed one does: its cancel's hook removed, its handle
// back in the pool.
template <class Fn>
size_t Guarded(Transfer* t, std::string_view work, size_t failed, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    std::exception_ptr thrown = std::current_exception();
    // Recording the failure may itself run out of memory: the transfer
    // still fails, with libcurl's reason.
    try {
      const Request& r = *t->request;
      std::string why = "an unknown exception";
      try {
        std::rethrow_exception(thrown);
      } catch (const std::bad_alloc&) {
        t->callbackError = OutOfMemoryError(fmt::format("{} {}: {}: not enough memory", r.method, StripQuery(r.url), work));
        return failed;
      } catch (const std::exception& e) {
        why = e.what();
      } catch (...) {
      }
      t->callbackError = Errorf("{} {}: {}: {}", r.method, StripQuery(r.url), work, why);
    } catch (...) {
    }
    return failed;
  }
}

size_t TakeHeader(Transfer* t, char* data, size_t len) {
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: interim replies (100 Continue) are forgotten.
    t->response.statusLine = std::string(line);
    t->response.headers = Headers();
    t->headersDone = false;
    auto sp = line.find(' ');
    t->response.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return len;
  }
  if (line.empty()) {
    t->headersDone = true;
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->response.headers.Add(std::string(name), std::string(value));
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return Guarded(t, "reading the reply's headers", CURL_WRITEFUNC_ERROR, [&] { return TakeHeader(t, data, size * n); });
}

size_t TakeBody(Transfer* t, char* data, size_t len) {
  if (!t->sinkChosen) {
    t->sinkChosen = true;
    if (t->request->sink) t->sink = t->request->sink(t->response.status, t->response.headers);
  }
  if (t->sink) {
    Error err = t->sink(std::string_view(data, len));
    if (err) {
      t->callbackError = err;
      return CURL_WRITEFUNC_ERROR;
    }
    return len;
  }
  // A body that does not fit in memory is named with the size it reached.
  try {
    t->response.body.append(data, len);
  } catch (const std::bad_alloc&) {
    size_t had = t->response.body.size();
    std::string().swap(t->response.body);
    t->callbackError = OutOfMemoryError(fmt::format("{} {}: the reply does not fit in memory (more than {} bytes)",
                                                    t->request->method, StripQuery(t->request->url), had));
    return CURL_WRITEFUNC_ERROR;
  }
  return len;
}

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return Guarded(t, "taking the reply's body", CURL_WRITEFUNC_ERROR, [&] { return TakeBody(t, data, size * n); });
}

size_t GiveBody(Transfer* t, char* buf, size_t len) {
  const Request& r = *t->request;
  if (r.reader) {
    Result<size_t> got = r.reader(buf, len);
    if (!got.ok()) {
      t->callbackError = got.error();
      return CURL_READFUNC_ABORT;
    }
    return *got;
  }
  size_t left = r.body.size() - t->bodyOffset;
  size_t k = std::min(left, len);
  std::memcpy(buf, r.body.data() + t->bodyOffset, k);
  t->bodyOffset += k;
  return k;
}

size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return Guarded(t, "reading the request's body", CURL_READFUNC_ABORT, [&] { return GiveBody(t, buf, size * n); });
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->request->cancel != nullptr && t->request->cancel->triggered()) ? 1 : 0;
}

class CurlClient : public Client {
 public:
  explicit CurlClient(ClientOptions options)
      : options_(std::move(options)),
        trust_(TrustedCertificates(options_.env != nullptr ? *options_.env : Env::Default())) {
    GlobalInit();
    share_ = Share::Handle();
    idleLimit_ = options_.maxConnectionsPerHost > 0
                     ? std::min(kIdlePerServer, static_cast<size_t>(options_.maxConnectionsPerHost))
                     : kIdlePerServer;
  }

  Result<Response> Do(const Request& request) override {
    if (request.cancel != nullptr && request.cancel->triggered()) {
      return Cancelled(request);
    }
    if (!trust_.ok()) return trust_.error();
    std::string server = ServerOf(request.url);
    HandlePool& pool = HandlePool::Get();
    HeldConnections& held = Held();
    Handle h = held.holds > 0 && !server.empty() ? held.Take(server) : Handle{};
    if (h.easy == nullptr) h = pool.Borrow(server);
    if (h.easy == nullptr) return Error::New("cannot create an HTTP handle");
    if (h.socket != CURL_SOCKET_BAD && !Clean(h.socket)) DropConnection(h);
    bool again = false;
    Result<Response> result = Perform(h, request, again);
    if (again) {
      // The reply on a connection used before did not parse: what came was
      // left over from an earlier exchange, not the server's answer to this
      // request, which goes once more on a connection of its own.
      DropConnection(h);
      result = Perform(h, request, again);
    }
    if (h.socket != CURL_SOCKET_BAD && held.holds > 0 && !server.empty()) {
      curl_easy_reset(h.easy);
      try {
        held.handles.push_back(HeldConnections::Held{server, h, idleLimit_});
        return result;
      } catch (...) {
        // No room to hold it: it goes back to the pool.
      }
    }
    pool.Return(h, server, idleLimit_);
    return result;
  }

 private:
  static Error Cancelled(const Request& r) {
    auto d = std::make_shared<TransportError>();
    d->cancelled = true;
    d->curlCode = CURLE_ABORTED_BY_CALLBACK;
    return Error::WithDetail(fmt::format("{} {}: request cancelled", r.method, StripQuery(r.url)), d);
  }

  // Whether a request may be sent once more after its reply did not parse:
  // one that asks for something without changing it, whose body (none) can
  // be given again.
  static bool Repeatable(const Request& r) { return (r.method == "GET" || r.method == "HEAD") && !HasBody(r); }

  // Runs the request on handle, whose socket then names the connection
  // libcurl keeps for the next transfer. again: the transfer failed on a
  // connection used before, with a reply that did not parse and nothing
  // of it handed to the caller, and the request may go once more.
  Result<Response> Perform(Handle& handle, const Request& r, bool& again) {
    again = false;
    CURL* h = handle.easy;
    Transfer t;
    t.request = &r;
    char errbuf[CURL_ERROR_SIZE] = {0};
    SetConnection(h, r, errbuf);
    SetCallbacks(h, t);
    SetMethod(h, r, t);
    curl_slist* headers = HeaderList(r);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    CURLcode code = Run(handle, r.cancel, errbuf);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
      if ((code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY) && !t.callbackError &&
          !t.sinkChosen && Repeatable(r)) {
        long made = -1;
        curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made);
        again = made == 0;
      }
      // Set once the request begins on a connection, new or reused.
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      return Failure(code, t, r, errbuf, pretransfer > 0);
    }
    return Finish(h, t, r);
  }

  // Runs the transfer set up on handle.easy to its end in handle.multi and
  // returns its code: CURLE_ABORTED_BY_CALLBACK when cancel ended it. The
  // wait between libcurl's steps is woken at once by the cancel, not at
  // libcurl's next progress call (about a second apart while a transfer is
  // idle). The wake-up is unhooked before the handle goes back to the pool,
  // and unhooking waits for a wake-up in progress, so a cancel that fires
  // before, during or after the transfer never touches a handle that
  // another transfer holds or that is gone; a wake-up left unread only
  // makes the next transfer's first wait return early. handle.socket is
  // set to the connection libcurl keeps, if any.
  static CURLcode Run(Handle& handle, const Cancel* cancel, char* errbuf) {
    handle.socket = CURL_SOCKET_BAD;
    auto multiFailure = [errbuf](CURLMcode mc) {
      if (mc == CURLM_OUT_OF_MEMORY) return CURLE_OUT_OF_MEMORY;
      if (errbuf[0] == '\0') std::snprintf(errbuf, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
      return CURLE_FAILED_INIT;
    };
    if (CURLMcode mc = curl_multi_add_handle(handle.multi, handle.easy); mc != CURLM_OK) return multiFailure(mc);
    int hook = cancel == nullptr ? -1 : cancel->OnTrigger([multi = handle.multi] { curl_multi_wakeup(multi); });
    auto cancelled = [cancel] { return cancel != nullptr && cancel->triggered(); };
    CURLcode code = CURLE_FAILED_INIT;
    bool ended = false;
    for (;;) {
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(handle.multi, &running); mc != CURLM_OK) {
        code = multiFailure(mc);
        break;
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(handle.multi, &left)) {
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle.easy) {
            code = msg->data.result;
            ended = true;
          }
        }
        break;
      }
      if (cancelled()) {
        code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (CURLMcode mc = curl_multi_poll(handle.multi, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
        code = multiFailure(mc);
        break;
      }
    }
    if (cancel != nullptr) cancel->RemoveCallback(hook);
    // Asked before the handle leaves the multi handle, whose cache holds
    // the connection. Removing a transfer that has not ended closes its
    // connection.
    if (ended) curl_easy_getinfo(handle.easy, CURLINFO_ACTIVESOCKET, &handle.socket);
    curl_multi_remove_handle(handle.multi, handle.easy);
    return code;
  }

  // Where and how the handle connects: the address, TLS, the shared name
  // and session caches, the handle's own cache of one connection and the
  // request's time limits. An HTTPS proxy is held to the server's rules.
  void SetConnection(CURL* h, const Request& r, char* errbuf) {
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.keepAlive.count()));
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const Trust& trust = *trust_;
    if (!trust.bundle.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, trust.bundle.c_str());
      curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, trust.bundle.c_str());
    }
    if (!trust.folders.empty()) {
      curl_easy_setopt(h, CURLOPT_CAPATH, trust.folders.c_str());
      curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, trust.folders.c_str());
    }
    if (share_ != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    if (r.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    if (r.connectTimeout.count() > 0) {
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
    }
    if (r.stallTimeout.count() > 0) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
      long secs = static_cast<long>((r.stallTimeout.count() + 999) / 1000);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, secs);
    }
  }

  static void SetCallbacks(CURL* h, Transfer& t) {
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  }

  static bool HasBody(const Request& r) { return r.reader || !r.body.empty(); }

  static void SetMethod(CURL* h, const Request& r, Transfer& t) {
    if (r.method == "GET" && !HasBody(r)) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      // Every other method sends a body (possibly empty, with Content-Length: 0).
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
      curl_easy_setopt(h, CURLOPT_READDATA, &t);
      curl_off_t size = r.reader ? static_cast<curl_off_t>(r.bodySize)
                                 : static_cast<curl_off_t>(r.body.size());
      if (size >= 0) curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
  }

  // The request's headers as libcurl takes them, with the ones libcurl would
  // add on its own switched off; the caller frees the list.
  static curl_slist* HeaderList(const Request& r) {
    curl_slist* headers = nullptr;
    bool hasExpect = false;
    for (const auto& hd : r.headers.items()) {
      if (strcasecmp(hd.name.c_str(), "Expect") == 0) hasExpect = true;
      // "Name;" tells libcurl to send a header with an empty value.
      std::string line = hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value;
      headers = curl_slist_append(headers, line.c_str());
    }
    if (!hasExpect) headers = curl_slist_append(headers, "Expect:");
    // libcurl adds "Accept: */*" unless told otherwise; keep requests as the caller made them.
    if (!r.headers.Has("Accept")) headers = curl_slist_append(headers, "Accept:");
    if (!r.headers.Has("Content-Type") && HasBody(r)) {
      headers = curl_slist_append(headers, "Content-Type:");
    }
    return headers;
  }

  // The error of a transfer libcurl ended with code: a callback's own error
  // first, then a cancel, then libcurl's reason.
  static Error Failure(CURLcode code, const Transfer& t, const Request& r, const char* errbuf, bool connected) {
    if (code == CURLE_OUT_OF_MEMORY) {
      return OutOfMemoryError(fmt::format("{} {}: not enough memory for the transfer", r.method, StripQuery(r.url)));
    }
    if (t.callbackError && code != CURLE_ABORTED_BY_CALLBACK) return t.callbackError;
    if (code == CURLE_ABORTED_BY_CALLBACK && r.cancel != nullptr && r.cancel->triggered()) {
      return Cancelled(r);
    }
    if (t.callbackError) return t.callbackError;
    auto d = std::make_shared<TransportError>();
    d->curlCode = static_cast<int>(code);
    d->timedOut = code == CURLE_OPERATION_TIMEDOUT;
    d->connected = connected;
    std::string why = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
    d->tlsRefused = code == CURLE_SSL_CONNECT_ERROR && RefusedHandshake(why);
    return Error::WithDetail(fmt::format("{} {}: {}", r.method, StripQuery(r.url), why), d);
  }

  static Result<Response> Finish(CURL* h, Transfer& t, const Request& r) {
    if (t.callbackError) return t.callbackError;
    // libcurl ends a transfer whose connection closed inside the reply's
    // headers without an error, as a reply of the headers that came: it was
    // cut short, and nothing of it can be trusted.
    if (!t.headersDone) {
      auto d = std::make_shared<TransportError>();
      d->curlCode = CURLE_RECV_ERROR;
      d->connected = true;
      return Error::WithDetail(
          fmt::format("{} {}: the connection ended inside the reply's headers", r.method, StripQuery(r.url)), d);
    }
    // A reply without body never called the write callback; give the sink its chance to
    // see the status anyway so callers can rely on it having been chosen.
    if (!t.sinkChosen && r.sink) {
      t.sinkChosen = true;
      t.sink = r.sink(t.response.status, t.response.headers);
    }
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    t.response.url = effective != nullptr ? effective : r.url;
    return std::move(t.response);
  }

  ClientOptions options_;
  Result<Trust> trust_;
  CURLSH* share_ = nullptr;  // the process's share; null only when libcurl could not make it
  size_t idleLimit_ = kIdlePerServer;
};

}  // namespace

std::shared_ptr<Client> NewCurlClient(const ClientOptions& options) {
  return std::make_shared<CurlClient>(options);
}

ConnectionHold::ConnectionHold() { ++Held().holds; }

ConnectionHold::~ConnectionHold() {
  HeldConnections& held = Held();
  if (--held.holds > 0) return;
  for (auto& h : held.handles) HandlePool::Get().Return(h.handle, h.server, h.idleLimit);
  held.handles.clear();
}

}  // namespace cav::base::http
