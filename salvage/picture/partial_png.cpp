// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/picture/partial_png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessary {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kIhdrEnd = 8 + 4 + 4 + 13 + 4;
// IDAT data is Deflate data, which holds no 16 zero bytes in a row: such a
// run is a wiped stretch (as salvage/deflate/deflate_realign.h judges).
constexpr std::size_t kDeflateWipe = 16;
// A flipped bit is looked for in chunks up to this long: the CRC-32 of a
// longer one matches some single flip of damage that is no flip too often.
constexpr std::size_t kMostFlipSearch = std::size_t{1} << 20;
constexpr png_uint_32 kMostSide = png_uint_32{1} << 20;

std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t Crc(const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), data, static_cast<uInt>(size)));
}

bool ChunkLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ChunkType(const unsigned char* type) { return std::all_of(type, type + 4, ChunkLetter); }

// An ancillary chunk the reader may go without; not one whose first
// letter's case may be the flipped bit of a critical chunk's type.
bool MayLeaveOut(const unsigned char* type) {
  if (!(type[0] & 0x20)) return false;
  char upper[4] = {static_cast<char>(type[0] & ~0x20), static_cast<char>(type[1]), static_cast<char>(type[2]),
                   static_cast<char>(type[3])};
  for (const char* critical : {"IHDR", "PLTE", "IDAT", "IEND"})
    if (std::memcmp(upper, critical, 4) == 0) return false;
  return true;
}

// Which byte of `covered` one flipped bit lies in, when one flipped bit is
// what makes its CRC-32 differ from `stored`. The CRC-32s of two equally
// long messages differ by a value that depends only on where they differ:
// a flip in byte i contributes table[bit], carried through the bytes after i
// as through zero bytes.
std::optional<std::size_t> FlippedByte(const unsigned char* covered, std::size_t size, std::uint32_t stored) {
  if (size == 0 || size > kMostFlipSearch) return std::nullopt;
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  const std::uint32_t difference = Crc(covered, size) ^ stored;
  if (difference == 0) return std::nullopt;
  std::uint32_t carried[8];
  for (int bit = 0; bit < 8; ++bit) carried[bit] = table[1u << bit];
  for (std::size_t after = 0; after < size; ++after) {
    for (std::uint32_t& value : carried) {
      if (value == difference) return size - 1 - after;
      value = table[value & 0xff] ^ (value >> 8);
    }
  }
  return std::nullopt;
}

struct Piece {
  std::size_t begin;
  std::size_t end;
};

// The stretches of the PNG that reach libpng: the signature, IHDR and every
// chunk after it up to the damage, the damaged chunk cut where its damage
// starts. Nullopt unless the PNG opens with a proven IHDR. `clean` says
// whether every chunk proved out up to IEND.
std::optional<std::vector<Piece>> BeforeDamage(std::string_view bytes, bool& clean) {
  clean = false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n < kIhdrEnd || std::memcmp(p, kSignature, 8) != 0) return std::nullopt;
  if (Be32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0 || Crc(p + 12, 17) != Be32(p + 29)) return std::nullopt;
  std::vector<Piece> pieces{{0, kIhdrEnd}};
  std::size_t pos = kIhdrEnd;
  while (n - pos >= 8) {
    const std::uint32_t length = Be32(p + pos);
    const unsigned char* type = p + pos + 4;
    if (length > 0x7fffffffu || !ChunkType(type)) break;  // the framing breaks here
    const bool idat = std::memcmp(type, "IDAT", 4) == 0;
    const std::size_t dataBegin = pos + 8;
    if (length > n - dataBegin || n - dataBegin - length < 4) {  // cut short
      pieces.push_back({pos, idat ? FirstZeroRun(bytes, dataBegin, n, kDeflateWipe) : dataBegin});
      break;
    }
    const std::size_t crcAt = dataBegin + length;
    const std::size_t next = crcAt + 4;
    const std::uint32_t stored = Be32(p + crcAt);
    if (Crc(type, length + 4) == stored) {
      pieces.push_back({pos, next});
      if (std::memcmp(type, "IEND", 4) == 0) {
        clean = true;  // unless a chunk was left out
        for (std::size_t i = 1; i < pieces.size(); ++i) clean = clean && pieces[i].begin == pieces[i - 1].end;
        break;
      }
      pos = next;
      continue;
    }
    const bool framingGoesOn = n - next < 8 || (Be32(p + next) <= 0x7fffffffu && ChunkType(p + next + 4));
    if (MayLeaveOut(type) && framingGoesOn) {
      pos = next;
      continue;
    }
    std::size_t damage = dataBegin;
    if (const std::optional<std::size_t> flipped = FlippedByte(type, length + 4, stored))
      damage = pos + 4 + *flipped;
    else if (idat)
      damage = FirstZeroRun(bytes, dataBegin, crcAt, kDeflateWipe);
    if (damage == crcAt) damage = dataBegin;  // somewhere in the chunk: none of it
    if (damage >= dataBegin) pieces.push_back({pos, damage});
    break;
  }
  return pieces;
}

