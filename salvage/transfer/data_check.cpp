// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/transfer/data_check.h"

#include <zlib.h>

#include <algorithm>

#include "salvage/deflate/deflate_decoder.h"

namespace tessary {
namespace {

// The CRC-32 of what a raw Deflate stream gives when it ends cleanly, by
// zlib's inflate, the fastest reading there is.
std::optional<std::uint32_t> InflatedCrc(std::span<const std::uint8_t> data) {
  z_stream stream{};
  // Negative window bits make zlib expect raw Deflate, without a zlib header or trailer.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  // One 64 KiB buffer is reused for each round: only the CRC-32 is kept, so memory does not grow
  // with the output.
  std::vector<std::uint8_t> out(1 << 16);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  uLong crc = crc32(0, nullptr, 0);
  int status = Z_OK;
  // All input is handed over at once, so a stream cut short ends in Z_BUF_ERROR when no progress
  // is possible, and the Z_STREAM_END test below turns it down.
  while (status == Z_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    crc = crc32(crc, out.data(), static_cast<uInt>(out.size() - stream.avail_out));
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

// Testing first keeps the unsigned counter from wrapping below 0: with one trial left, the first
// call returns true and the next false.
bool DataCheck::Trial() {
  if (Exhausted()) return false;
  --trialsLeft_;
  return true;
}

bool DataCheck::Witnessed(std::uint32_t crc) const {
  return std::find(crcs_.begin(), crcs_.end(), crc) != crcs_.end();
}

// False can also mean that no trial was left, so callers that must tell this from a failed check
// ask Exhausted().
bool DataCheck::Proves(std::span<const std::uint8_t> data) {
  if (!Trial()) return false;
  if (!deflated_) return Witnessed(static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  const std::optional<std::uint32_t> crc = InflatedCrc(data);
  return crc && Witnessed(*crc);
}

std::optional<DataCheck::Fault> DataCheck::FirstFault(std::span<const std::uint8_t> data, std::size_t stopAt) {
  // Stored data returns before Trial() is reached and so costs nothing.
  if (!deflated_ || !Trial()) return std::nullopt;
  std::vector<std::uint8_t> out;
  const std::size_t limit = static_cast<std::size_t>(MostDeflateOutput(data.size()));
  DeflateDecoder decoder(data, out, limit);
  const InflateStatus status = decoder.Run({}, stopAt);
  const std::size_t decoded = decoder.at().out;
  // A clone is fed so that the shared judge keeps its state for the next candidate. Without a
  // judge, all decoded output counts as good.
  const std::size_t good = judge_ ? judge_->Clone()->Feed(out.data(), decoded) : decoded;
  const auto byteOf = [&](std::uint64_t bit) { return static_cast<std::size_t>(std::min<std::uint64_t>(bit / 8, data.size())); };
  const std::size_t stoppedAt = byteOf(decoder.at().bit);
  if (good == decoded) {
    if (status == InflateStatus::Limit) return std::nullopt;
    // A stream that ends well before its data does leaves bytes it cannot
    // account for.
    if (status == InflateStatus::Ended && stoppedAt + 1 >= data.size()) return std::nullopt;
    // Either decoding failed or the stream ended early. With 100 bytes of data, an end in byte 99
    // passes above, while one in byte 98 is a fault.
    return Fault{stoppedAt, decoded};
  }
  // Where the output turned implausible: the byte of the stream that gave it.
  std::vector<std::uint8_t> again;
  // The first run has gone past the bad output, so a second one stops at output byte `good` to
  // learn the input position there. It belongs to the same trial and is not counted again.
  DeflateDecoder to(data, again, limit);
  to.Run({}, good);
  return Fault{byteOf(to.at().bit), good};
}

// Spends no trial and checks no CRC-32; a stream that fails gives the bytes decoded before the
// failure.
std::vector<std::uint8_t> DataCheck::Output(std::span<const std::uint8_t> data) const {
  if (!deflated_) return {data.begin(), data.end()};
  std::vector<std::uint8_t> out;
  DeflateDecoder decoder(data, out, static_cast<std::size_t>(MostDeflateOutput(data.size())));
  decoder.Run({}, kNoLimit);
  out.resize(decoder.at().out);
  return out;
}

}  // namespace tessary
