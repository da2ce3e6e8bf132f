// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/deflate/deflate_decoder.h"

#include <algorithm>
#include <cstring>

namespace tessary {
namespace {

// Symbols 257 to 285 index these from 0; the length is the base plus the extra bits that follow.
// Symbol 266 gives index 9: base 13 and one extra bit, so 13 or 14.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distances work the same way, indexed by the symbol itself: symbol 4 is base 5 plus one extra
// bit, so 5 or 6.
constexpr std::uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                         193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Built once and shared by all fixed blocks, so restart points in different fixed blocks hold the
// same pointer. The 30 five-bit distance codes leave two of the 32 patterns unused; Decode returns
// -1 for those.
const std::shared_ptr<const BlockCodes>& FixedCodes() {
  static const std::shared_ptr<const BlockCodes> fixed = [] {
    auto codes = std::make_shared<BlockCodes>();
    std::uint8_t lengths[288];
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    BuildHuffmanCode(codes->literals, lengths, 288);
    for (int i = 0; i < 30; ++i) lengths[i] = 5;
    BuildHuffmanCode(codes->distances, lengths, 30);
    return codes;
  }();
  return fixed;
}

// The first room the output gets; it then doubles as decoding needs.
constexpr std::size_t kFirstRoom = 64 * 1024;

// Whether a literal/length or distance code built with BuildHuffmanCode
// (which returned `left`) may be used. RFC 1951 leaves incomplete codes
// open; zlib's inflate and puff.c take one only when it is a single code of
// length 1 (a block whose one distance code is sent with one bit), and so
// do we, so that a stream counts as valid exactly when zlib decodes it.
bool UsableCode(int left, const HuffmanCode& code, int symbols) {
  if (left < 0) return false;  // over-subscribed
  return left == 0 || (code.count[1] == 1 && symbols - code.count[0] == 1);
}

// Huffman codes arrive highest bit first, while Peek puts the first bit lowest, so a table index
// is the code mirrored: 110 (6) of length 3 becomes 011 (3).
std::uint32_t Reverse(std::uint32_t code, int length) {
  std::uint32_t reversed = 0;
  for (int i = 0; i < length; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
  return reversed;
}

}  // namespace

// Counts the lengths, checks that the codes fit, then hands out canonical codes in symbol order.
// Lengths must be 0 to 15, 0 marking an unused symbol. An over-subscribed set returns before any
// symbol is placed, so the code must not be decoded with.
int BuildHuffmanCode(HuffmanCode& code, const std::uint8_t* lengths, int symbols) {
  code.count.fill(0);
  for (int s = 0; s < symbols; ++s) ++code.count[lengths[s]];
  int longest = 15;
  while (longest > 0 && code.count[longest] == 0) --longest;
  const int fastBits = std::min(longest, HuffmanCode::kFastBits);
  code.fastMask = (1u << fastBits) - 1;
  // Tables are reused from block to block, so old entries must go; those past the mask are not
  // looked up.
  std::fill_n(code.fast.begin(), code.fastMask + 1, std::uint16_t{0});
  // A distance code may pass UsableCode this way: a block of literals alone needs none.
  if (code.count[0] == symbols) return 0;  // no codes: complete, but decoding fails
  // `left` is how many codes of the current length are still free. Lengths 1, 2, 2 give 2 - 1 = 1,
  // then 2 - 2 = 0: complete.
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    left <<= 1;
    left -= code.count[len];
    if (left < 0) return left;
  }
  std::uint16_t offsets[16];
  std::uint32_t next[16];
  offsets[1] = 0;
  next[1] = 0;
  // `offsets` sorts the symbols by code length, and `next` is the first code of each length. For
  // lengths 1, 2, 2, next[2] is (0 + 1) << 1 = 2, so the codes are 0, 10 and 11.
  for (int len = 1; len < 15; ++len) {
    offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + code.count[len]);
    next[len + 1] = (next[len] + code.count[len]) << 1;
  }
  for (int s = 0; s < symbols; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    code.symbol[offsets[len]++] = static_cast<std::uint16_t>(s);
    const std::uint32_t canonical = next[len]++;
    if (len > fastBits) continue;
    // Fills each entry whose low `len` bits are this code, whatever bits follow: in a two-bit
    // table, code 0 takes entries 0 and 2. As `len` is at least 1, a filled entry is not 0.
    for (std::uint32_t r = Reverse(canonical, len); r <= code.fastMask; r += 1u << len)
      code.fast[r] = static_cast<std::uint16_t>((len << 9) | s);
  }
  return left;
}