// Everything libpng touches for one picture. Plain data: libpng's errors
// longjmp past the frames that use it, so nothing in it has a destructor;
// PngBeforeDamage owns it and frees what it points to.
struct PngRun {
  std::jmp_buf jump;
  png_structp read = nullptr;
  png_infop readInfo = nullptr;
  png_structp write = nullptr;
  png_infop writeInfo = nullptr;
  bool writerFailed = false;  // the error came from the writer: nothing is kept

  std::size_t budget = 0;  // bytes allocated and written, at most
  std::size_t used = 0;    // allocated through the counters below
  std::size_t peak = 0;
  std::string* out = nullptr;

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool sixteen = false;
  int passes = 1;
  std::size_t rowBytes = 0;
  unsigned char* image = nullptr;  // interlaced: every row; else one transparent row
  bool started = false;            // the writer has the header
  png_uint_32 rowsWritten = 0;     // non-interlaced: rows decoded and written
  png_uint_32 rowsDecoded = 0;     // interlaced: rows of passes that brought pixels
  png_uint_32 rowsSeen[7] = {};    // interlaced: rows each pass went past
  bool ended = false;              // IEND came
};

PngRun* RunOf(png_structp png) { return static_cast<PngRun*>(png_get_error_ptr(png)); }

void Note(PngRun* run) { run->peak = std::max(run->peak, run->used + (run->out ? run->out->size() : 0)); }

