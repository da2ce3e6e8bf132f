// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/picture/partial_jpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessary {
namespace {

// Zero bytes in a row within a scan's entropy-coded data: a wiped stretch,
// when the data shows damage besides. Huffman codes can be all zero bits, so
// a flat stretch of a picture with optimised tables (the grey this writes
// among them) holds runs of zero bytes: a run alone is no damage.
constexpr std::size_t kJpegWipe = 256;
// A progressive JPEG may have this many scans; each may cover the picture.
constexpr int kMostScans = 500;

// Where each scan's SOS marker begins, where the markers' framing breaks
// (or the data ends), and where the first run of zero bytes in a scan's data
// begins (the framing's break when none).
struct JpegLayout {
  std::vector<std::size_t> scanStarts;
  std::size_t damage = 0;
  std::size_t zeroRun = 0;
};

bool Restart(unsigned char code) { return code >= 0xd0 && code <= 0xd7; }

JpegLayout Walk(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  JpegLayout layout;
  layout.damage = n;
  std::size_t pos = 2;  // past SOI
  while (pos < n) {
    if (p[pos] != 0xff) {
      layout.damage = pos;
      break;
    }
    std::size_t at = pos;
    while (at < n && p[at] == 0xff) ++at;  // fill bytes
    if (at >= n) break;
    const unsigned char code = p[at];
    if (code == 0xd9) break;  // EOI
    if (code == 0x00) {
      layout.damage = pos;
      break;
    }
    if (Restart(code) || code == 0x01) {
      pos = at + 1;
      continue;
    }
    if (n - at < 3) break;
    const std::size_t length = (std::size_t{p[at + 1]} << 8) | p[at + 2];
    if (length < 2) {
      layout.damage = pos;
      break;
    }
    const std::size_t end = at + 1 + length;
    if (end > n) break;
    if (code != 0xda) {
      pos = end;
      continue;
    }
    layout.scanStarts.push_back(pos);
    // The scan's data runs to the next marker other than a restart.
    std::size_t next = end;
    while (next + 1 < n && !(p[next] == 0xff && p[next + 1] != 0x00 && !Restart(p[next + 1]))) ++next;
    if (next + 1 >= n) next = n;
    if (layout.zeroRun == 0) {
      const std::size_t zeros = FirstZeroRun(bytes, end, next, kJpegWipe);
      if (zeros < next) layout.zeroRun = zeros;
    }
    pos = next;
  }
  if (layout.zeroRun == 0 || layout.zeroRun > layout.damage) layout.zeroRun = layout.damage;
  return layout;
}

// Everything libjpeg touches for one reading and writing. Plain data:
// libjpeg's errors longjmp past the frames that use it, so nothing in it has
// a destructor; JpegBeforeDamage owns it and frees what it points to.
struct JpegRun {
  std::jmp_buf jump;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  jpeg_source_mgr source;
  jpeg_decompress_struct in;
  jpeg_compress_struct out;
  bool inMade;
  bool outMade;
  const unsigned char* data;
  std::size_t size;
  std::uint64_t maxPixels;
  std::size_t maxMemory;