DeflateDecoder::DeflateDecoder(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out, std::size_t limit)
    : in_(input.data()),
      inBits_(input.size() * 8ull),
      inSize_(input.size()),
      outBuffer_(out),
      out_(out.data()),
      capacity_(std::min(out.size(), limit)),
      limit_(limit) {}

// Must come before Run, as marks are kept only from then on. Marks added here start at 0, unknown.
void DeflateDecoder::MarkKnown(std::vector<std::uint8_t>& known) {
  if (known.size() < capacity_) known.resize(capacity_);
  knownBuffer_ = &known;
  known_ = known.data();
}

// Makes room for output up to `end`, doubling the buffers, never past the limit.
bool DeflateDecoder::Room(std::size_t end) {
  if (end <= capacity_) return true;
  if (end > limit_) return false;
  // From an empty buffer, a need of 1 byte gives 65536, the next growth 131072; a limit of 100000
  // would cut the latter to 100000.
  capacity_ = std::min(limit_, std::max({end, 2 * capacity_, kFirstRoom}));
  if (outBuffer_.size() < capacity_) outBuffer_.resize(capacity_);
  // resize may move the storage, so the raw pointers are taken anew.
  out_ = outBuffer_.data();
  if (knownBuffer_) {
    if (knownBuffer_->size() < capacity_) knownBuffer_->resize(capacity_);
    known_ = knownBuffer_->data();
  }
  return true;
}

// Returns the coming bits, the next one lowest, without moving on. After the shift at least 57 of
// them are filled, well over the 15 of the longest code. Past the input's end they are zeros, so
// callers compare at_.bit with inBits_ after reading.
std::uint64_t DeflateDecoder::Peek() const {
  const std::size_t byte = static_cast<std::size_t>(at_.bit >> 3);
  std::uint64_t value = 0;
  if (byte + 8 <= inSize_) {
    std::memcpy(&value, in_ + byte, 8);
  } else {
    for (std::size_t i = byte; i < inSize_; ++i) value |= static_cast<std::uint64_t>(in_[i]) << (8 * (i - byte));
  }
  return value >> (at_.bit & 7);
}

int DeflateDecoder::Bits(int count) {
  const int value = static_cast<int>(Peek() & ((1u << count) - 1));
  at_.bit += static_cast<std::uint64_t>(count);
  return value;
}

