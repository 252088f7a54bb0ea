#include "handlers/vfastq/gzip.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

namespace cav::handlers::vfastq {

namespace {

constexpr size_t kInputBufferSize = 256 * 1024;
constexpr unsigned char kMagic0 = 0x1f, kMagic1 = 0x8b;

base::Error InflateError(int code) {
  switch (code) {
    case ISAL_INVALID_WRAPPER:
    case ISAL_UNSUPPORTED_METHOD:
      return base::Error::New("not in gzip format: invalid gzip header");
    case ISAL_INCORRECT_CHECKSUM:
      return base::Error::New("gzip stream is corrupt: check value does not match the data");
    case ISAL_INVALID_BLOCK:
    case ISAL_INVALID_SYMBOL:
    case ISAL_INVALID_LOOKBACK:
      return base::Error::New("gzip stream is corrupt: invalid compressed data");
    default:
      return base::Errorf("gzip stream could not be inflated (code {})", code);
  }
}

}  // namespace

struct GzipReader::State {
  inflate_state inflate;
  isal_gzip_header header;
};

std::uint32_t MemberCrc(std::uint32_t crc, const char* data, size_t len) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), len);
}

base::Error CheckValueMismatch() { return InflateError(ISAL_INCORRECT_CHECKSUM); }

GzipReader::GzipReader(ByteSource source)
    : source_(std::move(source)), state_(std::make_unique<State>()), inputBuffer_(kInputBufferSize) {
  isal_inflate_init(&state_->inflate);
  state_->inflate.next_in = inputBuffer_.data();
  state_->inflate.avail_in = 0;
}

GzipReader::~GzipReader() = default;

base::Result<std::unique_ptr<GzipReader>> GzipReader::Open(ByteSource source) {
  std::unique_ptr<GzipReader> reader(new GzipReader(std::move(source)));
  // Two bytes make the magic number; a source may hand them over one by one.
  while (reader->state_->inflate.avail_in < 2 && !reader->sourceEnded_) {
    auto& in = reader->state_->inflate;
    size_t have = in.avail_in;
    std::memmove(reader->inputBuffer_.data(), in.next_in, have);
    auto n = reader->source_(reinterpret_cast<char*>(reader->inputBuffer_.data()) + have,
                             reader->inputBuffer_.size() - have);
    if (!n.ok()) return n.error();
    if (*n == 0) reader->sourceEnded_ = true;
    in.next_in = reader->inputBuffer_.data();
    in.avail_in = static_cast<uint32_t>(have + *n);
  }
  const auto& in = reader->state_->inflate;
  if (in.avail_in == 0) return base::Error::New("not in gzip format: the file is empty");
  if (in.avail_in < 2 || in.next_in[0] != kMagic0 || in.next_in[1] != kMagic1) {
    return base::Error::New("not in gzip format");
  }
  return reader;
}

base::Result<bool> GzipReader::Fill() {
  if (sourceEnded_) return false;
  auto n = source_(reinterpret_cast<char*>(inputBuffer_.data()), inputBuffer_.size());
  if (!n.ok()) return n.error();
  if (*n == 0) {
    sourceEnded_ = true;
    return false;
  }
  state_->inflate.next_in = inputBuffer_.data();
  state_->inflate.avail_in = static_cast<uint32_t>(*n);
  return true;
}

base::Result<bool> GzipReader::StartMember() {
  auto& in = state_->inflate;
  if (in.avail_in == 0) {
    CAV_ASSIGN_OR_RETURN(bool more, Fill());
    if (!more) return false;
  }
  if (in.next_in[0] != kMagic0) {
    return base::Error::New("gzip stream is corrupt: data after the end of a gzip member is not a gzip member");
  }
  uint8_t* nextIn = in.next_in;
  uint32_t availIn = in.avail_in;
  isal_inflate_reset(&in);
  in.next_in = nextIn;
  in.avail_in = availIn;
  // The header is read here and the deflate data inflated raw, so that the
  // member's CRC-32 is computed where the caller wants it.
  isal_gzip_header_init(&state_->header);
  for (;;) {
    int ret = isal_read_gzip_header(&in, &state_->header);
    if (ret == ISAL_DECOMP_OK) break;
    if (ret != ISAL_END_INPUT) return InflateError(ret);
    CAV_ASSIGN_OR_RETURN(bool more, Fill());
    if (!more) return base::Error::New("unexpected end of file: the gzip stream is truncated");
  }
  in.crc_flag = ISAL_DEFLATE;
  crc_ = 0;
  memberSize_ = 0;
  inMember_ = true;
  return true;
}

