// Downloads one dataset of an emulator with progress bars when standard
// output is a terminal, as the download command decides, for tests that
// watch the screen in a terminal multiplexer.
//
//   bars_driver EMULATOR_URL TOKEN DATASET_ID OUTPUT
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/types/dataset.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "handlers/transfer/download.h"
#include "handlers/transfer/pool_bars.h"

using namespace cav;

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  auto host = cartavokit::connector::Url::Parse(argv[1]);
  if (!host.ok()) return 2;
  (void)cli::logger::Log().Start(cli::streams::ProcessStdout(), cli::streams::ProcessStderr(), nullptr, 2);
  auto conn = cartavokit::connector::NewConnectorWithClient(*host, argv[2], "CartavoCLI/test", base::http::NewCurlClient());
  auto made = cartavokit::entity::Make<cartavokit::entity::types::DataSet>(conn, nlohmann::json{{"Id", argv[3]}, {"Name", "Bars"}});
  auto ds = std::make_shared<cartavokit::entity::types::DataSet>(made.value);
  handlers::transfer::FileOutputHandler out;
  out.Output = std::string(argv[4]);
  bool bars = cav::cli::streams::StdoutIsTerminal();
  base::Error err = out.WriteFiles(*ds->Getter({}), ds, bars, false, handlers::transfer::ConcurrencyOptions{}, {}, true,
                                   handlers::IncludeExcludeHandler{});
  std::printf("%s\n", err ? err.message().c_str() : "download finished");
  std::fflush(stdout);
  return err ? 1 : 0;
}