  bool ranOut;          // the data ended before EOI
  bool warned;          // libjpeg found a scan's data corrupt, anywhere
  int errorScan;        // the scan an error stopped the reading in, 0 when none
  bool damaged;         // libjpeg found the data corrupt, first:
  int damagedScan;      // in this scan,
  JDIMENSION damagedRow;  // at this iMCU row,
  int damagedComponents[MAX_COMPS_IN_SCAN];  // of these components
  int damagedComponentCount;
  jvirt_barray_ptr* coefficients;
  unsigned char* written;
  unsigned long writtenSize;
};

JpegRun* RunOf(j_common_ptr cinfo) { return static_cast<JpegRun*>(cinfo->client_data); }

[[noreturn]] void OnError(j_common_ptr cinfo) {
  JpegRun* run = RunOf(cinfo);
  if (cinfo->is_decompressor) run->errorScan = run->in.input_scan_number;
  std::longjmp(run->jump, 1);
}

// The scan and iMCU row being read are where the damage starts, when the
// first damage is met there.
void MarkDamage(JpegRun* run) {
  const jpeg_decompress_struct& in = run->in;
  if (run->damaged || in.input_scan_number < 1 || in.input_iMCU_row >= in.total_iMCU_rows) return;
  run->damaged = true;
  run->damagedScan = in.input_scan_number;
  run->damagedRow = in.input_iMCU_row;
  run->damagedComponentCount = std::clamp(in.comps_in_scan, 0, MAX_COMPS_IN_SCAN);
  for (int i = 0; i < run->damagedComponentCount; ++i) run->damagedComponents[i] = in.cur_comp_info[i]->component_index;
}

// A warning while a scan's data is read says the data is corrupt there, or
// the Huffman decoder needed bits past the end.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0 || !cinfo->is_decompressor) return;
  JpegRun* run = RunOf(cinfo);
  if (run->in.input_scan_number >= 1) run->warned = true;
  MarkDamage(run);
}

void OnOutput(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
  JpegRun* run = RunOf(cinfo);
  if (cinfo->is_decompressor && run->in.input_scan_number > kMostScans) OnError(cinfo);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Past the bytes before the damage there is only an EOI, as often as asked.
boolean FillInput(j_decompress_ptr cinfo) {
  static const JOCTET kEoi[2] = {0xff, 0xd9};
  JpegRun* run = RunOf(reinterpret_cast<j_common_ptr>(cinfo));
  run->ranOut = true;
  // The arithmetic decoder reads on in zeros without a warning; the Huffman
  // decoder reads ahead, and warns when it needs what is not there.
  if (cinfo->arith_code) MarkDamage(run);
  cinfo->src->next_input_byte = kEoi;
  cinfo->src->bytes_in_buffer = sizeof kEoi;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  while (static_cast<unsigned long>(count) > source->bytes_in_buffer) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillInput(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// What the coefficients of the whole picture take.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& in) {
  std::uint64_t bytes = 0;
  for (int ci = 0; ci < in.num_components; ++ci) {
    const jpeg_component_info& c = in.comp_info[ci];
    const std::uint64_t h = std::max(c.h_samp_factor, 1), v = std::max(c.v_samp_factor, 1);
    bytes += (c.width_in_blocks + h - 1) / h * h * ((c.height_in_blocks + v - 1) / v * v) * sizeof(JBLOCK);
  }
  return bytes;
}

void Prepare(JpegRun* run, const unsigned char* data, std::size_t size, const PictureLimits& limits) {
  std::memset(run, 0, sizeof *run);
  run->data = data;
  run->size = size;
  run->maxPixels = limits.maxPixels;
  run->maxMemory = limits.maxMemory;
  jpeg_std_error(&run->errors);
  run->errors.error_exit = OnError;
  run->errors.emit_message = OnMessage;
  run->errors.output_message = OnOutput;
  run->progress.progress_monitor = OnProgress;
  run->source.init_source = InitSource;
  run->source.fill_input_buffer = FillInput;
  run->source.skip_input_data = SkipInput;
  run->source.resync_to_restart = jpeg_resync_to_restart;
  run->source.term_source = TermSource;
  run->source.next_input_byte = data;
  run->source.bytes_in_buffer = size;
}

// Every libjpeg call for the reading is made in this frame or below it, and
// it holds nothing with a destructor: an error longjmps back here.
bool ReadCoefficients(JpegRun* run) {
  if (setjmp(run->jump) != 0) return false;
  run->in.err = &run->errors;
  run->in.client_data = run;  // kept by the creation, which may fail already
  run->inMade = true;         // the struct is zeroed, so destroying a half-made one is safe
  jpeg_create_decompress(&run->in);
  run->in.mem->max_memory_to_use = static_cast<long>(run->maxMemory);
  run->in.src = &run->source;
  jpeg_save_markers(&run->in, JPEG_APP0 + 2, 0xffff);
  jpeg_read_header(&run->in, TRUE);
  // A hostile header is refused before its picture's size is allocated.
  if (std::uint64_t{run->in.image_width} * run->in.image_height > run->maxPixels ||
      CoefficientBytes(run->in) > run->maxMemory)
    return false;
  run->in.progress = &run->progress;
  run->coefficients = jpeg_read_coefficients(&run->in);
  return run->coefficients != nullptr;
}

// Takes out every coefficient of the damaged scan's components from the
// damaged iMCU row down: those blocks become mid grey.
void ClearFromDamage(JpegRun* run) {
  jpeg_decompress_struct& in = run->in;
  for (int i = 0; i < run->damagedComponentCount; ++i) {
    const int ci = run->damagedComponents[i];
    if (ci < 0 || ci >= in.num_components) continue;
    const jpeg_component_info& c = in.comp_info[ci];
    const JDIMENSION v = static_cast<JDIMENSION>(std::max(c.v_samp_factor, 1));
    const JDIMENSION h = static_cast<JDIMENSION>(std::max(c.h_samp_factor, 1));
    const JDIMENSION rows = (c.height_in_blocks + v - 1) / v * v;
    const JDIMENSION width = (c.width_in_blocks + h - 1) / h * h;
    for (JDIMENSION row = run->damagedRow * v; row < rows; row += v) {
      JBLOCKARRAY blocks = in.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&in), run->coefficients[ci], row, v, TRUE);
      for (JDIMENSION k = 0; k < v; ++k) std::memset(blocks[k], 0, std::size_t{width} * sizeof(JBLOCK));
    }
  }
}