base::Error GzipReader::EndMember() {
  auto& in = state_->inflate;
  unsigned char trailer[8];
  size_t have = 0;
  // The inflater has read ahead into its bit buffer: the bits left of the
  // deflate data's last byte are padding, the whole bytes after them begin
  // the trailer (at most eight fit).
  if (in.read_in_length > 0) {
    std::uint64_t bits = in.read_in >> (in.read_in_length % 8);
    for (int n = in.read_in_length / 8; n > 0 && have < sizeof trailer; --n, bits >>= 8) {
      trailer[have++] = static_cast<unsigned char>(bits & 0xff);
    }
    in.read_in = 0;
    in.read_in_length = 0;
  }
  while (have < sizeof trailer) {
    if (in.avail_in == 0) {
      CAV_ASSIGN_OR_RETURN(bool more, Fill());
      if (!more) return base::Error::New("unexpected end of file: the gzip stream is truncated");
    }
    size_t take = std::min<size_t>(sizeof trailer - have, in.avail_in);
    std::memcpy(trailer + have, in.next_in, take);
    in.next_in += take;
    in.avail_in -= static_cast<uint32_t>(take);
    have += take;
  }
  auto le32 = [](const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  };
  inMember_ = false;
  if (le32(trailer + 4) != memberSize_) return CheckValueMismatch();
  if (crcByCaller_) {
    ends_.push_back(MemberEnd{produced_, le32(trailer)});
  } else if (le32(trailer) != crc_) {
    return CheckValueMismatch();
  }
  return base::Error();
}

void GzipReader::Count(const char* data, size_t len) {
  produced_ += len;
  memberSize_ += static_cast<uint32_t>(len);
  if (!crcByCaller_) crc_ = MemberCrc(crc_, data, len);
}

size_t GzipReader::TakeHeldBack(char* buf, size_t len) {
  // With little room in the caller's buffer the inflater decodes into a
  // buffer of its own and copies out what fits; the rest waits there for
  // the next call. When it meets damage it returns at once, so what waits
  // there is the good data before the damage.
  auto& in = state_->inflate;
  if (!heldBack_ || in.tmp_out_valid <= in.tmp_out_processed) return 0;
  size_t n = std::min(len, static_cast<size_t>(in.tmp_out_valid - in.tmp_out_processed));
  std::memcpy(buf, in.tmp_out_buffer + in.tmp_out_processed, n);
  in.tmp_out_processed += static_cast<int32_t>(n);
  Count(buf, n);
  return n;
}

base::Result<size_t> GzipReader::Read(char* buf, size_t len) {
  if (len == 0) return size_t{0};
  if (pending_) {
    if (size_t n = TakeHeldBack(buf, len); n > 0) return n;
    return pending_;
  }
  auto& in = state_->inflate;
  while (!finished_) {
    if (!inMember_) {
      CAV_ASSIGN_OR_RETURN(bool another, StartMember());
      if (!another) {
        finished_ = true;
        break;
      }
    }
    if (in.avail_in == 0) {
      CAV_ASSIGN_OR_RETURN(bool more, Fill());
      if (!more) return base::Error::New("unexpected end of file: the gzip stream is truncated");
    }
    in.next_out = reinterpret_cast<uint8_t*>(buf);
    in.avail_out = static_cast<uint32_t>(len > UINT32_MAX ? UINT32_MAX : len);
    uint32_t before = in.avail_out;
    int ret = isal_inflate(&in);
    size_t produced = before - in.avail_out;
    if (produced > 0) Count(buf, produced);
    // A failure comes after every byte before it: those this call produced
    // (up to a buffer's worth before a damaged block) and those the
    // inflater still holds.
    base::Error failure;
    if (ret < 0) {
      failure = InflateError(ret);
      heldBack_ = true;
      produced += TakeHeldBack(buf + produced, len - produced);
    } else if (in.block_state == ISAL_BLOCK_FINISH) {
      failure = EndMember();
    }
    if (failure) {
      if (produced == 0) return failure;
      pending_ = failure;
    }
    if (produced > 0) return produced;
  }
  return size_t{0};
}

}  // namespace cav::handlers::vfastq