// Every allocation of libpng and of the image beside it goes through these,
// so the budget holds whatever a header claims. A size header before each
// block lets the count go down on release.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(PngRun* run, std::size_t size) {
  if (size > run->budget || run->used + (run->out ? run->out->size() : 0) > run->budget - size) return nullptr;
  auto* block = static_cast<unsigned char*>(std::calloc(1, size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  run->used += size;
  Note(run);
  return block + kHeader;
}

void Release(PngRun* run, void* memory) {
  if (!memory) return;
  unsigned char* block = static_cast<unsigned char*>(memory) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  run->used -= size;
  std::free(block);
}

png_voidp PngAllocate(png_structp png, png_alloc_size_t size) {
  return Allocate(static_cast<PngRun*>(png_get_mem_ptr(png)), size);
}

void PngRelease(png_structp png, png_voidp memory) { Release(static_cast<PngRun*>(png_get_mem_ptr(png)), memory); }

[[noreturn]] void OnError(png_structp png, png_const_charp) {
  PngRun* run = RunOf(png);
  if (png == run->write) run->writerFailed = true;
  std::longjmp(run->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Appends without throwing: libpng's frames lie between here and the jump.
bool Append(PngRun* run, const unsigned char* data, std::size_t size) noexcept {
  if (run->used > run->budget || size > run->budget - run->used || run->out->size() > run->budget - run->used - size)
    return false;
  try {
    run->out->append(reinterpret_cast<const char*>(data), size);
  } catch (...) {
    return false;
  }
  Note(run);
  return true;
}

void OnWrite(png_structp png, png_bytep data, std::size_t size) {
  if (!Append(static_cast<PngRun*>(png_get_io_ptr(png)), data, size)) png_error(png, "the picture outgrows its budget");
}

void OnFlush(png_structp) {}

void StartWriter(PngRun* run, png_structp read, png_infop info) {
  run->write = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, run, OnError, OnWarning, run, PngAllocate, PngRelease);
  if (!run->write) png_error(read, "no writer");
  run->writeInfo = png_create_info_struct(run->write);
  if (!run->writeInfo) png_error(read, "no writer");
  png_set_benign_errors(run->write, 1);
  png_set_write_fn(run->write, run, OnWrite, OnFlush);
  png_set_IHDR(run->write, run->writeInfo, run->width, run->height, run->sixteen ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // How the samples are meant stays as it was.
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(read, info, &gamma)) png_set_gAMA_fixed(run->write, run->writeInfo, gamma);
  int intent = 0;
  if (png_get_sRGB(read, info, &intent)) png_set_sRGB(run->write, run->writeInfo, intent);
  png_uint_32 xDensity = 0, yDensity = 0;
  int unit = 0;
  if (png_get_pHYs(read, info, &xDensity, &yDensity, &unit))
    png_set_pHYs(run->write, run->writeInfo, xDensity, yDensity, unit);
  png_write_info(run->write, run->writeInfo);
  run->started = true;
}

// IHDR read: every pixel becomes RGBA of the original's sample depth.
void OnInfo(png_structp png, png_infop info) {
  PngRun* run = RunOf(png);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (width != run->width || height != run->height) png_error(png, "not the IHDR checked");
  run->sixteen = depth == 16;
  png_set_expand(png);  // a palette, grey below 8 bits and tRNS become samples and alpha
  if (!(colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, run->sixteen ? 0xffff : 0xff, PNG_FILLER_AFTER);
  run->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  run->rowBytes = png_get_rowbytes(png, info);
  if (run->rowBytes != std::size_t{width} * (run->sixteen ? 8 : 4)) png_error(png, "not RGBA");
  const std::uint64_t held = run->passes > 1 ? std::uint64_t{run->rowBytes} * height : run->rowBytes;
  if (held > run->budget || !(run->image = static_cast<unsigned char*>(Allocate(run, static_cast<std::size_t>(held)))))
    png_error(png, "the picture outgrows its budget");
  StartWriter(run, png, info);
}

void OnRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
  PngRun* run = RunOf(png);
  if (!run->started || number >= run->height) return;
  if (run->passes > 1) {
    if (pass >= 0 && pass < 7) run->rowsSeen[pass] = std::max(run->rowsSeen[pass], number + 1);
    if (!row) return;
    png_progressive_combine_row(png, run->image + std::size_t{number} * run->rowBytes, row);
    ++run->rowsDecoded;
    return;
  }
  if (!row || number != run->rowsWritten) return;  // a non-interlaced PNG's rows come in order
  png_write_row(run->write, row);
  ++run->rowsWritten;
}

void OnEnd(png_structp png, png_infop) { RunOf(png)->ended = true; }

// Every libpng call for the picture is made in this frame or below it, and
// it holds nothing with a destructor: an error longjmps back here. Reading
// stops at the end of the pieces or at its first error; the rows read so far
// stand, and the rest is written transparent.
bool Decode(PngRun* run, const Piece* pieces, std::size_t count, const unsigned char* bytes) {
  if (setjmp(run->jump) == 0) {
    run->read = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, run, OnError, OnWarning, run, PngAllocate, PngRelease);
    if (!run->read) return false;
    run->readInfo = png_create_info_struct(run->read);
    if (!run->readInfo) return false;
    png_set_user_limits(run->read, kMostSide, kMostSide);
    png_set_chunk_malloc_max(run->read, std::min<png_alloc_size_t>(run->budget / 4, 8u << 20));
    png_set_chunk_cache_max(run->read, 128);
    png_set_benign_errors(run->read, 1);
    png_set_progressive_read_fn(run->read, run, OnInfo, OnRow, OnEnd);
    for (std::size_t i = 0; i < count; ++i)
      png_process_data(run->read, run->readInfo, const_cast<unsigned char*>(bytes + pieces[i].begin),
                       pieces[i].end - pieces[i].begin);
  } else if (run->writerFailed) {
    return false;
  }
  if (!run->started || (run->passes > 1 ? run->rowsDecoded : run->rowsWritten) == 0) return false;
  if (setjmp(run->jump) != 0) return false;
  if (run->passes > 1) {
    for (png_uint_32 y = 0; y < run->height; ++y) png_write_row(run->write, run->image + std::size_t{y} * run->rowBytes);
  } else {
    std::memset(run->image, 0, run->rowBytes);
    // Rows of zeros need no filter: trying each costs more than the rest.
    png_set_filter(run->write, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    for (png_uint_32 y = run->rowsWritten; y < run->height; ++y) png_write_row(run->write, run->image);
  }
  png_write_end(run->write, nullptr);
  return true;
}

// Frees what the run holds, however far it got.
struct RunOwner {
  PngRun& run;
  ~RunOwner() {
    if (run.write) png_destroy_write_struct(&run.write, run.writeInfo ? &run.writeInfo : nullptr);
    if (run.read) png_destroy_read_struct(&run.read, run.readInfo ? &run.readInfo : nullptr, nullptr);
    Release(&run, run.image);
  }
};

std::string How(const PngRun& run) {
  const std::string of = " of " + std::to_string(run.height) + (run.height == 1 ? " row" : " rows");
  if (run.passes == 1) {
    if (run.rowsWritten == run.height) return "all" + of.substr(3) + " decoded";
    return "the first " + std::to_string(run.rowsWritten) + of + " decoded, the rest left transparent";
  }
  // Passes a small picture has no pixels in are never seen.
  int last = 0;
  for (int pass = 0; pass < 7; ++pass)
    if (run.rowsSeen[pass] > 0) last = pass;
  const int whole = last + (run.rowsSeen[last] == run.height ? 1 : 0);
  if (run.ended || whole == 7) return "all 7 passes of the interlaced picture decoded";
  const std::string partPass = run.rowsSeen[whole] == 0 ? std::string()
                                                       : " and pass " + std::to_string(whole + 1) + " down to row " +
                                                             std::to_string(run.rowsSeen[whole]) + of;
  if (whole == 0) return "interlaced: its first pass decoded down to row " + std::to_string(run.rowsSeen[0]) + of +
                         ", the rest left transparent";
  return "interlaced: " + std::to_string(whole) + " of 7 passes decoded" + partPass +
         ", the picture at their coarser detail";
}

}  // namespace

std::optional<PngSize> PngHeaderSize(std::string_view bytes) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.size() < 24 || !bytes.starts_with(kSignature) || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return PngSize{Be32(data + 16), Be32(data + 20)};
}

std::optional<PartialPicture> PngBeforeDamage(std::string_view bytes, const PictureLimits& limits, PngCost* cost) {
  bool clean = false;
  const std::optional<std::vector<Piece>> pieces = BeforeDamage(bytes, clean);
  if (!pieces) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const PngSize size = PngHeaderSize(bytes).value_or(PngSize{});
  const png_uint_32 width = size.width, height = size.height;
  // A hostile header is refused before libpng sees it.
  if (width == 0 || height == 0 || width > kMostSide || height > kMostSide ||
      std::uint64_t{width} * height > limits.maxPixels)
    return std::nullopt;
  std::string out;
  PngRun run;
  run.budget = limits.maxMemory;
  run.out = &out;
  run.width = width;
  run.height = height;
  bool kept = false;
  {
    RunOwner owner{run};
    kept = Decode(&run, pieces->data(), pieces->size(), data);
  }
  if (cost) cost->peakBytes = run.peak;
  if (!kept) return std::nullopt;
  PartialPicture picture;
  picture.how = How(run);
  picture.whole = clean && (run.passes > 1 ? run.ended : run.rowsWritten == height);
  picture.bytes = std::move(out);
  picture.width = width;
  picture.height = height;
  return picture;
}

}  // namespace tessary