// Every libjpeg call for the writing is made in this frame or below it, and
// it holds nothing with a destructor: an error longjmps back here.
bool WriteCoefficients(JpegRun* run, bool clear) {
  if (setjmp(run->jump) != 0) return false;
  if (clear) ClearFromDamage(run);
  run->out.err = &run->errors;
  run->out.client_data = run;
  run->outMade = true;
  jpeg_create_compress(&run->out);
  run->out.mem->max_memory_to_use = static_cast<long>(run->maxMemory);
  jpeg_mem_dest(&run->out, &run->written, &run->writtenSize);
  jpeg_copy_critical_parameters(&run->in, &run->out);
  run->out.optimize_coding = TRUE;
  if (run->in.saw_JFIF_marker) {
    run->out.density_unit = run->in.density_unit;
    run->out.X_density = run->in.X_density;
    run->out.Y_density = run->in.Y_density;
  }
  jpeg_write_coefficients(&run->out, run->coefficients);
  for (jpeg_saved_marker_ptr marker = run->in.marker_list; marker; marker = marker->next)
    if (marker->marker == JPEG_APP0 + 2 && marker->data_length >= 12 && std::memcmp(marker->data, "ICC_PROFILE", 12) == 0)
      jpeg_write_marker(&run->out, marker->marker, marker->data, marker->data_length);
  jpeg_finish_compress(&run->out);
  return true;
}

// Frees what the run holds, however far it got.
struct RunOwner {
  explicit RunOwner(JpegRun& owned) : run(owned) {}
  RunOwner(const RunOwner&) = delete;
  RunOwner& operator=(const RunOwner&) = delete;
  JpegRun& run;
  ~RunOwner() {
    if (run.outMade) jpeg_destroy_compress(&run.out);
    if (run.inMade) jpeg_destroy_decompress(&run.in);
    std::free(run.written);
  }
};

std::string Lines(JDIMENSION lines, JDIMENSION height) {
  return std::to_string(lines) + " of " + std::to_string(height) + (height == 1 ? " scanline" : " scanlines");
}

}  // namespace

