#include "handlers/transfer/upload_lifecycle.h"

#include <atomic>
#include <optional>

#include "base/bounded_client.h"
#include "base/thread.h"
#include "cli/interrupt/interrupt.h"
#include "cli/logger/logger.h"

namespace cav::handlers::transfer {

using cli::interrupt::SignalWatch;
using cli::interrupt::UserCancel;
using cli::logger::Log;

// ---- the command's interrupt ----

struct UploadInterrupt::State {
  base::Cancel interrupt;  // fired by the first signal
  std::atomic<bool> closing{false};  // set by Closing after an interrupt
  base::Deadline closingLimit;  // started by the interrupt
};

UploadInterrupt::UploadInterrupt() : state_(std::make_shared<State>()) {
  // The count starts at the signal, not when the command reaches its
  // closing steps: they all share the one bound.
  startHook_ = state_->interrupt.OnTrigger([limit = &state_->closingLimit] { limit->Start(kClosingLimit); });
  auto watch = SignalWatch::Start(state_->interrupt);
  if (watch.ok()) {
    watch_ = std::move(watch).value();
  } else {
    watchError_ = watch.error();
  }
}

UploadInterrupt::~UploadInterrupt() {
  watch_.reset();
  state_->interrupt.RemoveCallback(startHook_);
}

base::Cancel& UploadInterrupt::cancel() { return state_->interrupt; }

const base::Error& UploadInterrupt::watchError() const { return watchError_; }

const base::Deadline& UploadInterrupt::closingLimit() const { return state_->closingLimit; }

bool UploadInterrupt::fired() const { return state_->interrupt.triggered(); }

cartavokit::connector::ConnectorPtr UploadInterrupt::Connect(cartavokit::Instance instance) const {
  // Outside the sender's retries, so that the interrupt also ends their
  // waits: every request without a cancel of its own carries the command's
  // current one.
  instance.Client = std::make_shared<base::http::BoundedClient>(
      instance.Client ? instance.Client : cartavokit::DefaultClient(), [state = state_] {
        base::http::Bound bound;
        bound.cancel = state->closing.load() ? &state->closingLimit.reached() : &state->interrupt;
        return bound;
      });
  return instance.Connector();
}

void UploadInterrupt::Closing() {
  if (fired()) state_->closing = true;
}

base::Error UploadInterrupt::Reported(base::Error err) const {
  if (err && fired()) return UserCancel();
  return err;
}

// ---- the closing of a target ----

UploadSettings ClosingSteps::Settings(const UploadSettings& settings) {
  UploadSettings out = settings;
  out.onInterrupt = [this] { Interrupted(); };
  return out;
}

void ClosingSteps::Interrupted() {
  if (done_) return;
  done_ = true;
  interrupt_.Closing();
  closeErr_ = target_.Finalise(UserCancel());
}

base::Error ClosingSteps::Finalise(base::Error& uploadError) {
  // An interrupt during the upload or after it, before this.
  const bool interrupted = interrupt_.fired();
  if (interrupted) uploadError = UserCancel();
  if (done_) return closeErr_;
  done_ = true;
  interrupt_.Closing();
  closeErr_ = target_.Finalise(uploadError);
  if (!interrupted && interrupt_.fired() && closeErr_) {
    // The interrupt met the final status request and ended it: the target
    // is recorded as interrupted after all, in one bounded attempt.
    if (!uploadError) uploadError = UserCancel();
    interrupt_.Closing();
    closeErr_ = target_.Finalise(uploadError);
  }
  return closeErr_;
}

// ---- one run of the pool ----

namespace {

// Waits for count file outcomes and, when checked, the check's one event.
// The first failure (which it returns) or an interrupt ("User cancel")
// gives every open file up at once: a file's failure gave the pool up
// before its event came, and the pool keeps which failure that was, so
// the files given up with it, whose events may come first, do not stand
// for it. The outcome is decided by what happened to each file, never by
// which thread spoke first.
base::Error AwaitRun(base::Queue<UploadEvent>& events, base::Cancel& ctx, UploadPool& pool, std::int64_t count,
                     bool checked) {
  std::int64_t completed = 0;
  bool checkDone = !checked;
  while (completed < count || !checkDone) {
    auto ev = events.Pop(&ctx);
    if (!ev) {
      // Only the interrupt fires ctx while we wait. The bars stay until
      // every file has ended: a completion already on its way may still
      // make its file whole.
      pool.KillUpload();
      Log().Info("User cancel: waiting for cleanup");
      return UserCancel();
    }
    if (ev->error) {
      // Gives every open file up and stops the check.
      ctx.Trigger();
      if (ev->kind == UploadEvent::Validation) {
        if (pool.bars()) pool.CloseBars();
        Log().Errorf("error in validation: {}", ev->error.message());
        if (completed < count) {
          Log().Debug("closing file handles");
          pool.KillUpload();
        }
        return ev->error;
      }
      base::Error first = pool.Failure();
      return first ? first : ev->error;
    }
    if (ev->kind == UploadEvent::Validation) {
      checkDone = true;
      Log().Debug("validation done");
      continue;
    }
    ++completed;
    Log().Debugf("{} / {} uploads done", completed, count);
    if (checked && completed == count) Log().Debug("all uploads done");
  }
  return base::Error();
}

}  // namespace

namespace {

// The run's interrupt: the command's, followed by the run's cancel while the
// run lasts, or without one a signal watch of the run's own. Stop ends
// either before what the cancel's callbacks reach goes away.
class RunInterrupt {
 public:
  RunInterrupt(base::Cancel& ctx, base::Cancel* command) : command_(command) {
    if (command_ != nullptr) {
      link_ = base::CancelLink(command_, ctx);
    } else if (auto watch = SignalWatch::Start(ctx); watch.ok()) {
      watch_ = std::move(watch).value();
    } else {
      error_ = watch.error();
    }
  }
  ~RunInterrupt() { Stop(); }
  RunInterrupt(const RunInterrupt&) = delete;
  RunInterrupt& operator=(const RunInterrupt&) = delete;
  // Once it returns, a trigger that a signal started has run every callback
  // of the run's cancel.
  void Stop() {
    link_.Unlink();
    if (watch_) watch_->Stop();
  }
  bool fired() const { return command_ != nullptr ? command_->triggered() : watch_ && watch_->fired(); }
  // Why the run has no watch of its own, when it needed one.
  const base::Error& error() const { return error_; }

