// Downloads of an entity's files: into a folder by a pool of file workers
// (WriteFiles), or one after the other into one gzip-compressed tar archive
// (WriteArchive), each followed by the entity's JSON record.
//
// Local paths stay inside the output: a server path or entity name that is
// empty, absolute, rooted, holds a ".." element or a control character
// fails its file, and so does a listed size that is negative or missing.
// Two listed files with one local path fail the second. Every file is
// written under a temporary name of its own beside its final one (created
// exclusively, with a random part, so that no listed name and no other
// writer ever meets it) and renamed only once it is complete and checked
// (size, and MD5 where the store's own reply gives the object's MD5 as its
// ETag), so an error or an interrupt never leaves a partial file under a
// final name. Messages name the files as the user knows them, never by
// their temporary names; a failing listed file's message begins with
// "failed getting file '<its path>': ".
//
// Threads: WriteFiles runs a producer, the file workers and a signal watch
// besides the caller's monitor; all are joined before it returns. The
// counters the producer writes are read after the monitor has counted every
// file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/io/transfer.h"
#include "cli/fields/fields.h"
#include "flags/value.h"
#include "handlers/patterns.h"
#include "handlers/transfer/transfer_options.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::handlers::transfer {

class ProgressBar;

using EntityRef = std::shared_ptr<const cartavokit::connector::Entity>;

// --extension: the extension filter handed to a file listing.
struct ExtensionsHandler {
  std::vector<std::string> Extensions;
  static const flags::FieldTable& FlagFields();
};

// "Advanced Options" of downloads.
struct AdvancedDownloadOptions {
  std::int64_t PartSizeMB = 0;  // --part-size-mb
  static const flags::FieldTable& FlagFields();
};

// A local file to write.
struct FileObject {
  std::int64_t Size = 0;
  std::string Path;  // local path
  std::string Name;  // shown on its progress bar
};

// "Filesystem Options".
struct FileOutputHandler {
  ExtensionsHandler Ext;
  bool Overwrite = false;    // --overwrite
  flags::Filename Output{"."};  // -o, --output, completed from file names

  base::Error WriteFiles(const cartavokit::io::GetterContainerPtr& container, const EntityRef& top, bool bars,
                         bool summary, const ConcurrencyOptions& concurrency, const AdvancedDownloadOptions& advanced,
                         bool noMetadata, const IncludeExcludeHandler& filters) const;
  base::Error WriteArchive(const cartavokit::io::GetterContainerPtr& container, const EntityRef& top, bool bars,
                           const IncludeExcludeHandler& filters) const;

  static const flags::FieldTable& FlagFields();
};

// The local path of a file: output joined with its path, under a folder
// "<name>_<id>" of its entity when that is not the top entity, cleaned
// lexically (a trailing separator too), without ":" in what comes from the
// platform and in relative results; an error when it would leave the output
// or the path is empty.
base::Result<std::string> LocalFilePath(const std::string& output, const std::string& filePath,
                                          const EntityRef& fileEntity, const EntityRef& top);
// The entity's Model as indented JSON and its file name "<name>_<id>.json"
// (runs of characters other than letters, digits, "_" and "-" removed).
base::Result<std::pair<std::string, std::string>> EntityJSONFile(const EntityRef& entity);
// A regular file of exactly size bytes is at path.
bool FileWithSizeExists(const std::string& path, std::int64_t size);
// The archive entry name of a local path: "/"-separated, relative, without
// "." elements.
std::string ArchiveEntryName(const std::string& localPath);

// Writes one local file from file (read with options) under a temporary
// name, checks it (its size, and the MD5 that its store gives) and renames
// it; the read has ended before the file is closed, so that nothing of it
// writes into a descriptor that is gone. bar is the caller's progress bar
// (none when null): it moves as the bytes arrive and ends done, failed, or
// cancelled when the options' cancel fired.
base::Error WriteLocalFile(const FileObject& f, const cartavokit::io::Getter& file,
                           const std::shared_ptr<ProgressBar>& bar, const cartavokit::io::ReadOptions& options = {});

// A listed file as its record (fields "Id", "Path", "Size", ...); a getter
// of another kind as whatever the encoders make of it.
cli::fields::Value FileValue(const cartavokit::io::GetterPtr& file);

}  // namespace cav::handlers::transfer