std::optional<PartialPicture> JpegBeforeDamage(std::string_view bytes, const PictureLimits& limits) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xff || static_cast<unsigned char>(bytes[1]) != 0xd8)
    return std::nullopt;
  const JpegLayout layout = Walk(bytes);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // libjpeg's structs are large; they live on the heap, owned here.
  auto first = std::make_unique<JpegRun>();
  std::optional<RunOwner> firstOwner;
  auto readUpTo = [&](std::size_t end) {
    firstOwner.reset();
    Prepare(first.get(), data, end, limits);
    firstOwner.emplace(*first);
    return ReadCoefficients(first.get());
  };
  bool read = readUpTo(layout.damage);
  // Damage shown (the data cut, corrupt, the framing broken): a run of zero
  // bytes before it is where it starts, and what was read from the run on
  // is not the picture's.
  const bool damageShown = !read || first->warned || first->ranOut || layout.damage < bytes.size();
  if (damageShown && layout.zeroRun < layout.damage) read = readUpTo(layout.zeroRun);
  // A later scan of a progressive picture damaged (or stopping the reading):
  // the scans before it, read again without it.
  const int badScan = read ? (first->damaged ? first->damagedScan : 0) : first->errorScan;
  JpegRun* chosen = first.get();
  std::unique_ptr<JpegRun> second;
  std::optional<RunOwner> secondOwner;
  bool clear = read && first->damaged;
  int scansKept = 0;
  if (first->in.progressive_mode && badScan >= 2 && static_cast<std::size_t>(badScan) <= layout.scanStarts.size()) {
    const std::size_t cut = layout.scanStarts[static_cast<std::size_t>(badScan) - 1];
    firstOwner.reset();
    second = std::make_unique<JpegRun>();
    Prepare(second.get(), data, cut, limits);
    secondOwner.emplace(*second);
    if (!ReadCoefficients(second.get())) return std::nullopt;
    chosen = second.get();
    clear = false;
    scansKept = badScan - 1;
  } else if (!read) {
    return std::nullopt;
  }
  JpegRun& run = *chosen;
  const JDIMENSION height = run.in.image_height;
  const JDIMENSION rowHeight = static_cast<JDIMENSION>(std::max(run.in.max_v_samp_factor, 1) * DCTSIZE);
  const auto linesKept = static_cast<JDIMENSION>(std::min<std::uint64_t>(std::uint64_t{run.damagedRow} * rowHeight, height));
  if (clear && run.damagedScan == 1 && run.damagedRow == 0) return std::nullopt;  // not one row decoded
  std::string how;
  if (scansKept > 0)
    how = "progressive: its first " + std::to_string(scansKept) + (scansKept == 1 ? " scan" : " scans") +
          " decoded, the picture at their lower quality";
  else if (clear && run.in.progressive_mode)
    how = "progressive: scan " + std::to_string(run.damagedScan) + " decoded down to scanline " +
          std::to_string(linesKept) + " of " + std::to_string(height) + ", the rest left grey";
  else if (clear)
    how = "the first " + Lines(linesKept, height) + " decoded, the rest left grey";
  else if (run.in.progressive_mode && run.ranOut)
    how = "progressive: its first " + std::to_string(run.in.input_scan_number) +
          (run.in.input_scan_number == 1 ? " scan" : " scans") + " decoded, the picture at their lower quality";
  else
    how = "all " + std::to_string(height) + (height == 1 ? " scanline" : " scanlines") + " decoded";
  if (!WriteCoefficients(&run, clear)) return std::nullopt;
  PartialPicture picture;
  picture.bytes.assign(reinterpret_cast<const char*>(run.written), run.writtenSize);
  picture.width = run.in.image_width;
  picture.height = height;
  picture.how = std::move(how);
  picture.whole = !damageShown;
  return picture;
}

}  // namespace tessary
