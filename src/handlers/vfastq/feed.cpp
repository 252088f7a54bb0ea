#include "handlers/vfastq/feed.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <vector>

#include "base/thread.h"
#include "base/thread_annotations.h"

namespace cav::handlers::vfastq {

namespace {

// Fills buf with up to len bytes from read, calling it until buf is full,
// the stream ends or it fails. What it read before a failure is kept.
struct Filled {
  std::size_t size = 0;
  bool end = false;
  base::Error error;
};

template <class Read>
Filled Fill(char* buf, std::size_t len, Read&& read, const std::atomic<bool>* stop = nullptr) {
  Filled f;
  while (f.size < len) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
    base::Result<std::size_t> n = read(buf + f.size, len - f.size);
    if (!n.ok()) {
      f.error = n.error();
      break;
    }
    if (*n == 0) {
      f.end = true;
      break;
    }
    f.size += *n;
  }
  return f;
}

// What a feed hands over after a chunk that its stream's end or failure
// followed: that end, at every later call.
class Ending {
 public:
  void Set(const Filled& f) {
    ended_ = f.end;
    error_ = f.error;
  }
  void Fail(base::Error error) { error_ = std::move(error); }
  bool Due() const { return ended_ || error_; }
  base::Result<std::string_view> Give() const {
    if (error_) return error_;
    return std::string_view();
  }

 private:
  bool ended_ = false;
  base::Error error_;
};

class Direct : public Feed {
 public:
  using Source = std::function<base::Result<std::size_t>(char*, std::size_t)>;
  Direct(Source source, std::size_t chunk) : source_(std::move(source)), buffer_(chunk) {}

  base::Result<std::string_view> Next() override {
    if (ending_.Due()) return ending_.Give();
    Filled f = Fill(buffer_.data(), buffer_.size(), source_);
    ending_.Set(f);
    if (f.size > 0) return std::string_view(buffer_.data(), f.size);
    return ending_.Give();
  }

 private:
  Source source_;
  std::vector<char> buffer_;
  Ending ending_;
};

// A ring of slots: the inflating thread fills them in turn, the caller
// scans them in the same order and hands each back when it asks for the
// next. A slot belongs to the thread that filled or took it until it is
// published or handed back, so only the counts need the lock.
//
// The inflating thread only inflates: the caller computes each member's
// CRC-32 over the bytes as it hands them on, a piece at a time, and compares
// it where the member ends, before any byte after that end is handed on.
class Inflating : public Feed {
 public:
  Inflating(std::unique_ptr<GzipReader> reader, std::size_t slots, std::size_t chunk)
      : reader_(std::move(reader)), chunk_(chunk), slots_(slots) {
    for (Slot& s : slots_) s.data = std::make_unique<char[]>(chunk);
  }

  ~Inflating() override {
    if (!thread_.joinable()) return;
    {
      base::MutexLock lock(mu_);
      stopping_ = true;
    }
    stop_.store(true, std::memory_order_relaxed);
    cv_.notify_all();
    thread_.join();
  }

  // Starts the inflating thread; false when none could be started, and the
  // reader then still compares its members' check values itself.
  bool Start() {
    reader_->LeaveCrcToCaller(true);
    base::Result<base::Thread> thread = base::Thread::Start("the inflating thread", [this] { Run(); });
    if (!thread.ok()) {
      reader_->LeaveCrcToCaller(false);
      return false;
    }
    thread_ = std::move(thread).value();
    return true;
  }

  // The reader back, for a feed on the caller's thread.
  std::unique_ptr<GzipReader> TakeReader() { return std::move(reader_); }

  base::Result<std::string_view> Next() override {
    for (;;) {
      if (ending_.Due()) return ending_.Give();
      if (!taken_) Take();
      const Slot& s = slots_[head_];
      // The members that end here are compared before a byte after them
      // goes on.
      while (nextEnd_ < s.ends.size() && s.ends[nextEnd_].at == s.start + cursor_) {
        if (s.ends[nextEnd_].crc != crc_) {
          ending_.Fail(CheckValueMismatch());
          return ending_.Give();
        }
        crc_ = 0;
        ++nextEnd_;
      }
      if (cursor_ < s.filled.size) {
        std::size_t limit = std::min(s.filled.size, cursor_ + kPiece);
        if (nextEnd_ < s.ends.size()) limit = std::min<std::size_t>(limit, s.ends[nextEnd_].at - s.start);
        std::string_view piece(s.data.get() + cursor_, limit - cursor_);
        crc_ = MemberCrc(crc_, piece.data(), piece.size());
        cursor_ = limit;
        return piece;
      }
      if (s.filled.end || s.filled.error) {
        ending_.Set(s.filled);
        return ending_.Give();
      }
      taken_ = false;
    }
  }

