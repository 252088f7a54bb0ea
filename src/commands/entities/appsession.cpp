#include "commands/entities/appsession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/bounded_client.h"
#include "base/http.h"
#include "base/queue.h"
#include "base/thread.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/instance.h"
#include "cartavokit/io/download.h"
#include "cartavokit/views.h"
#include "cli/logger/logger.h"
#include "handlers/args.h"
#include "handlers/multipager.h"
#include "handlers/values.h"

namespace cav::commands::entities {

using base::Error;
using base::Errorf;
using base::http::CapReplyText;
using base::Result;
using cli::logger::Log;
namespace connector = cartavokit::connector;
namespace entity = cartavokit::entity;
namespace types = cartavokit::entity::types;
namespace fields = cli::fields;

namespace {

constexpr const char* kEncoderGroup = R"d(group:"Encoder Options")d";
const std::vector<std::string> kSessionColumns = {"Name", "Id", "ExecutionStatus"};

bool OneOf(const std::string& status, std::initializer_list<const char*> set) {
  return std::any_of(set.begin(), set.end(), [&](const char* s) { return status == s; });
}

fields::Value SessionValue(const types::AppSession& session) {
  return handlers::EntityValue(handlers::APIEntity(std::make_shared<types::AppSession>(session)));
}

fields::Value SessionList(const std::vector<types::AppSession>& sessions) {
  std::vector<fields::Value> rows;
  rows.reserve(sessions.size());
  for (const auto& s : sessions) rows.push_back(SessionValue(s));
  return fields::Value::List(std::move(rows));
}

// Whether a platform failure is the service's "not found".
bool IsNotFound(const Error& err) {
  const auto* request = err.As<connector::RequestError>();
  return request != nullptr && request->StatusCode() == 404;
}

}  // namespace

bool MayBeAborted(const std::string& status) { return OneOf(status, {"Pending", "Running", "PendingExecution"}); }
bool StillRunning(const std::string& status) {
  return OneOf(status, {"Pending", "Running", "Initializing", "PendingExecution"});
}
bool FinishedWell(const std::string& status) { return status == "Complete"; }

// ---- kill ----

Error KillAppsessionCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);
  for (const std::string& id : Positional.Ids) {
    CAV_ASSIGN_OR_RETURN(types::AppSession session, v2.AppSession(id));
    const std::string status = session.record().ExecutionStatus;
    if (!MayBeAborted(status)) {
      return Errorf("Invalid Execution Status: AppSession {} cannot be aborted because it is in {} state",
                    entity::Quote(id), CapReplyText(entity::Quote(status)));
    }
    Log().Printf("Aborting AppSession {}...\n", entity::Quote(id));
    CAV_RETURN_IF_ERROR(session.Stop());
  }
  Log().Printf("...successfully aborted {} appsession(s)\n", Positional.Ids.size());
  return {};
}

const flags::FieldTable& KillAppsessionCommand::Arguments::FlagFields() {
  static const auto table = flags::Table<Arguments>(flags::Field(
      "Ids", &Arguments::Ids,
      R"d(positional-arg-name:"ID" required:"1" description:"IDs of the appsession to kill (multiple positional arguments)")d"));
  return table;
}

const flags::FieldTable& KillAppsessionCommand::FlagFields() {
  using Self = KillAppsessionCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"));
  return table;
}

// ---- await ----

