/*
 * Looks a file up by its ID through the V1 view, asks it for its download address and prints that
 * address as one line.
 */
#include "commands/entities/file.h"

#include "cartavokit/instance.h"
#include "cartavokit/io/download.h"
#include "cartavokit/views.h"
#include "cli/streams/streams.h"
#include "handlers/args.h"

namespace cav::commands::entities {

using base::Error;

Error LinkFileCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V1 v1 = cartavokit::NewV1(instance);
  CAV_ASSIGN_OR_RETURN(cartavokit::io::GetFilePtr file, v1.File(Id, true));
  CAV_ASSIGN_OR_RETURN(std::string address, file->URL());
  // The address goes straight to the stream and not through the logger, which keeps it out of the
  // log file. The newline is part of the same write.
  auto written = cli::streams::ProcessStdout()->Write(address + "\n");
  // A failed write, such as to a closed pipe, becomes the command's error, so a caller is not told
  // of success without having the address.
  return written.ok() ? Error() : written.error();
}

const flags::FieldTable& LinkFileCommand::FlagFields() {
  using Self = LinkFileCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Id", &Self::Id, R"d(short:"i" long:"id" required:"true" description:"file ID")d"));
  return table;
}

}  // namespace cav::commands::entities