 private:
  // The caller hands the bytes on in pieces of this size at most: each is
  // still in its core's cache when the scan reads it after the CRC.
  static constexpr std::size_t kPiece = 256 * 1024;

  struct Slot {
    std::unique_ptr<char[]> data;
    Filled filled;
    std::uint64_t start = 0;        // the stream's offset of data[0]
    std::vector<MemberEnd> ends;    // the members that end within the slot or at its end
  };

  // Hands the slot held back, if any, and waits for the next.
  void Take() {
    base::MutexLock lock(mu_);
    if (holding_) {
      holding_ = false;
      head_ = (head_ + 1) % slots_.size();
      cv_.notify_all();
    }
    while (ready_ == 0) lock.Wait(cv_);
    --ready_;
    holding_ = true;
    taken_ = true;
    cursor_ = 0;
    nextEnd_ = 0;
  }

  void Run() {
    std::size_t tail = 0;
    for (;;) {
      {
        base::MutexLock lock(mu_);
        while (!stopping_ && ready_ + (holding_ ? 1 : 0) == slots_.size()) lock.Wait(cv_);
        if (stopping_) return;
      }
      Slot& s = slots_[tail];
      s.start = reader_->Produced();
      s.ends.clear();
      s.filled = Fill(
          s.data.get(), chunk_,
          [this, &s](char* b, std::size_t n) -> base::Result<std::size_t> {
            // A thread's function must not throw: the source's read or the
            // list of member ends may, and the failure ends the file as any
            // read error does.
            try {
              base::Result<std::size_t> got = reader_->Read(b, n);
              for (const MemberEnd& e : reader_->TakeMemberEnds()) s.ends.push_back(e);
              return got;
            } catch (...) {
              return base::CaughtError("inflating");
            }
          },
          &stop_);
      const bool last = s.filled.end || s.filled.error;
      {
        base::MutexLock lock(mu_);
        if (stopping_) return;
        tail = (tail + 1) % slots_.size();
        ++ready_;
      }
      cv_.notify_all();
      if (last) return;
    }
  }

  std::unique_ptr<GzipReader> reader_;  // read by the inflating thread alone once started
  const std::size_t chunk_;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};  // ends a fill between two reads
  base::Mutex mu_;
  std::condition_variable_any cv_;
  std::size_t ready_ CAV_GUARDED_BY(mu_) = 0;     // filled and not yet taken
  bool holding_ CAV_GUARDED_BY(mu_) = false;      // the caller holds slots_[head_]
  bool stopping_ CAV_GUARDED_BY(mu_) = false;
  // The caller's alone:
  std::size_t head_ = 0;     // the slot it holds or takes next
  bool taken_ = false;       // slots_[head_] is held and not yet handed on whole
  std::size_t cursor_ = 0;   // what of it was handed on
  std::size_t nextEnd_ = 0;  // its first member end not yet compared
  std::uint32_t crc_ = 0;    // of the current member's bytes handed on
  Ending ending_;
  base::Thread thread_;
};

}  // namespace

std::unique_ptr<Feed> DirectFeed(ByteSource source, std::size_t chunk) {
  return std::make_unique<Direct>(std::move(source), chunk);
}

std::unique_ptr<Feed> InflateFeed(std::unique_ptr<GzipReader> reader, std::size_t slots, std::size_t chunk) {
  auto feed = std::make_unique<Inflating>(std::move(reader), slots < 2 ? 2 : slots, chunk);
  if (feed->Start()) return feed;
  std::shared_ptr<GzipReader> own = feed->TakeReader();
  return std::make_unique<Direct>([own](char* b, std::size_t n) { return own->Read(b, n); }, chunk);
}

}  // namespace cav::handlers::vfastq