namespace {

// One result of an app-session poller.
struct SessionPollResult {
  std::string ID;                            // as typed
  std::optional<types::AppSession> Session;  // absent when the read failed
  base::Error Error;
  bool Running = false;
  bool Success = false;
};

// One result of a dataset poller.
struct DatasetPollResult {
  types::AppSession Session;
  connector::PaginatorPtr Datasets;  // set only on success
  base::Error Error;
  bool Success = false;
};

SessionPollResult CheckSession(const cartavokit::V2& v2, const std::string& id) {
  SessionPollResult st;
  st.ID = id;
  auto session = v2.AppSession(id);
  if (!session.ok()) {
    st.Error = session.error();
    return st;
  }
  const std::string status = session->record().ExecutionStatus;
  Log().Infof("Status of appsession {}: {}", id, CapReplyText(status));
  st.Running = StillRunning(status);
  st.Success = FinishedWell(status);
  st.Session = std::move(*session);
  return st;
}

// The number of items a property listing expects: a 404 on the property
// counts as 0, any other failure is recorded in *recorded and counts as 0.
std::int64_t ExpectedItems(const Result<connector::PaginatorPtr>& items, Error* recorded) {
  if (!items.ok()) {
    if (!IsNotFound(items.error())) *recorded = items.error();
    return 0;
  }
  auto total = (*items)->Total();
  if (!total.ok()) {
    *recorded = total.error();
    return 0;
  }
  return *total;
}

DatasetPollResult CheckDatasets(const cartavokit::V2& v2, const types::AppSession& session) {
  DatasetPollResult st;
  st.Session = session;
  auto legacy = v2.V1::AppSession(session.ID());
  if (!legacy.ok()) {
    st.Error = legacy.error();
    return st;
  }
  std::int64_t expected = ExpectedItems(legacy->OutputAppResults(), &st.Error);
  expected += ExpectedItems(legacy->OutputSamples(), &st.Error);
  auto datasets = session.OutputDataSets();
  if (!datasets.ok()) {
    // Not there yet: the service answers 404 until the datasets exist.
    if (!IsNotFound(datasets.error())) st.Error = datasets.error();
    return st;
  }
  std::int64_t total = 0;
  if (auto t = (*datasets)->Total(); t.ok()) {
    total = *t;
  } else {
    st.Error = t.error();
  }
  if (total < expected) return st;
  st.Datasets = *datasets;
  st.Success = true;
  return st;
}

// The poller threads of one await and the queues they report to. They send
// through a connector of their own whose requests carry the pollers'
// cancellation. The destructor cancels whatever still runs (waits and
// requests in flight) and joins every thread.
class Pollers {
 public:
  Pollers(cartavokit::Instance instance, std::chrono::nanoseconds interval, base::Env& env, std::size_t n)
      : interval_(interval), env_(env), statuses_(n), datasets_(n), unfinished_(n) {
    auto inner = instance.Client ? instance.Client : cartavokit::DefaultClient();
    // Every request carries the pollers' cancellation, so that an early end of
    // the command also ends their requests and retry waits.
    instance.Client = std::make_shared<base::http::BoundedClient>(
        std::move(inner), [cancel = cancel_] { return base::http::Bound{cancel.get(), std::nullopt}; });
    v2_ = cartavokit::NewV2(instance);
    // A session poller and a dataset poller per ID: a thread once started
    // is kept without a move that could fail.
    threads_.reserve(2 * n);
  }
  ~Pollers() {
    cancel_->Trigger();
    for (auto& t : threads_) t.join();
  }
  Pollers(const Pollers&) = delete;
  Pollers& operator=(const Pollers&) = delete;

  // One poller per ID: it checks at once and then once per interval until
  // the session no longer runs, and puts its last status on the status
  // queue; the last poller to finish closes the queue. A poller that cannot
  // start is the command's failure; those started before are ended by the
  // destructor.
  Error StartSessionPollers(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      CAV_RETURN_IF_ERROR(Start("an appsession's poller", [this, id] {
        SessionPollResult st;
        while (!cancel_->triggered()) {
          st = CheckSession(*v2_, id);
          if (!st.Running || !env_.Sleep(interval_, cancel_.get())) break;
        }
        if (!cancel_->triggered()) statuses_.Push(std::move(st), cancel_.get());
        if (unfinished_.fetch_sub(1) == 1) statuses_.Close();
      }));
    }
    return Error();
  }

  // A dataset poller for a completed session: it checks at once and then
  // once per interval until a check succeeds or fails, and puts that status
  // on the dataset queue.
  Error StartDatasetPoller(const types::AppSession& session) {
    return Start("an appsession's dataset poller", [this, session] {
      DatasetPollResult st;
      while (!cancel_->triggered()) {
        st = CheckDatasets(*v2_, session);
        if (st.Success || st.Error || !env_.Sleep(interval_, cancel_.get())) break;
      }
      if (!cancel_->triggered()) datasets_.Push(std::move(st), cancel_.get());
    });
  }

  base::Queue<SessionPollResult>& statuses() { return statuses_; }
  base::Queue<DatasetPollResult>& datasets() { return datasets_; }

 private:
  // Starts a poller, within the room reserved for it.
  Error Start(std::string_view what, std::function<void()> poll) {
    CAV_ASSIGN_OR_RETURN(base::Thread t, base::Thread::Start(what, std::move(poll)));
    threads_.push_back(std::move(t));
    return Error();
  }

  const std::chrono::nanoseconds interval_;
  base::Env& env_;
  // Shared with the pollers' sender, which the dataset listings keep.
  std::shared_ptr<base::Cancel> cancel_ = std::make_shared<base::Cancel>();
  std::optional<cartavokit::V2> v2_;
  base::Queue<SessionPollResult> statuses_;
  base::Queue<DatasetPollResult> datasets_;
  std::atomic<std::size_t> unfinished_;
  std::vector<base::Thread> threads_;  // touched only by the command's thread
};