 private:
  base::Cancel* command_;
  base::CancelLink link_;
  std::unique_ptr<SignalWatch> watch_;
  base::Error error_;
};

}  // namespace

base::Error RunPool(std::shared_ptr<PutterSource> putter, const UploadSettings& settings, const PoolRun& run) {
  base::Cancel ctx;
  RunInterrupt signals(ctx, settings.interrupt);
  CAV_RETURN_IF_ERROR(signals.error());
  // Every file's outcome (at most two events each) and the check's end
  // report here, without waiting.
  base::Queue<UploadEvent> events(2 * static_cast<size_t>(run.count) + 2);
  // An interrupt may already have fired, or may end the request for the
  // target's upload mode.
  if (signals.fired()) return UserCancel();
  auto made = UploadPool::NewUploadPool(ctx, run.count, events, std::move(putter), settings);
  if (!made.ok()) return signals.fired() ? UserCancel() : made.error();
  auto pool = std::move(made).value();
  base::Error result;
  auto waiter = base::Thread::Start("the upload's progress wait", [&] {
    try {
      pool->WaitForUploads(run.count);
    } catch (...) {
      // Only the progress lines are lost: the files' outcomes come by events.
    }
  });
  base::Thread check;
  if (!waiter.ok()) {
    result = waiter.error();
  } else {
    run.queueJobs(*pool, ctx);
    if (run.check) {
      auto started = base::Thread::Start("the upload's check", [&] {
        try {
          run.check(ctx, events);
        } catch (...) {
          // Room for the check's one event is kept in the queue.
          events.Push(UploadEvent{UploadEvent::Validation, base::CaughtError("checking the files")});
        }
      });
      if (started.ok()) {
        check = std::move(started).value();
      } else {
        result = started.error();
      }
    }
  }
  if (result) {
    // Like any failure: every file open is given up and aborted.
    ctx.Trigger();
    pool->KillUpload();
  } else {
    result = AwaitRun(events, ctx, *pool, run.count, static_cast<bool>(run.check));
  }
  pool->jobs().Close();
  ctx.Trigger();
  // The workers abort what they had open; the target's closing requests go
  // out meanwhile, within the same bound.
  if (signals.fired() && settings.onInterrupt) settings.onInterrupt();
  check.join();
  pool->Join();
  if (waiter.ok()) waiter->join();
  // Once every file has ended, so that each bar shows how it did (the wait
  // stops them itself when every file it waited for ended).
  if (pool->bars()) pool->CloseBars();
  // A signal's trigger may still be running ctx's callbacks, which reach the
  // pool, the queue and what the jobs hold: it ends before they go away.
  signals.Stop();
  if (run.finish) run.finish();
  return result;
}

base::Error UploadUnits(const std::vector<UploadSourcePtr>& units, std::shared_ptr<PutterSource> target,
                        const UploadSettings& settings) {
  PoolRun run;
  run.count = static_cast<std::int64_t>(units.size());
  run.queueJobs = [&](UploadPool& pool, base::Cancel&) {
    for (const auto& u : units) pool.jobs().Push(UploadSpec{u, nullptr, "", 0, ""});
    pool.jobs().Close();
  };
  return RunPool(std::move(target), settings, run);
}

}  // namespace cav::handlers::transfer
