// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::testing_support {

// A drawing's content part with `shapes` numbered shapes, each with text,
// ten to a page.
inline std::string DrawingXml(int shapes) {
  const char* words[] = {"alpha", "Boiler", "pump", "Valve", "sensor", "Ωmega", "north", "feed"};
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content xmlns:office=\"urn:o\" "
      "xmlns:draw=\"urn:d\" xmlns:text=\"urn:t\" xmlns:svg=\"urn:s\"><office:body><office:drawing>"
      "<draw:page draw:name=\"page1\">";
  for (int i = 0; i < shapes; ++i) {
    if (i > 0 && i % 10 == 0) xml += "</draw:page><draw:page draw:name=\"page" + std::to_string(i / 10 + 1) + "\">";
    xml += "<draw:rect draw:id=\"s" + std::to_string(i) + "\" svg:x=\"" + std::to_string(i * 37 % 991) +
           "cm\" svg:y=\"" + std::to_string(i * 53 % 877) + "cm\"><text:p>" + words[i % 8] + " " +
           std::to_string(i * i % 1009) + " " + words[(i / 8) % 8] + "</text:p></draw:rect>\n";
  }
  return xml + "</draw:page></office:drawing></office:body></office:document-content>";
}

// Raw Deflate as a ZIP member holds it; a small `memLevel` makes zlib end
// its blocks sooner, so a part of a few hundred shapes spans several.
inline std::vector<std::uint8_t> RawDeflated(const std::string& data, int memLevel = 8) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, memLevel, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, data.size()) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What zlib alone makes of a raw Deflate stream: its output up to the first
// error, at most `size` bytes.
inline std::string PlainInflate(const std::vector<std::uint8_t>& compressed, std::size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace tessary::testing_support
