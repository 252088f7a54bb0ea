// Option records shaped like the program's global option record (logging,
// output and connection groups), for parser tests.
#pragma once

#include <string>
#include <vector>

#include "flags/parser.h"

namespace cav::flags::testing {

// The member initialisers leave both strings empty; the "-" comes from the default tags, so a
// record no parser has touched does not hold it. The table is a function-local static, built on
// the first call and shared by all records of the type, which works because it stores member
// pointers and not addresses inside one record.
struct OutputHandler {
  std::string Output;
  std::string Error;
  static const FieldTable& FlagFields() {
    static const auto t = Table<OutputHandler>(
        Field("Output", &OutputHandler::Output,
              R"~(long:"stdout" default:"-" description:"Standard Output destination, \"path/to/file\" or \"-\" for system's <STDOUT>")~"),
        Field("Error", &OutputHandler::Error,
              R"~(long:"stderr" default:"-" description:"Standard Error destination, \"path/to/file\" or \"-\" for system's <STDERR>")~"));
    return t;
  }
};

// Console is a record of its own tagged as a group, so its fields get a separate "Output Options"
// heading in the help, after the logging options.
struct LogHandler {
  OutputHandler Console;
  std::vector<bool> Verbose;
  bool Quiet = false;
  std::string LogFile;
  static const FieldTable& FlagFields() {
    static const auto t = Table<LogHandler>(
        Field("Console", &LogHandler::Console, R"~(group:"Output Options")~"),
        Field("Verbose", &LogHandler::Verbose, R"~(short:"v" long:"verbose" description:"Increase verbosity (additive)")~"),
        Field("Quiet", &LogHandler::Quiet, R"~(short:"q" long:"quiet" description:"Only print errors (overrides verbosity)")~"),
        Field("LogFile", &LogHandler::LogFile,
              R"~(long:"log" description:"Path to standard logging destination (if given, captures both STDOUT and STDERR with timestamps)")~"));
    return t;
  }
};

struct TopLevelOptions {
  LogHandler Logging;
  bool Version = false;
  bool LegalNotices = false;
  static const FieldTable& FlagFields() {
    static const auto t = Table<TopLevelOptions>(
        Field("Logging", &TopLevelOptions::Logging, R"~(group:"Logging Options")~"),
        Field("Version", &TopLevelOptions::Version, R"~(short:"V" long:"version" optional:"yes" description:"Display version")~"),
        Field("LegalNotices", &TopLevelOptions::LegalNotices,
              R"~(long:"legal-notices" optional:"yes" description:"Display legal notices")~"));
    return t;
  }
};

// The env tags also reach the help text, where the option style picks the spelling:
// [$CARTAVO_API_SERVER] with dashes, [%CARTAVO_API_SERVER%] with slashes.
struct CartavoInstanceHandler {
  std::string Config;
  std::string Host;
  std::string AccessToken;
  bool Retry = false;
  static const FieldTable& FlagFields() {
    static const auto t = Table<CartavoInstanceHandler>(
        Field("Config", &CartavoInstanceHandler::Config, R"~(short:"c" long:"config" description:"Use this CartavoCLI configuration")~"),
        Field("Host", &CartavoInstanceHandler::Host, R"~(long:"api-server" env:"CARTAVO_API_SERVER" description:"Cartavo API hostname")~"),
        Field("AccessToken", &CartavoInstanceHandler::AccessToken,
              R"~(long:"access-token" env:"CARTAVO_ACCESS_TOKEN" description:"Manual Cartavo API access token")~"),
        Field("Retry", &CartavoInstanceHandler::Retry,
              R"~(long:"retry" description:"Retry failed calls 5 times (with backoff). This option is deprecated as retry is now always enabled.")~"));
    return t;
  }
};

// Embed brings in the base's fields without a group tag, so Version and LegalNotices appear under
// "Application Options", while Cartavo gets a heading of its own.
struct MetaOptions : TopLevelOptions {
  CartavoInstanceHandler Cartavo;
  static const FieldTable& FlagFields() {
    static const auto t = Table<MetaOptions>(
        Embed<TopLevelOptions>("TopLevelOptions"),
        Field("Cartavo", &MetaOptions::Cartavo, R"~(group:"Cartavo Connection Options")~"));
    return t;
  }
};

// Adds no option; it puts a second level of Embed between the parser and the real fields.
struct Args : MetaOptions {
  static const FieldTable& FlagFields() {
    static const auto t = Table<Args>(Embed<MetaOptions>("MetaOptions"));
    return t;
  }
};

// A command record that records its runs.
struct RunRecorder : Commander {
  int runs = 0;
  std::vector<std::string> got;
  // Overwrites got, so after several runs it holds the last arguments while runs keeps counting.
  // The empty error it returns means success.
  base::Error Execute(const std::vector<std::string>& args) override {
    ++runs;
    got = args;
    return {};
  }
};

// The empty check must come first, because back() on an empty string is undefined. "entity" drops
// its last letter and becomes "entities", "action" becomes "actions", and a word already ending in
// s is returned as it is.
inline std::string Pluralize(const std::string& word) {
  if (word.empty()) return word;
  char last = word.back();
  if (last == 's' || last == 'S') return word;
  if (last == 'y') return word.substr(0, word.size() - 1) + "ies";
  return word + "s";
}

}  // namespace cav::flags::testing
