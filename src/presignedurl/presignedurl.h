// The pre-signed part uploader: one local file uploaded to URLs that a
// Broker signs, without object-store credentials. The file's bytes are cut
// into parts; part workers PUT each part with retries and an MD5 check of
// the returned ETag; an aggregator collects the part ETags and asks the
// broker to complete the upload.
//
// Threads: an UploadFileWriter is written and closed by one task. Inside it run
// Config::numOfWorker part workers and one aggregator; they are joined by
// Close, Abort or the destructor, whichever comes first. failure_ and the
// counters shared with them are guarded by mu_.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/http.h"
#include "base/queue.h"
#include "base/retry.h"
#include "base/thread.h"
#include "base/thread_annotations.h"
#include "credsbroker/credsbroker.h"

namespace cav::presignedurl {

inline constexpr std::int64_t kMiB = 1024 * 1024;
inline constexpr std::int64_t kPartSize = 5 * kMiB;
inline constexpr std::int64_t kMaxParts = 10000;
inline constexpr std::int64_t kMaxFileSize = 5LL * 1024 * 1024 * 1024 * 1024;

// The uploader's settings.
struct Config {
  int numOfWorker = 2;                 // part workers per file
  int numOfRetries = 3;                // retries per part
  std::int64_t threshold = 16 * kMiB;  // the largest size sent as one part
  bool SendEtagForSinglePart = false;  // the single-part completion names its part
  std::string logLevel;
  // Sends the part requests; null: a libcurl client shared by the process.
  std::shared_ptr<base::http::Client> client;
  // Waits between attempts; null: the real environment.
  base::Env* env = nullptr;
  // The longest a part request may go without a byte moving either way
  // (the reply's headers and body included) before it fails as a transport
  // failure, which is retried.
  std::chrono::milliseconds stallTimeout{std::chrono::seconds(120)};
  // One file's own settings (the opener sets them per file). When cancel
  // fires, every request of the file is cancelled, nothing is retried and the
  // upload is never completed; it must outlive the writer. acknowledged gets
  // the byte count of each part the store took, from the part workers.
  const base::Cancel* cancel = nullptr;
  std::function<void(std::int64_t)> acknowledged;

  // The settings' readers, through which the uploader reads them too.
  int NumOfWorker() const { return numOfWorker; }
  int NumOfRetries() const { return numOfRetries; }
  std::int64_t Threshold() const { return threshold; }
  const std::string& LogLevel() const { return logLevel; }
  Config WithSendEtagForSinglePart(bool on) const {
    Config c = *this;
    c.SendEtagForSinglePart = on;
    return c;
  }
};

// The process-wide default settings: 2 workers, 3 retries, 16 MiB threshold.
// DefaultConfig and SetDefaultConfig may be called from any thread; a reader
// gets a copy of the settings as one replacement left them.
Config DefaultConfig();
// Replaces the process-wide default: the tests' way to give the transfer
// containers a small threshold or a fake environment.
void SetDefaultConfig(Config config);

// How a file of a given size is cut into parts.
struct PartPlan {
  std::int32_t numOfParts = 0;
  std::int64_t chunkSize = 0;
  std::int64_t lastChunkSize = 0;
};
// Up to threshold one part; above it 5 MiB parts, or size/10,000 + 1 when
// that would make more than 10,000. Above 5 TiB: "file size exceeds maximum
// allowed (5 TB)".
base::Result<PartPlan> CalculatePart(std::int64_t size, std::int64_t threshold);

// The template with every "{part}", "{date}", "{datetime}" and "{signature}"
// replaced from info, in one pass (replacement text is not scanned again).
std::string BuildPresignedUrl(std::string_view tmpl, const credsbroker::PartInfo& info);

// The MIME type of a path's extension, "application/octet-stream" when the
// path has none or the table lacks it.
std::string MimeType(std::string_view path);
// The table's type for the path's extension, or nullopt.
std::optional<std::string> KnownMimeType(std::string_view path);

// 32 lower-case hexadecimal digits.
std::string MD5Hex(std::string_view data);

// One part on its way to the store.
struct PartRequest {
  std::string url;
  std::string filePath;  // the file's path on the platform (logs, Content-Type)
  std::int32_t part = 0;
  std::string sse;
  std::string sseKeyId;
  std::shared_ptr<const std::string> bytes;
  bool checkMD5 = true;  // off under managed-key encryption
};

// The retrying part client: up to numOfRetries + 1 PUTs of the whole part.
// An address that base::CheckFetchable refuses fails at once, unsent.
// Transport errors (other than unsupported schemes, redirect loops and
// certificate failures), 429, status 0 and 5xx other than 501 are retried;
// a 200 is accepted when its "Etag", unquoted, is the part's MD5 (not
// compared under managed-key encryption, whose ETags are no MD5); any other
// reply is logged and retried. Waits: 2^attempt seconds up to 30, or the
// "Retry-After" of a 429 or 503 up to 300 (a longer ask, however far, waits
// 300), each wait beyond 30 seconds logged as a warning; none after the last
// attempt. Every failed attempt that another follows is logged as a warning
// naming the attempt (from 1), the part and the reason. A request that moves
// no byte for stallTimeout fails as a transport failure. Gives the ETag as
// received. Errors and logs carry the URL without its query, and reply
// texts cut to base::http::kReplyTextLimit.
class PartClient {
 public:
  PartClient(std::shared_ptr<base::http::Client> client, int numOfRetries, base::Env* env, const base::Cancel* cancel,
             std::chrono::milliseconds stallTimeout = std::chrono::seconds(120));
  base::Result<std::string> Put(const PartRequest& part) const;

