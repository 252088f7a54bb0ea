// A test server's way to hold a reply after its headers: the handler waits
// until the test releases it (or a minute has passed, so a broken test ends).
//
// The state lives apart from the Stall, shared by every wait: a server
// thread keeps a Hold (by value, in its handler or content provider), and a
// wait that is under way when the test's Stall goes out of scope ends on
// state it co-owns. Destroying the Stall releases every wait, and a Hold
// that starts waiting after that returns at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace cav::testing {

class Stall {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    int held = 0;  // waits begun
  };

 public:
  // What a server thread keeps to wait on the stall.
  class Hold {
   public:
    void Wait() const {
      std::shared_ptr<State> s = state_;
      std::unique_lock lock(s->mu);
      ++s->held;
      s->cv.notify_all();
      s->cv.wait_for(lock, std::chrono::seconds(60), [&] { return s->released; });
    }
    // Blocks until n waits have begun in all, the event "the reply is held";
    // false once released first, or after a minute.
    bool AwaitHeld(int n = 1) const {
      std::shared_ptr<State> s = state_;
      std::unique_lock lock(s->mu);
      s->cv.wait_for(lock, std::chrono::seconds(60), [&] { return s->held >= n || s->released; });
      return s->held >= n;
    }

   private:
    friend class Stall;
    explicit Hold(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  Stall() = default;
  ~Stall() { Release(); }
  Stall(const Stall&) = delete;
  Stall& operator=(const Stall&) = delete;

  Hold hold() const { return Hold(state_); }
  // The same as hold().Wait(): the wait shares the state from its start.
  void Wait() const { hold().Wait(); }
  void Release() {
    std::lock_guard lock(state_->mu);
    state_->released = true;
    state_->cv.notify_all();
  }
  // The waits begun so far.
  int held() const {
    std::lock_guard lock(state_->mu);
    return state_->held;
  }
  bool AwaitHeld(int n = 1) const { return hold().AwaitHeld(n); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace cav::testing
