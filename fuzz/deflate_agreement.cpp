// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/deflate_agreement.h"

#include <zlib.h>

#include <algorithm>
#include <span>

#include "salvage/deflate/deflate_decoder.h"

namespace tessary::fuzz {
namespace {

// Output beyond this is not compared: a short input can ask for a thousand
// times its size, and the fuzzer should spend its time on the stream's codes.
constexpr std::size_t kMostOutput = std::size_t{1} << 18;

struct Decoded {
  std::size_t produced = 0;
  bool valid = false;        // the final block ended
  bool reachedMost = false;  // stopped at kMostOutput, the verdict unknown
  std::size_t consumed = 0;  // bytes read up to the end of a valid stream
};

// The buffers live across runs: clearing a fresh one each time would cost
// more than the decoding.
std::vector<std::uint8_t>& OurOutput() {
  static std::vector<std::uint8_t> out(kMostOutput + 258);  // a last match may run past the stop point
  return out;
}

std::vector<std::uint8_t>& ZlibOutput() {
  static std::vector<std::uint8_t> out(kMostOutput);
  return out;
}

Decoded DecodeOurs(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t>& out = OurOutput();
  DeflateDecoder decoder(input, out, out.size());
  const InflateStatus status = decoder.Run({}, kMostOutput);
  Decoded decoded;
  decoded.produced = decoder.at().out;
  decoded.valid = status == InflateStatus::Ended;
  decoded.reachedMost = status == InflateStatus::Limit;
  decoded.consumed = static_cast<std::size_t>((decoder.at().bit + 7) / 8);
  return decoded;
}

Decoded DecodeZlib(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t>& out = ZlibOutput();
  z_stream stream{};
  Decoded decoded;
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return decoded;
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  decoded.produced = stream.total_out;
  decoded.valid = result == Z_STREAM_END;
  decoded.reachedMost = !decoded.valid && stream.avail_out == 0;
  decoded.consumed = stream.total_in;
  inflateEnd(&stream);
  return decoded;
}

}  // namespace

std::vector<std::string> DeflateDisagreements(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const Decoded ours = DecodeOurs(input);
  const Decoded zlib = DecodeZlib(input);
  std::vector<std::string> problems;
  const auto outputs = [&](std::size_t count) {
    return std::equal(OurOutput().begin(), OurOutput().begin() + static_cast<std::ptrdiff_t>(count),
                      ZlibOutput().begin());
  };
  if (ours.reachedMost || zlib.reachedMost) {
    if (ours.produced < kMostOutput || zlib.produced < kMostOutput)
      problems.push_back("one decoder stopped short of the output limit: ours " + std::to_string(ours.produced) +
                         " bytes, zlib " + std::to_string(zlib.produced));
    else if (!outputs(kMostOutput))
      problems.push_back("the outputs differ before the limit");
    return problems;
  }
  if (ours.valid != zlib.valid)
    problems.push_back(std::string("ours finds the stream ") + (ours.valid ? "valid" : "invalid") + ", zlib " +
                       (zlib.valid ? "valid" : "invalid"));
  if (ours.produced != zlib.produced)
    problems.push_back("ours gives " + std::to_string(ours.produced) + " bytes, zlib " + std::to_string(zlib.produced));
  else if (!outputs(ours.produced))
    problems.push_back("the outputs differ");
  if (ours.valid && zlib.valid && ours.consumed != zlib.consumed)
    problems.push_back("the stream ends after byte " + std::to_string(ours.consumed) + " for ours, " +
                       std::to_string(zlib.consumed) + " for zlib");
  return problems;
}

}  // namespace tessary::fuzz
