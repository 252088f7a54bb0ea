// Downloads the files of one dataset of a platform emulator with the
// download pool, as `cav download` does, and prints the elapsed time.
//
//   bench_transfer EMULATOR_URL TOKEN DATASET_ID OUTPUT [LEVEL] [PART_MIB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/types/dataset.h"
#include "handlers/transfer/download.h"

using namespace cav;

// Times one download of a dataset's files, with the server, token, dataset id and destination
// taken from the command line. The dataset object is made locally from the id and a placeholder
// name; its Getter then yields the container that WriteFiles downloads. Bad arguments or an
// unparsable URL exit with 2, a failed download with 1.
int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s EMULATOR_URL TOKEN DATASET_ID OUTPUT [LEVEL] [PART_MIB]\n", argv[0]);
    return 2;
  }
  auto host = cartavokit::connector::Url::Parse(argv[1]);
  if (!host.ok()) return 2;
  auto conn = cartavokit::connector::NewConnectorWithClient(*host, argv[2], "CartavoCLI/bench",
                                                           base::http::NewCurlClient());
  auto made = cartavokit::entity::Make<cartavokit::entity::types::DataSet>(
      conn, nlohmann::json{{"Id", argv[3]}, {"Name", "bench"}});
  auto ds = std::make_shared<cartavokit::entity::types::DataSet>(made.value);
  handlers::transfer::FileOutputHandler out;
  out.Output = std::string(argv[4]);
  out.Overwrite = true;
  handlers::transfer::ConcurrencyOptions conc;
  // Without this argument the options keep their own default level; the part size below works the
  // same way.
  if (argc > 5) conc.Level = argv[5];
  handlers::transfer::AdvancedDownloadOptions adv;
  if (argc > 6) adv.PartSizeMB = std::atoll(argv[6]);
  // Started before Getter, so the time includes obtaining the container as well as the transfer.
  auto started = std::chrono::steady_clock::now();
  auto container = ds->Getter({});
  base::Error err = out.WriteFiles(*container, ds, false, false, conc, adv, true, handlers::IncludeExcludeHandler{});
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (err) {
    std::fprintf(stderr, "download failed: %s\n", err.message().c_str());
    return 1;
  }
  std::printf("seconds=%.3f\n", secs);
  return 0;
}