// An entry of 0 means a code longer than the table is wide, or none at all; the code is then grown
// bit by bit. When nothing matches, the result is -1 and the position has not moved.
int DeflateDecoder::Decode(const HuffmanCode& code) {
  const std::uint64_t bits = Peek();
  const std::uint16_t entry = code.fast[bits & code.fastMask];
  if (entry != 0) {
    at_.bit += entry >> 9;
    return entry & 511;
  }
  int value = 0, first = 0, index = 0;
  // `first` is the lowest code of this length, `index` the number of symbols with shorter codes.
  // With lengths 1, 2, 2 and bits 1, 1: at length 1, 1 - 1 is not below 0; then first is 2, value
  // 3, and 3 - 2 < 2 gives symbol[1 + 1].
  for (int len = 1; len < 16; ++len) {
    value |= static_cast<int>((bits >> (len - 1)) & 1);
    const int count = code.count[len];
    if (value - count < first) {
      at_.bit += static_cast<std::uint64_t>(len);
      return code.symbol[index + (value - first)];
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

// Reads the code lengths of a dynamic block's literal/length and distance
// codes into `lengths`. Where the input ends before a fault shows, that is
// what is reported, as zlib does.
InflateStatus DeflateDecoder::ReadCodeLengths(const HuffmanCode& lengthCode, std::uint8_t* lengths, int count) {
  int index = 0;
  while (index < count) {
    const int symbol = Decode(lengthCode);
    if (symbol < 0) return InflateStatus::InvalidCodeLengthsSet;
    if (symbol < 16) {
      if (at_.bit > inBits_) return InflateStatus::InputEnd;
      lengths[index++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    // 16 repeats the previous length 3 to 6 times; 17 writes 3 to 10 zeros, 18 writes 11 to 138.
    const int times = symbol == 16 ? 3 + Bits(2) : symbol == 17 ? 3 + Bits(3) : 11 + Bits(7);
    if (at_.bit > inBits_) return InflateStatus::InputEnd;
    if ((symbol == 16 && index == 0) || index + times > count) return InflateStatus::InvalidBitLengthRepeat;
    const std::uint8_t repeated = symbol == 16 ? lengths[index - 1] : 0;
    std::fill_n(lengths + index, times, repeated);
    index += times;
  }
  // Limit stands for success here, in ReadDynamic and in Header: decoding may go on.
  return InflateStatus::Limit;
}

InflateStatus DeflateDecoder::ReadDynamic(BlockCodes& block) {
  const int literals = Bits(5) + 257, distances = Bits(5) + 1, codeLengths = Bits(4) + 4;
  if (at_.bit > inBits_) return InflateStatus::InputEnd;
  if (literals > 286 || distances > 30) return InflateStatus::TooManyLengthOrDistanceSymbols;
  // Room for 286 + 30 lengths. It first holds those of the code length code, which are built into
  // lengthCode before ReadCodeLengths overwrites them.
  std::uint8_t lengths[320] = {};
  for (int i = 0; i < codeLengths; ++i) lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(Bits(3));
  if (at_.bit > inBits_) return InflateStatus::InputEnd;
  // The code length code must be complete. zlib lets one with no codes at
  // all through, reads every length as 0 and then finds no end-of-block
  // code; it is refused here at once.
  HuffmanCode lengthCode;
  if (BuildHuffmanCode(lengthCode, lengths, 19) != 0 || lengthCode.count[0] == 19)
    return InflateStatus::InvalidCodeLengthsSet;
  // Both codes' lengths form one sequence, so a repeat may run from the literal/length part into
  // the distances.
  const InflateStatus read = ReadCodeLengths(lengthCode, lengths, literals + distances);
  if (read != InflateStatus::Limit) return read;
  if (lengths[256] == 0) return InflateStatus::MissingEndOfBlock;
  if (!UsableCode(BuildHuffmanCode(block.literals, lengths, literals), block.literals, literals))
    return InflateStatus::InvalidLiteralLengthsSet;
  if (!UsableCode(BuildHuffmanCode(block.distances, lengths + literals, distances), block.distances, distances))
    return InflateStatus::InvalidDistancesSet;
  return InflateStatus::Limit;
}

InflateStatus DeflateDecoder::Header() {
  at_.finalBlock = Bits(1) != 0;
  const int type = Bits(2);
  if (at_.bit > inBits_) return InflateStatus::InputEnd;
  if (type == 0) {
    // Stored data starts on a whole byte: bit 13 moves up to 16, bit 16 stays.
    at_.bit = (at_.bit + 7) & ~std::uint64_t{7};
    if (at_.bit + 32 > inBits_) return InflateStatus::InputEnd;
    const int length = Bits(16), complement = Bits(16);
    if (length != (~complement & 0xffff)) return InflateStatus::InvalidStoredBlockLengths;
    at_.storedLeft = static_cast<std::uint32_t>(length);
    at_.codes.reset();
    return InflateStatus::Limit;
  }
  if (type == 1) {
    at_.codes = FixedCodes();
    return InflateStatus::Limit;
  }
  if (type == 3) return InflateStatus::InvalidBlockType;
  // A restart point may still share the last tables. Overwriting them would change the codes it
  // resumes with, so it keeps those and new ones are made.
  if (!spare_ || spare_.use_count() > 1) spare_ = std::make_shared<BlockCodes>();
  const InflateStatus status = ReadDynamic(*spare_);
  if (status == InflateStatus::Limit) at_.codes = spare_;
  return status;
}

// An empty block ends at once. The position is exact after each byte, so a stop inside the block
// can be resumed from storedLeft.
InflateStatus DeflateDecoder::Stored(std::size_t stopAt) {
  while (at_.storedLeft > 0) {
    if (at_.out >= stopAt) return InflateStatus::Limit;
    if (at_.bit + 8 > inBits_) return InflateStatus::InputEnd;
    if (at_.out >= capacity_ && !Room(at_.out + 1)) return InflateStatus::Overflow;
    if (known_) known_[at_.out] = 1;
    out_[at_.out++] = in_[at_.bit >> 3];
    at_.bit += 8;
    --at_.storedLeft;
  }
  return InflateStatus::Ended;
}

InflateStatus DeflateDecoder::Huffman(const BlockCodes& block, std::size_t stopAt, RestartPoints* points,
                                      std::size_t spacing) {
  for (;;) {
    // Tested only between symbols, so a match can overshoot: one of length 258 begun a byte short
    // ends 257 past `stopAt`.
    if (at_.out >= stopAt) return InflateStatus::Limit;
    if (points && at_.out >= nextPoint_) {
      points->Offer(at_);
      nextPoint_ = at_.out + spacing;
    }
    int symbol = Decode(block.literals);
    if (symbol < 0) return InflateStatus::InvalidLiteralLengthCode;
    // Zeros read past the end can decode as a real symbol, so this comes before anything is
    // written.
    if (at_.bit > inBits_) return InflateStatus::InputEnd;
    if (symbol < 256) {
      if (at_.out >= capacity_ && !Room(at_.out + 1)) return InflateStatus::Overflow;
      if (known_) known_[at_.out] = 1;
      out_[at_.out++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) return InflateStatus::Ended;
    symbol -= 257;
    // The fixed code also has symbols 286 and 287, which stand for no length.
    if (symbol >= 29) return InflateStatus::InvalidLiteralLengthCode;
    const std::size_t length = kLengthBase[symbol] + static_cast<std::size_t>(Bits(kLengthExtra[symbol]));
    symbol = Decode(block.distances);
    if (symbol < 0 || symbol >= 30) return InflateStatus::InvalidDistanceCode;
    const std::size_t distance = kDistBase[symbol] + static_cast<std::size_t>(Bits(kDistExtra[symbol]));
    if (at_.bit > inBits_) return InflateStatus::InputEnd;
    if (distance > at_.out) return InflateStatus::InvalidDistanceTooFarBack;
    if (length > capacity_ - at_.out && !Room(at_.out + length)) return InflateStatus::Overflow;
    // Taken only after Room, which may move the buffers.
    std::uint8_t* to = out_ + at_.out;
    const std::uint8_t* from = to - distance;
    // Byte by byte and forwards, since source and target may overlap: distance 1 with length 5
    // repeats the last byte five times.
    for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    if (known_) {
      std::uint8_t* mark = known_ + at_.out;
      const std::uint8_t* markFrom = mark - distance;
      for (std::size_t i = 0; i < length; ++i) mark[i] = markFrom[i];
    }
    at_.out += length;
  }
}

InflateStatus DeflateDecoder::Run(const DecodePoint& from, std::size_t stopAt, RestartPoints* points,
                                  std::size_t spacing) {
  at_ = from;
  nextPoint_ = at_.out;
  for (;;) {
    // A point inside a block skips this and goes on with its saved codes or stored bytes.
    if (at_.AtBoundary()) {
      if (points) points->Offer(at_);
      const InflateStatus status = Header();
      if (status != InflateStatus::Limit) return status;
    }
    InflateStatus status;
    if (!at_.codes) {
      status = Stored(stopAt);
    } else {
      status = Huffman(*at_.codes, stopAt, points, spacing);
    }
    if (status != InflateStatus::Ended) return status;
    // Makes at_ a boundary again, so that the next round reads a header.
    at_.codes.reset();
    at_.storedLeft = 0;
    if (at_.finalBlock) return InflateStatus::Ended;
  }
}

// Points of one block are neighbours, so comparing with the point before counts its tables once.
// The shared fixed tables can count again after another block, so the total may exceed the tables
// held.
bool RestartPoints::NewTable(const DecodePoint& point, const DecodePoint* before) const {
  return point.codes && (!before || before->codes != point.codes);
}

void RestartPoints::Offer(const DecodePoint& point) {
  if (offered_++ % stride_ != 0) return;
  if (NewTable(point, points_.empty() ? nullptr : &points_.back())) ++tables_;
  points_.push_back(point);
  while (points_.size() > kMostPoints || tables_ > kMostTables) Thin();
}

// Keeping the even places fits the doubled stride: of offers 0 to 4 at stride 1, 0, 2 and 4 stay,
// 5 is passed over and 6 is kept next.
void RestartPoints::Thin() {
  std::size_t kept = 0;
  tables_ = 0;
  for (std::size_t i = 0; i < points_.size(); i += 2) {
    if (NewTable(points_[i], kept ? &points_[kept - 1] : nullptr)) ++tables_;
    if (kept != i) points_[kept] = std::move(points_[i]);
    ++kept;
  }
  points_.resize(kept);
  stride_ *= 2;
}

void RestartPoints::Clear() {
  points_.clear();
  tables_ = 0;
  offered_ = 0;
  stride_ = 1;
}

}  // namespace tessary
