/*
 * Groups FASTQ files into bundles of one R1 and at most one R2, and checks every record of a
 * sample's bundles, with one thread per bundle. Sample::Add places the files, CheckFiles judges
 * the grouping once the last file is in, and Sample::Validate runs FastqBundle::Validate for each
 * bundle, which scans one parser alone or two in lockstep. Counts flow back up and are merged
 * under a lock. Failures gain context on the way: a ParserError goes into a ValidateError naming
 * the read, and that into a FastqBundleValidationError naming the sample. The first failure
 * cancels the bundles still running.
 */
#include "handlers/vfastq/sample.h"

#include <fmt/format.h>

#include "base/thread.h"
#include "base/thread_annotations.h"

namespace cav::handlers::vfastq {

namespace {

// The read number and filter flag of id, r and r - 2 characters before its
// end; false when id is too short to hold them.
bool ReadNumAt(std::string_view id, int r, char& readNum, char& filter) {
  // With r of at least 3 the filter's index, size - r + 2, stays below size, and r <= size keeps
  // the first index from wrapping. For "@M1:7 1:N:0:ACGT" (16 characters, r = 10) the read number
  // is at 6 and the filter flag at 8. The -1 of GetReverseIndexForReadNum is refused here too.
  if (r < 3 || static_cast<size_t>(r) > id.size()) return false;
  readNum = id[id.size() - static_cast<size_t>(r)];
  filter = id[id.size() - static_cast<size_t>(r - 2)];
  return true;
}

base::Error RecordError(const std::string& read, std::int64_t index, int line, const char* reason) {
  return ValidateError::Make(read, ParserError::Make(index, line, reason));
}

}  // namespace

// Callers recognise a cancellation by comparing with this value, so it has to travel up unwrapped;
// inside another error it would count as a validation failure.
const base::Error& Cancelled() {
  static const base::Error kCancelled = base::Error::New("validation cancelled");
  return kCancelled;
}

// The parser is built with its default of zipped input, so a plain-text file already fails here,
// in Open, before any record is scanned.
base::Result<std::unique_ptr<FastQParser>> FastQFile::Parser(bool airn) const {
  auto parser = std::make_unique<FastQParser>(airn);
  CAV_RETURN_IF_ERROR(parser->Open(Reader));
  return parser;
}

// Symmetric: either file may be the R1. Two files with the same read number do not match, even
// when all else is equal.
bool FastQFile::Match(const FastQFile& other) const {
  if (SampleName != other.SampleName || Lane != other.Lane || FileOrigin != other.FileOrigin ||
      FileNumber != other.FileNumber) {
    return false;
  }
  return (Read == "1" && other.Read == "2") || (Read == "2" && other.Read == "1");
}

// Counts add up while lengths keep the longest: 200 reads of 150 merged with 100 reads of 151 give
// 300 and 151. The result does not depend on order, so the bundles may merge in whatever order
// they end.
void SampleMetadata::Merge(const SampleMetadata& other) {
  NumReads += other.NumReads;
  NumClusters += other.NumClusters;
  Read1Length = std::max(Read1Length, other.Read1Length);
  Read2Length = std::max(Read2Length, other.Read2Length);
}

base::Error ValidateError::Make(std::string read, base::Error source) {
  auto detail = std::make_shared<ValidateError>();
  detail->Read = std::move(read);
  detail->Source = source;
  // read has been moved from by now, so the text is built from the detail's copy.
  std::string text = fmt::format("Read({}): {}", detail->Read, source.message());
  return base::Error::WithDetail(std::move(text), std::move(detail));
}

base::Error FastqBundleValidationError::Make(std::string sample, base::Error source) {
  auto detail = std::make_shared<FastqBundleValidationError>();
  detail->Sample = std::move(sample);
  // Source is kept beside the text so that Sample::Validate can look for a ValidateError inside.
  detail->Source = source;
  std::string text = fmt::format("Sample({}): {}", detail->Sample, source.message());
  return base::Error::WithDetail(std::move(text), std::move(detail));
}

// Checks only that the slot is free, not that the two files belong together; Sample::Add asks
// Match first. A refused file leaves the bundle as it was.
base::Error FastqBundle::Add(FastQFilePtr file) {
  if (file->Read == "1") {
    if (read1_) return base::Error::New("Trying to add R1 fastq to bundle that already has one");
    read1_ = std::move(file);
  } else if (file->Read == "2") {
    if (read2_) return base::Error::New("Trying to add R2 fastq to bundle that already has one");
    read2_ = std::move(file);
  } else {
    return base::Errorf("Invalid read number: {}", file->Read);
  }
  return base::Error();
}

bool FastqBundle::Match(const FastQFile& file) const {
  // Only a half-filled bundle can match: a full one has no room and an empty one has nothing to
  // compare with.
  if ((read1_ && read2_) || (!read1_ && !read2_)) return false;
  const FastQFile& held = read1_ ? *read1_ : *read2_;
  return held.Match(file);
}

base::Result<SampleMetadata> FastqBundle::Validate(const base::Cancel& ctx, bool airn) {
  if (!read1_) return FastqBundleValidationError::Make(parentSample_, base::Error::New("Missing FastQ for R1"));
  // A file that cannot be read as FASTQ at all (not gzip) is named, as a
  // failing record is.
  auto opened1 = read1_->Parser(airn);
  if (!opened1.ok()) return opened1.error().Wrap(read1_->FileName);
  std::unique_ptr<FastQParser> r1 = std::move(opened1).value();
  std::unique_ptr<FastQParser> r2;
  if (read2_) {
    auto opened2 = read2_->Parser(airn);
    if (!opened2.ok()) return opened2.error().Wrap(read2_->FileName);
    r2 = std::move(opened2).value();
  }
  auto counts = r2 ? ValidatePaired(ctx, *r1, *r2, airn) : ValidateSingle(ctx, *r1, airn);
  if (!counts.ok()) {
    // Passed on bare, so that Sample::Validate can tell it from a failure.
    if (counts.error() == Cancelled()) return counts.error();
    return FastqBundleValidationError::Make(parentSample_, counts.error());
  }
  if (counts->NumReads == 0) return FastqBundleValidationError::Make(parentSample_, base::Error::New("Zero read count"));
  // The parser accepts a record whose sequence and quality lines are both empty, so reads may have
  // been counted without any length.
  if (counts->Read1Length == 0) {
    return FastqBundleValidationError::Make(parentSample_, base::Error::New("Zero read 1 length"));
  }
  // Closing ends the files' upload streams, so it waits for the bundle's
  // last check: a file of a failed bundle is never completed.
  for (const auto* f : {&read1_, &read2_}) {
    // A failing Closer ends the loop, so when R1's fails R2's is not called.
    if (*f && (*f)->Closer) CAV_RETURN_IF_ERROR((*f)->Closer());
  }
  return counts;
}

base::Result<SampleMetadata> FastqBundle::ValidateSingle(const base::Cancel& ctx, FastQParser& r1, bool airn) {
  SampleMetadata counts;
  Read rec;
  int r = -1;
  for (;;) {
    if (ctx.triggered()) return Cancelled();
    base::Error err = r1.Scan(rec);
    // The clean end is itself an error value, so it must be tested before err is taken as a
    // failure.
    if (err == EndOfData()) break;
    if (err) return ValidateError::Make("R1", err);
    if (!airn) {
      // The offset is worked out from the first record and reused for the rest, which saves
      // searching each identifier. A later identifier whose second part has another length is
      // therefore read at other characters, and passes only if those happen to be '1' and 'N'.
      if (rec.Index == 1) {
        r = rec.GetReverseIndexForReadNum();
        if (r == -1) return RecordError("R1", rec.Index, 1, "Invalid ReadNum");
      }
      char readNum = 0, filter = 0;
      if (!ReadNumAt(rec.Identifier, r, readNum, filter)) return RecordError("R1", rec.Index, 1, "Invalid ReadNum");
      if (readNum != '1') return RecordError("R1", rec.Index, 1, "Incorrect ReadNum");
      if (filter != 'N') return RecordError("R1", rec.Index, 1, "Non-passed Filter");
    }
    counts.NumReads += 1;
    counts.NumClusters += 1;
    counts.Read1Length = std::max<std::int64_t>(counts.Read1Length, static_cast<std::int64_t>(rec.Sequence.size()));
  }
  return counts;
}

// Scans both files one record each per round, so record n of R1 is always held against record n of
// R2. The views in a and b last only until the next Scan of their own parser.
base::Result<SampleMetadata> FastqBundle::ValidatePaired(const base::Cancel& ctx, FastQParser& p1, FastQParser& p2,
                                                         bool airn) {
  SampleMetadata counts;
  Read a, b;
  int r = -1;
  bool validPair = false;
  for (;;) {
    if (ctx.triggered()) return Cancelled();
    base::Error e1 = p1.Scan(a);
    base::Error e2 = p2.Scan(b);
    bool end1 = e1 == EndOfData(), end2 = e2 == EndOfData();
    if (end1 && end2) {
      // Each pair that gets through the checks sets validPair, so without airn this means both
      // files ended before their first record. With airn the zero counts are returned and Validate
      // refuses them.
      if (!validPair && !airn) {
        return ValidateError::Make("R1:R2", base::Errorf("No valid read pairs found in files {} / {}",
                                                          read1_->FileName, read2_->FileName));
      }
      break;
    }
    // The end of a file or a read failure leaves no record; a format
    // failure leaves a partial one and is reported for its file.
    bool none1 = end1 || (e1 && e1.As<ParserError>() != nullptr && e1.As<ParserError>()->ReadFailure);
    bool none2 = end2 || (e2 && e2.As<ParserError>() != nullptr && e2.As<ParserError>()->ReadFailure);
    // Must come before the format failures below, since EndOfData would otherwise be reported as
    // one. If R1 has three records and R2 two, the third round ends here with index 3: Scan
    // advances the index even when it finds the end. Only a read failure adds its message to the
    // reason.
    if (none1 || none2) {
      std::string reason = "At least one read was empty";
      if (none1 && !end1) reason += " (R1: " + e1.message() + ")";
      if (none2 && !end2) reason += " (R2: " + e2.message() + ")";
      return RecordError("R1:R2", std::max(a.Index, b.Index), 0, reason.c_str());
    }
    // When both records are malformed, R1's failure is the one reported.
    if (e1) return ValidateError::Make("R1", e1);
    if (e2) return ValidateError::Make("R2", e2);
    if (!airn) {
      if (a.Index == 1) {
        r = a.GetReverseIndexForReadNum();
        // R2's own offset is not kept: it only has to exist, and the comparison of identifiers
        // below makes sure that R1's offset fits R2.
        if (r == -1 || b.GetReverseIndexForReadNum() == -1) return RecordError("R1", a.Index, 1, "Invalid ReadNum");
      }
      char n1 = 0, f1 = 0, n2 = 0, f2 = 0;
      if (!ReadNumAt(a.Identifier, r, n1, f1)) return RecordError("R1", a.Index, 1, "Invalid ReadNum");
      if (!ReadNumAt(b.Identifier, r, n2, f2)) return RecordError("R2", b.Index, 1, "Invalid ReadNum");
      if (n1 != '1') return RecordError("R1", a.Index, 1, "Incorrect ReadNum");
      if (n2 != '2') return RecordError("R2", b.Index, 1, "Incorrect ReadNum");
      if (f1 != 'N' || f2 != 'N') return RecordError("R1", a.Index, 1, "Non-passed Filter");
      // Everything before the read number, blank included, has to be equal: for "@M1:7 1:N:0:ACGT"
      // that is the first 6 characters. What follows the filter flag may differ as long as the
      // total length is the same.
      size_t at = a.Identifier.size() - static_cast<size_t>(r);
      if (a.Identifier.size() != b.Identifier.size() || a.Identifier.compare(0, at, b.Identifier, 0, at) != 0) {
        return RecordError("R1:R2", a.Index, 1, "Mismatched Identifier");
      }
      validPair = true;
    }
    // A pair is two reads from one cluster: 100 pairs count as 200 reads and 100 clusters.
    counts.NumReads += 2;
    counts.NumClusters += 1;
    counts.Read1Length = std::max<std::int64_t>(counts.Read1Length, static_cast<std::int64_t>(a.Sequence.size()));
    counts.Read2Length = std::max<std::int64_t>(counts.Read2Length, static_cast<std::int64_t>(b.Sequence.size()));
  }
  return counts;
}

// Puts the file into the first half-filled bundle it matches, else into a new one. A second R1 of
// the same lane and number thus starts its own bundle. The new bundle joins the list only after
// its Add succeeded, so a file with an invalid read number leaves the sample unchanged.
base::Error Sample::Add(FastQFilePtr file) {
  if (!file) return base::Error::New("trying to add empty fastq");
  for (auto& bundle : FastqBundles) {
    if (bundle.Match(*file)) {
      CAV_RETURN_IF_ERROR(bundle.Add(std::move(file)));
      if (bundle.Read1Fastq() && bundle.Read2Fastq()) IsPaired = true;
      return base::Error();
    }
  }
  FastqBundle bundle(Name);
  CAV_RETURN_IF_ERROR(bundle.Add(std::move(file)));
  FastqBundles.push_back(std::move(bundle));
  return base::Error();
}

// Meaningful only after the last Add: a later file can complete a bundle, and a single complete
// bundle sets IsPaired, which then demands both files of all the others. Without IsPaired, bundles
// with R1 alone pass as single-end.
base::Error Sample::CheckFiles() const {
  for (const auto& bundle : FastqBundles) {
    if (bundle.Read2Fastq() && !bundle.Read1Fastq()) {
      return base::Errorf("Fastq bundle has R2 but not R1: {}", bundle.Read2Fastq()->FileName);
    }
    if (IsPaired && !(bundle.Read1Fastq() && bundle.Read2Fastq())) {
      return base::Errorf("Sample is paired but fastq bundle is not {}, {}",
                          bundle.Read1Fastq() ? bundle.Read1Fastq()->FileName : "",
                          bundle.Read2Fastq() ? bundle.Read2Fastq()->FileName : "");
    }
  }
  return base::Error();
}

// Blocks until every started task has ended, then pushes at most one result: an error, or true on
// done. A cancelled ctx without a failure pushes nothing.
void Sample::Validate(const base::Cancel& ctx, base::Queue<bool>& done, base::Queue<base::Error>& errors) {
  // A failure triggers child and not ctx, so it stops this sample's bundles without cancelling the
  // caller's other work.
  base::Cancel child;
  base::CancelLink link(&ctx, child);
  // What the bundles' tasks found, merged as each ends.
  struct Found {
    base::Mutex mu;
    SampleMetadata merged CAV_GUARDED_BY(mu);
    base::Error firstError CAV_GUARDED_BY(mu);
  } found;
  // The first failure stops the other bundles.
  auto fail = [&](base::Error err) {
    base::MutexLock lock(found.mu);
    if (found.firstError) return;
    found.firstError = std::move(err);
    child.Trigger();
  };
  {
    // The tasks are joined as the vector goes at the end of this block,
    // before what they reach goes.
    std::vector<base::Thread> tasks;
    // With room for every task, push_back never reallocates while threads are running.
    tasks.reserve(FastqBundles.size());
    for (auto& bundle : FastqBundles) {
      // b is captured by value so that each task keeps its own bundle as the loop moves on;
      // FastqBundles must not change until the tasks are joined.
      auto task = base::Thread::Start("a bundle's validation", [&, b = &bundle] {
        base::Result<SampleMetadata> counts = [&]() -> base::Result<SampleMetadata> {
          try {
            return b->Validate(child, AllowInvalidReadNames);
          } catch (...) {
            // No memory for the bundle's buffers: the bundle fails, and the
            // sample with it.
            return FastqBundleValidationError::Make(
                Name, base::CaughtError(fmt::format("validating {}", b->Read1Fastq()->FileName)));
          }
        }();
        if (counts.ok()) {
          base::MutexLock lock(found.mu);
          found.merged.Merge(*counts);
          return;
        }
        // Either ctx was cancelled or another bundle has already recorded its failure, so there is
        // nothing to add.
        if (counts.error() == Cancelled()) return;
        // A per-read failure goes on as its ValidateError, named by its files.
        base::Error err = counts.error();
        // A wrong read number in record 5 of R2 arrives as sample, then "Read(R2): Index(5):
        // Line(1): Incorrect ReadNum". The sample layer is dropped and the R2 file's name wrapped
        // around the rest. Failures of the whole bundle, such as a zero read count, keep their
        // sample layer.
        if (const auto* bundleErr = err.As<FastqBundleValidationError>();
            bundleErr != nullptr && bundleErr->Source.As<ValidateError>() != nullptr) {
          err = bundleErr->Source;
        }
        if (const auto* v = err.As<ValidateError>(); v != nullptr) {
          std::string files = v->Read == "R2"   ? b->Read2Fastq()->FileName
                              : v->Read == "R1" ? b->Read1Fastq()->FileName
                                                : b->Read1Fastq()->FileName + " / " + b->Read2Fastq()->FileName;
          err = err.Wrap(files);
        }
        fail(err);
      });
      if (!task.ok()) {
        fail(FastqBundleValidationError::Make(Name, task.error()));
        // No further bundles are started; those already running see child triggered and are joined
        // at the end of the block.
        break;
      }
      tasks.push_back(std::move(task).value());
    }
  }
  base::Error firstError;
  SampleMetadata merged;
  {
    base::MutexLock lock(found.mu);  // every task has ended: for the analysis only
    firstError = found.firstError;
    merged = std::move(found.merged);
  }
  if (firstError) {
    errors.Push(firstError, &ctx);
    return;
  }
  // Cancelled tasks leave no error behind, so merged may lack their counts here; without this test
  // a partial total would be published as a success.
  if (ctx.triggered()) return;
  // Stored before the push, so that whoever receives from done finds it filled in.
  Metadata = merged;
  done.Push(true, &ctx);
}

}  // namespace cav::handlers::vfastq
