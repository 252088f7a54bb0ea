// A cav binary with a small fixed command set, so the exit statuses and
// streams of runs with commands can be checked before the command layer exists.
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/logger/logger.h"
#include "cli/main.h"
#include "flags/record.h"

namespace {

using cav::base::Error;

// Writes a result line, a progress line and an information message; fails
// with "boom" when --fail is given.
struct RunCommand : cav::flags::Commander {
  bool Fail = false;
  std::string Name;
  Error Execute(const std::vector<std::string>& args) override {
    auto& log = cav::cli::logger::Log();
    (void)log.Out->Write("result " + Name + "\n");
    log.Println("progress line");
    log.Info("info message");
    log.Warn("warning message");
    log.Debug("debug message");
    if (Fail) return Error::New("boom");
    if (!args.empty()) (void)log.Out->Write("args " + args[0] + "\n");
    return {};
  }
  static const cav::flags::FieldTable& FlagFields() {
    static const auto t = cav::flags::Table<RunCommand>(
        cav::flags::Field("Fail", &RunCommand::Fail, R"d(long:"fail" description:"Fail the run")d"),
        cav::flags::Field("Name", &RunCommand::Name, R"d(short:"n" long:"name" description:"A name")d"));
    return t;
  }
};

// Prints what the connection options hold, to tell whether they were parsed.
struct ShowConnection : cav::flags::Commander {
  std::string Name;
  Error Execute(const std::vector<std::string>&) override {
    const auto& c = cav::cli::GlobalArgs().Cartavo;
    (void)cav::cli::logger::Log().Out->Write("host=" + c.Host + " token=" + c.AccessToken + "\n");
    return {};
  }
  static const cav::flags::FieldTable& FlagFields() {
    static const auto t = cav::flags::Table<ShowConnection>(
        cav::flags::Field("Name", &ShowConnection::Name, R"d(long:"name" description:"A name")d"));
    return t;
  }
};

void RegisterFixtureCommands() {
  using cav::cli::Command;
  static RunCommand run;
  static ShowConnection show, auth;
  auto r = std::make_shared<Command>();
  r->Name = "run";
  r->Short = "Run the fixture";
  r->Type = "action";
  r->As = cav::flags::Record(&run);
  r->Extra = "extra text for run";
  cav::cli::Register(r);

  auto project = std::make_shared<Command>();
  project->Name = "project";
  project->Alias = {"projects"};
  project->Short = "Projects";
  project->Type = "entity";
  auto get = std::make_shared<Command>();
  get->Name = "get";
  get->Short = "Show the connection";
  get->As = cav::flags::Record(&show);
  project->Add(get);
  cav::cli::Register(project);

  auto a = std::make_shared<Command>();
  a->Name = "authenticate";
  a->Alias = {"auth"};
  a->Short = "Log in";
  a->Type = "action";
  a->As = cav::flags::Record(&auth);
  cav::cli::Register(a);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterFixtureCommands();
  return cav::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
