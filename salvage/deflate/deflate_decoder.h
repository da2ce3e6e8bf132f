// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessary {

// Deflate expands at most 1032 times (a 258-byte match in two bits, as
// zlib's deflateBound reasons): the most output `compressedBytes` can give.
inline std::uint64_t MostDeflateOutput(std::uint64_t compressedBytes) { return 1032 * (compressedBytes + 1); }

// A canonical Huffman code as puff.c keeps it (counts per length, symbols in
// code order), plus a lookup table for the short codes. The table is only
// as wide as the longest code needs, so a block of short codes costs little
// to set up.
struct HuffmanCode {
  static constexpr int kFastBits = 10;
  std::array<std::uint16_t, 16> count{};
  std::array<std::uint16_t, 320> symbol{};
  std::array<std::uint16_t, 1 << kFastBits> fast{};  // (length << 9) | symbol; 0: a longer code
  std::uint32_t fastMask = 0;                        // the entries of `fast` in use, less one
};

struct BlockCodes {
  HuffmanCode literals;
  HuffmanCode distances;
};

// How a decode stopped. The decoder refuses every stream zlib's inflate
// refuses, each fault with its own status, named after zlib's message for it.
enum class InflateStatus {
  Ended,     // the final block ended
  Limit,     // the output reached the stop point asked for
  Overflow,  // the stream wanted more output than there is room for
  InputEnd,  // the input ran out inside the stream
  InvalidBlockType,                // block type 3
  InvalidStoredBlockLengths,       // a stored block's length and its complement disagree
  TooManyLengthOrDistanceSymbols,  // more than 286 literal/length or 30 distance codes
  InvalidCodeLengthsSet,           // the code length code is incomplete or over-subscribed
  InvalidBitLengthRepeat,          // a repeat with nothing before it, or past the last length
  MissingEndOfBlock,               // the literal/length code has no end-of-block code
  InvalidLiteralLengthsSet,        // the literal/length code is over-subscribed, or incomplete
  InvalidDistancesSet,             // the distance code is over-subscribed, or incomplete
  InvalidLiteralLengthCode,        // a code the block's literal/length code does not have
  InvalidDistanceCode,             // a code the block's distance code does not have
  InvalidDistanceTooFarBack,       // a back-reference to before the output's start
};

// A point where decoding can start again: between two symbols, or at a block
// boundary (no codes and no stored bytes left). A point holds the codes of
// its block, so only the tables of blocks that points are kept in stay in
// memory.
struct DecodePoint {
  std::uint64_t bit = 0;
  std::size_t out = 0;
  std::shared_ptr<const BlockCodes> codes;  // of a Huffman block
  std::uint32_t storedLeft = 0;             // bytes left in a stored block
  bool finalBlock = false;                  // the block being read is the last one
  bool AtBoundary() const { return !codes && storedLeft == 0; }
};

class RestartPoints;

// The most compressed bits one symbol takes: a length and a distance with
// their extra bits.
constexpr std::uint64_t kLongestSymbol = 48;
// A stop point Run never reaches.
constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// A raw Deflate decoder that can start at any saved DecodePoint, so a stream
// can be decoded again from shortly before a suspected fault. Its structure
// (code counts and symbols, the completeness checks on dynamic block headers,
// the length and distance tables) follows Mark Adler's puff.c from zlib's
// contrib folder (zlib licence); the lookup table and the restart points are
// this program's.
class DeflateDecoder {
 public:
  // Output before a restart point must already be in `out`. The buffer
  // grows with what is decoded, up to `limit` bytes and never further: a
  // size a header claims bounds the output, it never sizes a buffer.
  DeflateDecoder(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out, std::size_t limit);

  // Decodes from `from` until the stream ends, fails, or the output reaches
  // `stopAt`. With `points` set, a restart point is offered at every block
  // start and then every `spacing` output bytes.
  InflateStatus Run(const DecodePoint& from, std::size_t stopAt, RestartPoints* points = nullptr,
                    std::size_t spacing = 1024);

  // Where decoding stopped; `out` is the output length.
  const DecodePoint& at() const { return at_; }

  // Keeps a marked window beside the output: `known` (as long as the
  // output) gets 1 for a byte the stream gives and copies the mark of what a
  // back-reference copies, so output copied from unknown bytes stays unknown.
  // The idea is rapidgzip's marked window for decoding without the data
  // before a chunk.
  void MarkKnown(std::vector<std::uint8_t>& known);

 private:
  std::uint64_t Peek() const;
  int Bits(int count);
  int Decode(const HuffmanCode& code);
  bool Room(std::size_t end);
  InflateStatus Header();
  InflateStatus ReadDynamic(BlockCodes& block);
  InflateStatus ReadCodeLengths(const HuffmanCode& lengthCode, std::uint8_t* lengths, int count);
  InflateStatus Stored(std::size_t stopAt);
  InflateStatus Huffman(const BlockCodes& block, std::size_t stopAt, RestartPoints* points, std::size_t spacing);

  const std::uint8_t* in_;
  std::uint64_t inBits_;
  std::size_t inSize_;
  std::vector<std::uint8_t>& outBuffer_;
  std::vector<std::uint8_t>* knownBuffer_ = nullptr;
  std::uint8_t* out_;
  std::uint8_t* known_ = nullptr;
  std::size_t capacity_;  // bytes the buffers hold now
  std::size_t limit_;
  DecodePoint at_;
  std::size_t nextPoint_ = 0;
  std::shared_ptr<BlockCodes> spare_;  // the last block's tables, reused when no point kept them
};

// Restart points within a fixed budget of points and of code tables: past
// it every other point is dropped, and from then on only every other point
// offered is kept, so they thin out evenly over the stream. A stream of many
// tiny blocks then keeps a bounded number of tables; decoding from a point
// further back gives the same output, only at more work.
class RestartPoints {
 public:
  static constexpr std::size_t kMostPoints = std::size_t{1} << 18;
  static constexpr std::size_t kMostTables = 1024;

  void Offer(const DecodePoint& point);
  void Clear();

  bool empty() const { return points_.empty(); }
  std::size_t size() const { return points_.size(); }
  std::size_t tables() const { return tables_; }
  const DecodePoint& operator[](std::size_t i) const { return points_[i]; }
  const DecodePoint& front() const { return points_.front(); }
  std::vector<DecodePoint>::const_iterator begin() const { return points_.begin(); }
  std::vector<DecodePoint>::const_iterator end() const { return points_.end(); }

 private:
  void Thin();
  bool NewTable(const DecodePoint& point, const DecodePoint* before) const;

  std::vector<DecodePoint> points_;
  std::size_t tables_ = 0;
  std::uint64_t offered_ = 0;
  std::uint64_t stride_ = 1;
};

// Builds a code from per-symbol lengths; returns 0 for a complete code,
// above 0 for an incomplete one, below 0 for an over-subscribed one.
int BuildHuffmanCode(HuffmanCode& code, const std::uint8_t* lengths, int symbols);

}  // namespace tessary