// The polling interval as a duration, held within what the clock can add.
std::chrono::nanoseconds IntervalOf(std::int64_t seconds) {
  constexpr std::int64_t kLongest = 1'000'000'000;  // about 31 years
  return std::chrono::seconds(std::min(seconds, kLongest));
}

}  // namespace

Error AwaitAppsessionCommand::Execute(const std::vector<std::string>&) {
  if (Interval < 1) return Errorf("invalid interval {}: the polling interval must be at least 1 second", Interval);
  CAV_RETURN_IF_ERROR(Encoder.Check());
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);

  Pollers pollers(instance, IntervalOf(Interval), Env != nullptr ? *Env : base::Env::Default(),
                  Positional.Ids.size());
  CAV_RETURN_IF_ERROR(pollers.StartSessionPollers(Positional.Ids));

  std::vector<types::AppSession> kept;
  auto appResults = std::make_shared<handlers::MultiPager>();
  std::size_t datasetPollers = 0;
  while (std::optional<SessionPollResult> st = pollers.statuses().Pop()) {
    if (st->Error) return st->Error.Wrap(fmt::format("failed polling appsession {}", st->ID));
    if (!st->Success) {
      return Errorf("appsession {} status is {}", st->ID, CapReplyText(st->Session->record().ExecutionStatus));
    }
    const types::AppSession& session = *st->Session;
    Log().Infof("appsession {} complete!", CapReplyText(session.ID()));
    if (IgnoreDatasets) {
      kept.push_back(session);
    } else if (AppResults) {
      const std::string failure = fmt::format("failed getting appresults for appsession {}", st->ID);
      auto legacy = v2.V1::AppSession(session.ID());
      if (!legacy.ok()) return legacy.error().Wrap(failure);
      auto items = legacy->OutputAppResults();
      if (!items.ok()) {
        // A session without output app results answers 404: none to list.
        if (IsNotFound(items.error())) continue;
        return items.error().Wrap(failure);
      }
      appResults->Pages.push_back(*items);
    } else {
      CAV_RETURN_IF_ERROR(pollers.StartDatasetPoller(session));
      ++datasetPollers;
    }
  }

  if (IgnoreDatasets) return Encoder.EncodeHorizontal(SessionList(kept), kSessionColumns);
  if (AppResults) {
    return Encoder.EncodeHorizontal(fields::Value::Paginator(appResults), {"Id", "Name", "AppSession.Name"});
  }
  auto datasets = std::make_shared<handlers::MultiPager>();
  for (std::size_t i = 0; i < datasetPollers; ++i) {
    std::optional<DatasetPollResult> st = pollers.datasets().Pop();
    if (!st) break;
    if (st->Error) {
      return st->Error.Wrap(
          fmt::format("failed polling dataset creation for appsession {}", CapReplyText(st->Session.ID())));
    }
    datasets->Pages.push_back(st->Datasets);
  }
  pollers.datasets().Close();
  // The listings are read while the pollers' sender is still uncancelled.
  return Encoder.EncodeHorizontal(fields::Value::Paginator(datasets), {"Name", "Id", "Project.Name", "DataSetType.Id"});
}

const flags::FieldTable& AwaitAppsessionCommand::Arguments::FlagFields() {
  static const auto table = flags::Table<Arguments>(flags::Field(
      "Ids", &Arguments::Ids,
      R"d(positional-arg-name:"ID" required:"1" description:"IDs of the appsession to wait for")d"));
  return table;
}

const flags::FieldTable& AwaitAppsessionCommand::FlagFields() {
  using Self = AwaitAppsessionCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("Interval", &Self::Interval,
                   R"d(short:"s" long:"interval" default:"60" description:"Polling interval in seconds for running appsessions (seconds)")d"),
      flags::Field("IgnoreDatasets", &Self::IgnoreDatasets,
                   R"d(long:"ignore-datasets" description:"Don't wait for dataset creation and return completed appsessions")d"),
      flags::Field("AppResults", &Self::AppResults,
                   R"d(long:"appresults" description:"Return AppResults instead of datasets on appsession completion (implies --ignore-datasets)")d"),
      flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"));
  return table;
}

// ---- children ----

Error AppSessionChildrenCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);
  std::vector<types::AppSession> found;
  for (const std::string& id : Positional.Ids) {
    CAV_ASSIGN_OR_RETURN(types::AppSession session, v2.AppSession(id));
    auto children = session.Children();
    if (!children.ok()) return children.error().Wrap("failed resolving appsession children");
    if (DirectOnly) {
      found.insert(found.end(), children->begin(), children->end());
      continue;
    }
    // One level further: a child with children of its own gives way to them.
    for (const types::AppSession& child : *children) {
      auto inspected = v2.AppSession(child.ID());
      if (!inspected.ok()) return inspected.error().Wrap("failed inspecting child appsession");
      auto grandchildren = inspected->Children();
      if (!grandchildren.ok()) return grandchildren.error().Wrap("failed getting appsession children");
      if (grandchildren->empty()) {
        found.push_back(*inspected);
      } else {
        found.insert(found.end(), grandchildren->begin(), grandchildren->end());
      }
    }
  }
  if (found.empty()) return Error::New("no child appsessions found");
  return Encoder.EncodeHorizontal(SessionList(found), kSessionColumns);
}

