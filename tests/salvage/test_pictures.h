// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Pictures written and read back with libpng and libjpeg, for tests: small,
// made in the test, never stored as binary files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessary::test {

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 4;                 // RGBA for PNG, RGB (or 1, grey) for JPEG
  std::vector<std::uint8_t> data;  // rows top down

  const std::uint8_t* Row(std::uint32_t y) const { return data.data() + std::size_t{y} * width * channels; }
};

// Opaque pixels no compressor makes small: a gradient under noise, never
// mid grey.
Pixels BusyPicture(std::uint32_t width, std::uint32_t height, int channels);

// A PNG of `pixels` (RGBA, 8 bits); `idatBytes` bounds its IDAT chunks.
std::string EncodePng(const Pixels& pixels, bool interlaced = false, std::size_t idatBytes = 8192);
// The PNG decoded to RGBA, 8 bits; nullopt when libpng finds it invalid.
std::optional<Pixels> DecodePng(const std::string& png);

// A JPEG of `pixels` (RGB or grey), baseline or progressive.
std::string EncodeJpeg(const Pixels& pixels, bool progressive = false, int quality = 90);
// The JPEG decoded (RGB or grey); nullopt when libjpeg finds it invalid or
// corrupt (any warning).
std::optional<Pixels> DecodeJpeg(const std::string& jpeg);

// A chunk of a PNG: its length, type, data and CRC-32.
std::string PngChunk(const std::string& type, const std::string& data);
// Where the data of the PNG's first chunk of `type` begins, and its length.
std::pair<std::size_t, std::size_t> FindChunk(const std::string& png, const std::string& type);

}  // namespace tessary::test
