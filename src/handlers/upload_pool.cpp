#include "handlers/upload_pool.h"

#include <thread>

#include "cli/logger/logger.h"
#include "handlers/pool_bars.h"

namespace cav::handlers {

using cli::logger::Log;

namespace {

// Waits for count file outcomes and, when checked, the check's one event.
// The first failure (which it returns) or an interrupt ("User cancel")
// gives every open file up at once. The outcome is decided by what happened
// to each file, never by which thread spoke first.
base::Error AwaitRun(base::Queue<UploadEvent>& events, base::Cancel& ctx, UploadPool& pool, std::int64_t count,
                     bool checked) {
  std::int64_t completed = 0;
  bool checkDone = !checked;
  while (completed < count || !checkDone) {
    auto ev = events.Pop(&ctx);
    if (!ev) {
      // Only the interrupt fires ctx while we wait.
      pool.KillUpload();
      if (pool.bars()) pool.CloseBars();
      Log().Info("User cancel: waiting for cleanup");
      return UserCancel();
    }
    if (ev->error) {
      // Gives every open file up and stops the check.
      ctx.Trigger();
      if (ev->kind == UploadEvent::Validation) {
        if (pool.bars()) pool.CloseBars();
        Log().Errorf("error in validation: {}", ev->error.message());
      }
      return ev->error;
    }
    if (ev->kind == UploadEvent::Validation) {
      checkDone = true;
      Log().Debug("validation done");
      continue;
    }
    ++completed;
    Log().Debugf("{} / {} uploads done", completed, count);
  }
  return base::Error();
}

}  // namespace

base::Error RunPool(std::shared_ptr<PutterSource> putter, const UploadSettings& settings, const PoolRun& run) {
  base::Cancel ctx;
  SignalWatch signals(ctx);
  // Every file's outcome and the check's end report here, one event each.
  base::Queue<UploadEvent> events(static_cast<size_t>(run.count) + 2);
  auto made = UploadPool::NewUploadPool(ctx, run.count, events, std::move(putter), settings);
  if (!made.ok()) return made.error();
  auto pool = std::move(made).value();
  std::thread waiter([&] { pool->WaitForUploads(run.count); });
  run.queueJobs(*pool, ctx);
  std::thread check;
  if (run.check) check = std::thread([&] { run.check(ctx, events); });

  base::Error result = AwaitRun(events, ctx, *pool, run.count, static_cast<bool>(run.check));
  if (pool->bars()) pool->CloseBars();
  pool->jobs().Close();
  ctx.Trigger();
  if (check.joinable()) check.join();
  pool->Join();
  waiter.join();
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

}  // namespace cav::handlers