const flags::FieldTable& AppSessionChildrenCommand::Arguments::FlagFields() {
  static const auto table = flags::Table<Arguments>(flags::Field(
      "Ids", &Arguments::Ids,
      R"d(positional-arg-name:"ID" required:"1" description:"Appsession IDs (multiple positional arguments)")d"));
  return table;
}

const flags::FieldTable& AppSessionChildrenCommand::FlagFields() {
  using Self = AppSessionChildrenCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"),
      flags::Field("DirectOnly", &Self::DirectOnly, R"d(long:"direct-only" description:"Return only direct descendants")d"));
  return table;
}

// ---- logs ----

namespace {

// Reads the container to its end into files.
Error CollectFiles(cartavokit::io::GetterContainer& container, std::vector<cartavokit::io::GetterPtr>& files) {
  while (true) {
    auto file = container.NextFile();
    if (!file.ok()) {
      if (connector::IsEndOfData(file.error())) return {};
      return file.error();
    }
    files.push_back(std::move(*file));
  }
}

}  // namespace

Error AppSessionLogsCommand::Execute(const std::vector<std::string>&) {
  CAV_RETURN_IF_ERROR(Encoder.Check());
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);
  std::vector<cartavokit::io::GetterPtr> files;
  for (const std::string& id : Positional.Ids) {
    CAV_ASSIGN_OR_RETURN(types::AppSession session, v2.AppSession(id));
    // A session whose multi-node property cannot be read runs on one node.
    auto multiNode = session.IsMultiNode();
    const bool isMultiNode = multiNode.ok() && *multiNode;
    Log().Debugf("checking whether appsession {} is multi-node: {}", id, isMultiNode);
    if (!isMultiNode) {
      CAV_RETURN_IF_ERROR(CollectFiles(*session.LogFiles(false, Ext.Extensions), files));
      continue;
    }
    // The logs of a multi-node session live with its nodes.
    auto children = session.Children();
    if (!children.ok()) return children.error().Wrap("failed resolving appsession children");
    for (const types::AppSession& listed : *children) {
      CAV_ASSIGN_OR_RETURN(types::AppSession child, v2.AppSession(listed.ID()));
      if (child.ID() == id) continue;
      Log().Debugf("getting log files for child appsession {}", CapReplyText(child.ID()));
      CAV_RETURN_IF_ERROR(CollectFiles(*child.LogFiles(false, Ext.Extensions), files));
    }
  }
  if (files.empty()) return Error::New("no appsession logs found");
  std::vector<fields::Value> rows;
  for (const auto& file : files) {
    if (IncludeExclude.Active()) {
      CAV_ASSIGN_OR_RETURN(bool included, handlers::ApplyFilters(file->FilePath()));
      if (!included) continue;
    }
    rows.push_back(handlers::transfer::FileValue(file));
  }
  return Encoder.EncodeHorizontal(fields::Value::List(std::move(rows)), {"Id", "Path", "Size"});
}

const flags::FieldTable& AppSessionLogsCommand::Arguments::FlagFields() {
  static const auto table = flags::Table<Arguments>(flags::Field(
      "Ids", &Arguments::Ids,
      R"d(positional-arg-name:"ID" required:"1" description:"IDs of the appsession(s) from which to list log files (multiple positional arguments)")d"));
  return table;
}

const flags::FieldTable& AppSessionLogsCommand::FlagFields() {
  using Self = AppSessionLogsCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("Ext", &Self::Ext, R"d(group:"Filesystem Options")d"),
      flags::Field("IncludeExclude", &Self::IncludeExclude, R"d(group:"File Filtering")d"),
      flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"));
  return table;
}

}  // namespace cav::commands::entities
