// A download bar counts the bytes as they arrive, not as whole chunks end:
// a server sends the first chunk's head and then holds it, and the bar must
// move while the chunk is still held, whatever way the reader takes the
// bytes (a one-chunk object digested by its worker, or not at all; several
// chunks digested behind the workers, or not at all).
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/http.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/s3io/config.h"
#include "handlers/transfer/download.h"
#include "handlers/transfer/pool_bars.h"
#include "presignedurl/presignedurl.h"
#include "support/serving.h"
#include "support/stall.h"
#include "support/wait.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;
namespace s3io = cartavokit::io::s3io;
using namespace std::chrono_literals;

// One bar's line, drawn alone.
std::string Line(const ProgressBar& bar, int width, std::chrono::steady_clock::time_point now) {
  return ProgressBar::RenderAll({&bar}, {&bar}, width, now).front();
}

// Long enough that only a hang reaches it.
constexpr auto kDeadline = 60s;
// The readers' chunk size in these tests.
constexpr std::int64_t kChunkSize = 64 << 10;

// Serves one object at /object: ranges as asked, the one starting at 0 held
// after its first heldAfter bytes until Release, and so is the opening
// reply's body when the object is one chunk; the opening reply carries
// etag when one is given.
class HoldingServer {
 public:
  HoldingServer(std::string data, size_t heldAfter, std::string etag = "")
      : data_(std::move(data)), heldAfter_(heldAfter), etag_(std::move(etag)) {
    // One request a connection: stopping the server waits for no idle connection.
    server_.set_keep_alive_max_count(1);
    server_.Get("/object", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_.emplace(server_);
  }
  ~HoldingServer() {
    Release();
    serving_.reset();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/object"; }
  // Waits until the held chunk's first bytes went out; false after a minute.
  bool WaitHeld() const { return stall_.AwaitHeld(); }
  void Release() { stall_.Release(); }

 private:
  void Serve(const httplib::Request& req, httplib::Response& res) {
    size_t from = 0, to = data_.size() - 1;
    std::string range = req.get_header_value("Range");
    if (range.empty()) {
      // The opening request learns the length from the headers; an object
      // of one chunk comes whole in its body, held as a chunk is.
      if (!etag_.empty()) res.set_header("ETag", etag_);
      if (data_.size() > static_cast<size_t>(kChunkSize)) {
        res.set_content(data_, "application/octet-stream");
        return;
      }
    }
    if (!range.empty() &&
        (std::sscanf(range.c_str(), "bytes=%zu-%zu", &from, &to) != 2 || to >= data_.size() || from > to)) {
      res.status = 416;
      return;
    }
    // The reply is the range already: the server must not cut it again.
    const_cast<httplib::Request&>(req).ranges.clear();
    if (!range.empty()) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                          std::to_string(data_.size()));
    }
    bool hold = from == 0;
    res.set_content_provider(to - from + 1, "application/octet-stream",
                             [this, from, hold, stalled = stall_.hold()](size_t offset, size_t length,
                                                                         httplib::DataSink& sink) {
                               size_t n = std::min<size_t>(length, 16 << 10);
                               if (hold && offset < heldAfter_) n = std::min(n, heldAfter_ - offset);
                               if (!sink.write(data_.data() + from + offset, n)) return false;
                               if (hold && offset + n == heldAfter_) stalled.Wait();
                               return true;
                             });
  }

  std::string data_;
  size_t heldAfter_;
  std::string etag_;
  httplib::Server server_;
  int port_ = 0;
  std::optional<cav::testing::ServingThread> serving_;
  cav::testing::Stall stall_;
};

class BarBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = s3io::Default();
    s3io::UpdateDefault([](s3io::Config& c) {
      c.partSize = kChunk;
      c.concurrency = 2;
    });
    dir_ = fs::temp_directory_path() / ("cav-bar-bytes-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    s3io::UpdateDefault([this](s3io::Config& c) { c = saved_; });
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static constexpr std::int64_t kChunk = kChunkSize;
  s3io::Config saved_;
  fs::path dir_;
};

TEST_F(BarBytesTest, ABarMovesWhileItsChunkIsStillArriving) {
  struct Case {
    const char* name;
    size_t size;
    bool md5;
  } cases[] = {{"one chunk, digested", 50000, true},
               {"one chunk, plain", 50000, false},
               {"four chunks, digested", 3 * kChunk + 1000, true},
               {"four chunks, plain", 3 * kChunk + 1000, false}};
  constexpr size_t kHeldAfter = 20000;
  int seed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data(c.size, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) % 251);
    ++seed;
    // The store's ETag decides whether the data is digested.
    std::string etag = c.md5 ? "\"" + presignedurl::MD5Hex(data) + "\"" : "\"multipart-etag-2\"";
    HoldingServer server(data, kHeldAfter, etag);
    auto host = cartavokit::connector::Url::Parse(server.url());
    ASSERT_TRUE(host.ok());
    auto conn = cartavokit::connector::NewConnectorWithClient(*host, "token", "CartavoCLI/test",
                                                              base::http::NewCurlClient());
    auto item = cartavokit::io::ConstructFile(
        conn, nlohmann::json{{"Id", "f1"}, {"Name", "held.bin"}, {"Path", "held.bin"}, {"Size", c.size},
                             {"ETag", etag}, {"HrefContent", server.url()}});
    ASSERT_TRUE(item.ok()) << item.error().message();
    auto file = std::any_cast<cartavokit::io::GetFilePtr>(*item);
    FileObject f{static_cast<std::int64_t>(c.size), (dir_ / "held.bin").string(), "held.bin"};
    auto bar = std::make_shared<ProgressBar>("held.bin ", f.Size, ProgressBar::Options{.bytes = true, .speed = true});
    base::Error err;
    std::thread download([&] { err = WriteLocalFile(f, *file, bar); });
    ASSERT_TRUE(server.WaitHeld());
    // The first chunk is held: only bytes counted as they came can show.
    cav::testing::WaitUntil("the bytes before the held chunk counted",
                       [&] { return bar->current() >= static_cast<std::int64_t>(kHeldAfter); }, kDeadline);
    std::int64_t during = bar->current();
    EXPECT_GE(during, static_cast<std::int64_t>(kHeldAfter));
    EXPECT_LT(during, f.Size);
    EXPECT_FALSE(bar->finished());
    std::string line = Line(*bar, 140, std::chrono::steady_clock::now() + 1s);
    EXPECT_EQ(line.find(" 0 B/s"), std::string::npos) << line;
    server.Release();
    download.join();
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(bar->current(), f.Size);
    EXPECT_EQ(bar->ending(), ProgressBar::Ending::kDone);
    std::ifstream in(f.Path, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == data);
  }
}

}  // namespace
}  // namespace cav::handlers::transfer
