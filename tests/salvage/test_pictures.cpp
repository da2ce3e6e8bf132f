// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/salvage/test_pictures.h"

#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace tessary::test {
namespace {

// Turns raw pixels into PNG and JPEG bytes and back, and builds or finds single PNG chunks byte by
// byte. Fatal library errors in WritePng and ReadJpeg leave through longjmp, so these two hold
// only plain data, while their callers EncodePng and DecodeJpeg own the strings, vectors and
// buffers. PngOut reaches libpng twice, as error pointer and as write pointer, so one object
// serves both callbacks.
struct PngOut {
  std::jmp_buf jump;
  std::string* bytes;
};

void PngWrite(png_structp png, png_bytep data, std::size_t size) {
  static_cast<PngOut*>(png_get_io_ptr(png))->bytes->append(reinterpret_cast<const char*>(data), size);
}
// Must exist though it does nothing: given a null flush function, libpng uses its own, which
// expects a FILE.
void PngFlush(png_structp) {}
// libpng requires that an error handler does not return.
[[noreturn]] void PngFail(png_structp png, png_const_charp) {
  std::longjmp(static_cast<PngOut*>(png_get_error_ptr(png))->jump, 1);
}

// No object with a destructor lives in this frame: libpng longjmps here.
bool WritePng(PngOut* out, png_bytepp rows, const Pixels* pixels, bool interlaced, std::size_t idatBytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, out, PngFail, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) return false;
  // Zero on the direct call, 1 after PngFail jumps. The locals `png` and `info` are not changed in
  // between, so they can still be freed.
  if (setjmp(out->jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngWrite, PngFlush);
  // libpng writes an IDAT chunk each time this buffer fills, so its size bounds the chunks.
  png_set_compression_buffer_size(png, idatBytes);
  // Fixed at four channels of 8 bits, so each row must hold width * 4 bytes.
  png_set_IHDR(png, info, pixels->width, pixels->height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// `pub` must stay first: libjpeg hands back a pointer to it, which the handlers cast to the whole
// struct.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool warned;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
// Negative levels are warnings about corrupt data, the others trace messages.
void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) reinterpret_cast<JpegErrors*>(cinfo->err)->warned = true;
}

// No object with a destructor lives in this frame: libjpeg longjmps here.
bool ReadJpeg(const unsigned char* data, std::size_t size, Pixels* pixels, unsigned char** buffer) {
  jpeg_decompress_struct in;
  JpegErrors errors;
  // Fills in the defaults, so the two handlers are replaced after it.
  in.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JpegFail;
  errors.pub.emit_message = JpegMessage;
  errors.warned = false;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&in);
    return false;
  }
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
  jpeg_read_header(&in, TRUE);
  jpeg_start_decompress(&in);
  // The output sizes are set only once decompression has started. The buffer goes out through the
  // caller's pointer, so it can be freed even after a jump.
  const std::size_t stride = std::size_t{in.output_width} * in.output_components;
  *buffer = static_cast<unsigned char*>(std::malloc(stride * in.output_height));
  while (in.output_scanline < in.output_height) {
    JSAMPROW row = *buffer + stride * in.output_scanline;
    jpeg_read_scanlines(&in, &row, 1);
  }
  jpeg_finish_decompress(&in);
  pixels->width = in.output_width;
  pixels->height = in.output_height;
  pixels->channels = in.output_components;
  jpeg_destroy_decompress(&in);
  // libjpeg patches over corrupt data and carries on, so a warning alone must refuse the picture.
  return !errors.warned;
}

}  // namespace

Pixels BusyPicture(std::uint32_t width, std::uint32_t height, int channels) {
  Pixels pixels{width, height, channels, {}};
  pixels.data.resize(std::size_t{width} * height * channels);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        // The seed is fixed and unsigned arithmetic wraps, so each run gives the same picture.
        // Noise comes from the upper bits, as the low ones repeat quickly.
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) % 24);
        // For x = 10, y = 4, c = 1 the gradient is 120 % 90 = 30, and noise of 0 to 23 brings it
        // to at most 53.
        std::uint8_t value = static_cast<std::uint8_t>(((x * 3 + y * 5 + c * 70) % 90) + noise);  // 0..113
        if (channels == 4 && c == 3) value = 255;
        pixels.data[(std::size_t{y} * width + x) * channels + c] = value;
      }
  return pixels;
}

std::string EncodePng(const Pixels& pixels, bool interlaced, std::size_t idatBytes) {
  std::string bytes;
  PngOut out;
  out.bytes = &bytes;
  std::vector<png_bytep> rows(pixels.height);
  for (std::uint32_t y = 0; y < pixels.height; ++y) rows[y] = const_cast<png_bytep>(pixels.Row(y));
  // On failure the bytes written so far are dropped and the result is empty.
  if (!WritePng(&out, rows.data(), &pixels, interlaced, idatBytes)) return {};
  return bytes;
}

std::optional<Pixels> DecodePng(const std::string& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // Asks libpng to convert whatever the file holds. PNG_IMAGE_SIZE depends on it, so it is set
  // before the resize.
  image.format = PNG_FORMAT_RGBA;
  Pixels pixels{image.width, image.height, 4, {}};
  pixels.data.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return pixels;
}

std::string EncodeJpeg(const Pixels& pixels, bool progressive, int quality) {
  jpeg_compress_struct out;
  jpeg_error_mgr errors;
  // The standard error manager exits the process on a fatal error, so there is no failure result.
  out.err = jpeg_std_error(&errors);
  jpeg_create_compress(&out);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from null, libjpeg allocates the buffer and leaves it to the caller to free; pointer
  // and size are final only after jpeg_finish_compress.
  jpeg_mem_dest(&out, &buffer, &size);
  out.image_width = pixels.width;
  out.image_height = pixels.height;
  out.input_components = pixels.channels;
  out.in_color_space = pixels.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Depends on the colour space set above and resets the rest, so quality and progression follow
  // it.
  jpeg_set_defaults(&out);
  jpeg_set_quality(&out, quality, TRUE);
  if (progressive) jpeg_simple_progression(&out);
  jpeg_start_compress(&out, TRUE);
  while (out.next_scanline < out.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.Row(out.next_scanline));
    jpeg_write_scanlines(&out, &row, 1);
  }
  jpeg_finish_compress(&out);
  jpeg_destroy_compress(&out);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

std::optional<Pixels> DecodeJpeg(const std::string& jpeg) {
  Pixels pixels;
  unsigned char* buffer = nullptr;
  const bool ok = ReadJpeg(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &pixels, &buffer);
  if (ok) pixels.data.assign(buffer, buffer + std::size_t{pixels.width} * pixels.height * pixels.channels);
  // Still null if ReadJpeg failed before allocating, which free accepts.
  std::free(buffer);
  if (!ok) return std::nullopt;
  return pixels;
}

std::string PngChunk(const std::string& type, const std::string& data) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The CRC covers type and data but not the length.
  const std::string covered = type + data;
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(covered.data()), static_cast<uInt>(covered.size())));
  return be32(static_cast<std::uint32_t>(data.size())) + covered + be32(crc);
}

std::pair<std::size_t, std::size_t> FindChunk(const std::string& png, const std::string& type) {
  // Skips the PNG signature.
  std::size_t pos = 8;
  while (pos + 8 <= png.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + pos);
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    if (png.compare(pos + 4, 4, type) == 0) return {pos + 8, length};
    // Length, type and CRC take 4 bytes each: an IHDR at 8 with 13 bytes of data puts the next
    // chunk at 33.
    pos += 12 + length;
  }
  return {std::string::npos, 0};
}

}  // namespace tessary::test