 private:
  // One attempt's PUT of the whole part.
  base::http::Request PartPut(const PartRequest& part) const;
  // How an attempt that got a reply ended: a 200 gives etag (checked against
  // the part's MD5 unless that is off); every other reply is retried, a 429
  // or 503 after its "Retry-After", and all but the temporary ones logged.
  base::Attempt Judge(const PartRequest& part, const base::http::Response& reply, base::Env& env, std::string& etag,
                      std::string& lastReason) const;

  std::shared_ptr<base::http::Client> client_;
  int attempts_;
  base::Env* env_;
  const base::Cancel* cancel_;
  std::chrono::milliseconds stallTimeout_;
};

// The writer of one file. Write takes the file's bytes in order, exactly as
// many as were measured when it was opened; Close sends the last part, waits
// for every part and the completion, and fails unless all bytes were written
// and the completion was acknowledged. The first failed part fails the next
// Write. Abort stops everything without completing the upload. Once the
// configuration's cancel fired, Write and Close fail at once and the
// completion is never asked for.
class UploadFileWriter {
 public:
  ~UploadFileWriter();
  UploadFileWriter(const UploadFileWriter&) = delete;
  UploadFileWriter& operator=(const UploadFileWriter&) = delete;

  base::Result<size_t> Write(std::string_view p);
  base::Error Close();
  void Abort();
  // The ETag the completion returned; empty before a successful Close.
  std::string SumOfParts() const { return etag_; }

  const PartPlan& plan() const { return plan_; }
  const std::string& sessionId() const { return sessionId_; }

 private:
  friend base::Result<std::unique_ptr<UploadFileWriter>> CreateUploadFileWriter(const std::string&, const std::any&,
                                                                          const Config&,
                                                                          std::shared_ptr<credsbroker::Broker>);
  struct Part {
    std::int32_t number = 0;
    std::shared_ptr<const std::string> bytes;
  };
  struct Completed {
    std::int32_t number = 0;
    std::string etag;
    base::Error err;
  };
  struct Result {
    bool final = false;
    std::string etag;
    base::Error err;
  };

  UploadFileWriter() = default;
  // Starts the part workers and the completion; fails when either cannot
  // start at all (what started is stopped by Abort).
  base::Error Start();
  // Hands the part filled so far to the workers; a file of one part keeps
  // it for Close.
  base::Error SendPart();
  // A file of one part: sends it and its completion, on Close's thread.
  void SendAlone();
  void Worker();
  // One part's request with its retries, on its worker.
  Completed SendOne(PartClient& partClient, const Part& p);
  void Aggregate();
  std::optional<Result> AggregateOne(const Completed& c, credsbroker::CompleteUploadInfo& info);
  void RecordFailure(const base::Error& err) CAV_EXCLUDES(mu_);
  base::Error Failure() const CAV_EXCLUDES(mu_);
  // The recorded failure, else "upload of <path> was cancelled".
  base::Error Stopped() const;
  void Stop();

  Config config_;
  std::shared_ptr<credsbroker::Broker> broker_;
  credsbroker::FileInfo fileInfo_;
  std::string filePath_;
  std::int64_t fileSize_ = 0;
  PartPlan plan_;
  std::string sessionId_;
  std::string fileId_;
  std::string uploadId_;
  bool skipMD5_ = false;
  bool alone_ = false;  // one part: no thread, Close sends and completes it

  // Caller's side.
  std::optional<Part> alonePart_;  // the one part, until Close sends it
  std::string partContent_;
  std::int32_t part_ = 1;
  std::int64_t written_ = 0;
  bool closed_ = false;
  std::string etag_;

  base::Cancel cancel_;
  base::CancelLink cancelLink_;  // config_.cancel triggers cancel_; unlinked by Stop
  base::Queue<Part> uploaderChan_{0};
  std::unique_ptr<base::Queue<Completed>> completedChan_;
  std::unique_ptr<base::Queue<Result>> resultChan_;
  std::atomic<int> workersLeft_{0};
  mutable base::Mutex mu_;
  base::Error failure_ CAV_GUARDED_BY(mu_);
  std::vector<base::Thread> threads_;
};

// Measures the local file, plans its parts, asks the broker for the URLs and
// starts the part workers.
base::Result<std::unique_ptr<UploadFileWriter>> CreateUploadFileWriter(const std::string& localPath,
                                                                const std::any& request, const Config& config,
                                                                std::shared_ptr<credsbroker::Broker> broker);

}  // namespace cav::presignedurl
