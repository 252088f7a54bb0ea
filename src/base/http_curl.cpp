// The libcurl transport behind http::Client.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "base/http.h"
#include "base/memory.h"

namespace cav::base::http {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The process's one connection pool: every handle of every client draws its
// connections, resolved names and TLS sessions from this share, so the
// platform API, the object store, the pre-signed parts and the data store
// reuse what any of them opened to the same server. libcurl hands a pooled
// connection to one transfer at a time; the locks below only guard the
// pool's own tables. The share lives as long as the process: clients held in
// function-local statics may still send during exit.
class Pool {
 public:
  static CURLSH* Handle() {
    static Pool* const pool = new Pool();  // never destroyed, see above
    return pool->share_;
  }

 private:
  Pool() {
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  std::mutex& For(curl_lock_data data) {
    auto i = static_cast<size_t>(data);
    return locks_[i < locks_.size() ? i : 0];
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->For(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) { static_cast<Pool*>(user)->For(data).unlock(); }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// How many connections the pool keeps, idle and busy together, before it
// closes the oldest idle one when a transfer ends. It must exceed the
// transfers that run at once (parallel parts and chunks) or each of them
// would close its connection on return, so it grows with them.
constexpr long kPoolConnections = 64;
std::atomic<long> transfersRunning{0};

long PoolCapacity() { return std::max(kPoolConnections, 2 * transfersRunning.load(std::memory_order_relaxed)); }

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

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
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

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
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
  // An exception must not cross libcurl's frames: a body that does not fit
  // in memory becomes the transfer's failure.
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

size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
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

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->request->cancel != nullptr && t->request->cancel->triggered()) ? 1 : 0;
}

class CurlClient : public Client {
 public:
  explicit CurlClient(ClientOptions options) : options_(std::move(options)) {
    GlobalInit();
    share_ = Pool::Handle();
  }

  ~CurlClient() override {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  Result<Response> Do(const Request& request) override {
    if (request.cancel != nullptr && request.cancel->triggered()) {
      return Cancelled(request);
    }
    CURL* h = Acquire();
    transfersRunning.fetch_add(1, std::memory_order_relaxed);
    Result<Response> result = Perform(h, request);
    transfersRunning.fetch_sub(1, std::memory_order_relaxed);
    Release(h);
    return result;
  }

 private:
  static Error Cancelled(const Request& r) {
    auto d = std::make_shared<TransportError>();
    d->cancelled = true;
    d->curlCode = CURLE_ABORTED_BY_CALLBACK;
    return Error::WithDetail(fmt::format("{} {}: request cancelled", r.method, StripQuery(r.url)), d);
  }

  CURL* Acquire() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void Release(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(mu_);
    idle_.push_back(h);
  }

  Result<Response> Perform(CURL* h, const Request& r) {
    if (h == nullptr) return Error::New("cannot create an HTTP handle");
    Transfer t;
    t.request = &r;
    char errbuf[CURL_ERROR_SIZE] = {0};
    SetConnection(h, r, errbuf);
    SetCallbacks(h, t);
    SetMethod(h, r, t);
    curl_slist* headers = HeaderList(r);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    CURLcode code = curl_easy_perform(h);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) return Failure(code, t, r, errbuf);
    return Finish(h, t, r);
  }

  // Where and how the handle connects: the address, TLS, the shared pool and
  // the request's time limits.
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
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options_.verifyTls ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options_.verifyTls ? 2L : 0L);
    if (!options_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile.c_str());
    if (share_ != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, std::max(PoolCapacity(), options_.maxConnectionsPerHost));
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
  static Error Failure(CURLcode code, const Transfer& t, const Request& r, const char* errbuf) {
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
    std::string why = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
    return Error::WithDetail(fmt::format("{} {}: {}", r.method, StripQuery(r.url), why), d);
  }

  static Result<Response> Finish(CURL* h, Transfer& t, const Request& r) {
    if (t.callbackError) return t.callbackError;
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
  CURLSH* share_ = nullptr;  // the process's pool; null only when libcurl could not make it
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

}  // namespace

std::shared_ptr<Client> NewCurlClient(const ClientOptions& options) {
  return std::make_shared<CurlClient>(options);
}

}  // namespace cav::base::http
