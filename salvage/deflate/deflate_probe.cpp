// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/deflate/deflate_probe.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace tessary {

// Pulls compressed bytes through zlib in fixed buffers, folding each round's output into the
// CRC-32 and count before the next round overwrites it, so memory use doesn't grow with the
// member.
DeflateProbe ProbeDeflateStream(FileReader& reader, std::uint64_t offset, std::uint64_t limit) {
  DeflateProbe probe;
  z_stream stream{};
  // Negative window bits select raw Deflate, with no zlib header or trailer expected.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return probe;
  std::vector<unsigned char> in(16384), out(65536);
  std::uint64_t at = offset;
  int result = Z_OK;
  while (result == Z_OK) {
    if (stream.avail_in == 0) {
      // The comparison keeps `limit - at` from wrapping below zero; at the limit `want` is 0 and
      // the loop ends.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), limit > at ? limit - at : 0));
      std::size_t got = want ? reader.Read(at, in.data(), want) : 0;
      if (got == 0) break;
      at += got;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    result = inflate(&stream, Z_NO_FLUSH);
    std::size_t made = out.size() - stream.avail_out;
    probe.crc32 = static_cast<std::uint32_t>(crc32(probe.crc32, out.data(), static_cast<uInt>(made)));
    probe.produced += made;
    if (result == Z_BUF_ERROR && stream.avail_in == 0) result = Z_OK;  // wants more input
  }
  probe.ended = result == Z_STREAM_END;
  // Reads run ahead of the decoder: with 16384 bytes read and 384 left unused, 16000 were
  // consumed.
  probe.consumed = (at - offset) - stream.avail_in;
  inflateEnd(&stream);
  return probe;
}

}  // namespace tessary
