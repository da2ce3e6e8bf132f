// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/page_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "salvage/odf/odf_namespaces.h"
#include "salvage/picture/partial_png.h"
#include "salvage/xml/xml_elements.h"

namespace tessary {
namespace {

struct Point {
  double x = 0, y = 0;
};

// Paper and slide sizes a page is taken to be when the evidence comes close.
constexpr PageSize kKnownPages[] = {
    {84100, 118900}, {59400, 84100}, {42000, 59400}, {29700, 42000}, {21000, 29700}, {14800, 21000},
    {21590, 27940},  {21590, 35560}, {27940, 43180}, {28000, 15750}, {28000, 21000}, {28000, 17500}};
constexpr double kCloseEnough = 0.03;

// A number in the C locale's form whatever the user's locale (strtod follows
// it, and a GUI sets it), leading spaces and a plus sign allowed.
std::optional<double> Number(std::string_view text, std::size_t* used) {
  std::size_t from = 0;
  while (from < text.size() && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  if (from < text.size() && text[from] == '+') ++from;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + from, text.data() + text.size(), value);
  if (error != std::errc() || !std::isfinite(value) || std::abs(value) > 1e12) return std::nullopt;
  *used = static_cast<std::size_t>(end - text.data());
  return value;
}

// Settings record an integer after the item's name, as in
// <config:config-item config:name="VisibleAreaWidth" config:type="int">34605<
std::optional<long> SettingsInteger(std::string_view xml, std::string_view item) {
  const std::string key = "config:name=\"" + std::string(item) + "\"";
  const auto at = xml.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const auto close = xml.find('>', at);
  const auto end = xml.find('<', close);
  if (close == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
  std::size_t used = 0;
  const auto value = Number(xml.substr(close + 1, end - close - 1), &used);
  if (!value) return std::nullopt;
  return std::lround(*value);
}

// The visible area's size, less the room the view leaves beside a page it
// shows whole: LibreOffice centres such a page, as much room left as right.
long PageSpan(long start, long span) { return start < 0 ? span + 2 * start : start + span; }

struct TransformStep {
  std::string name;
  std::vector<std::string_view> args;
};

std::vector<std::string_view> Arguments(std::string_view inside) {
  std::vector<std::string_view> args;
  for (std::size_t p = inside.find_first_not_of(" ,"); p != std::string_view::npos; p = inside.find_first_not_of(" ,", p)) {
    const auto q = std::min(inside.find_first_of(" ,", p), inside.size());
    args.push_back(inside.substr(p, q - p));
    p = q;
  }
  return args;
}

// "rotate (0.5) translate (2cm 3cm)" as its steps; nullopt when it does not read.
std::optional<std::vector<TransformStep>> TransformSteps(std::string_view transform) {
  std::vector<TransformStep> steps;
  for (std::size_t at = 0;;) {
    const auto open = transform.find('(', at);
    if (open == std::string_view::npos)
      return transform.find_first_not_of(" ,", at) == std::string_view::npos ? std::optional(steps) : std::nullopt;
    const auto close = transform.find(')', open);
    if (close == std::string_view::npos) return std::nullopt;
    std::string name(transform.substr(at, open - at));
    std::erase_if(name, [](unsigned char c) { return std::isspace(c) || c == ','; });
    steps.push_back({name, Arguments(transform.substr(open + 1, close - open - 1))});
    at = close + 1;
  }
}

std::optional<Point> Transformed(const TransformStep& step, Point p) {
  const auto& args = step.args;
  auto plain = [&](std::size_t i) -> std::optional<double> {
    std::size_t used = 0;
    return i < args.size() ? Number(args[i], &used) : std::nullopt;
  };
  auto length = [&](std::size_t i) { return i < args.size() ? LengthIn100thMm(args[i]) : std::nullopt; };
  const std::string& name = step.name;
  if (name == "rotate" && plain(0)) {
    const double a = *plain(0);  // counter-clockwise on the page, whose y axis points down
    return Point{p.x * std::cos(a) + p.y * std::sin(a), -p.x * std::sin(a) + p.y * std::cos(a)};
  }
  if (name == "translate" && length(0)) return Point{p.x + *length(0), p.y + length(1).value_or(0)};
  if (name == "scale" && plain(0)) return Point{p.x * *plain(0), p.y * plain(1).value_or(*plain(0))};
  if (name == "skewX" && plain(0)) return Point{p.x + p.y * std::tan(*plain(0)), p.y};
  if (name == "skewY" && plain(0)) return Point{p.x, p.y + p.x * std::tan(*plain(0))};
  if (name == "matrix" && args.size() == 6 && length(4) && length(5))
    return Point{plain(0).value_or(1) * p.x + plain(2).value_or(0) * p.y + *length(4),
                 plain(1).value_or(0) * p.x + plain(3).value_or(1) * p.y + *length(5)};
  return std::nullopt;
}

// draw:transform's steps apply in the order written, as LibreOffice reads them.
bool ApplyTransform(std::string_view transform, std::array<Point, 4>& corners) {
  const auto steps = TransformSteps(transform);
  if (!steps) return false;
  for (const TransformStep& step : *steps)
    for (Point& corner : corners) {
      const auto moved = Transformed(step, corner);
      if (!moved) return false;
      corner = *moved;
    }
  return true;
}

// The farthest right and bottom point a shape's start tag places it at, if
// it places it at all: a frame by its box (moved by its transform), a line
// or connector by its two ends. Glue points and the like give only a
// position inside their shape and are left out.
std::optional<Point> ShapeCorner(const XmlStartTag& tag) {
  static const std::string kX = XmlName(odf_ns::kSvg, "x"), kY = XmlName(odf_ns::kSvg, "y"),
                           kWidth = XmlName(odf_ns::kSvg, "width"), kHeight = XmlName(odf_ns::kSvg, "height"),
                           kX2 = XmlName(odf_ns::kSvg, "x2"), kY2 = XmlName(odf_ns::kSvg, "y2"),
                           kX1 = XmlName(odf_ns::kSvg, "x1"), kY1 = XmlName(odf_ns::kSvg, "y1"),
                           kTransform = XmlName(odf_ns::kDraw, "transform");
  auto length = [&](const std::string& name) -> std::optional<double> {
    const char* value = tag.Attribute(name);
    return value ? LengthIn100thMm(value) : std::nullopt;
  };
  if (length(kX2) || length(kY2)) {
    return Point{std::max(length(kX1).value_or(0), length(kX2).value_or(0)),
                 std::max(length(kY1).value_or(0), length(kY2).value_or(0))};
  }
  const auto width = length(kWidth), height = length(kHeight);
  if (!width || !height) return std::nullopt;
  const double x = length(kX).value_or(0), y = length(kY).value_or(0);
  std::array<Point, 4> corners = {Point{x, y}, Point{x + *width, y}, Point{x, y + *height}, Point{x + *width, y + *height}};
  if (const char* transform = tag.Attribute(kTransform); transform && !ApplyTransform(transform, corners))
    return std::nullopt;
  Point far{corners[0]};
  for (const Point& corner : corners) far = {std::max(far.x, corner.x), std::max(far.y, corner.y)};
  return far;
}

std::optional<PageSize> NearKnownPage(PageSize size) {
  std::optional<PageSize> best;
  double bestGap = 2 * kCloseEnough;
  for (const PageSize& known : kKnownPages) {
    for (const PageSize page : {known, PageSize{known.height, known.width}}) {
      const double gapX = std::abs(size.width - page.width) / double(page.width);
      const double gapY = std::abs(size.height - page.height) / double(page.height);
      if (gapX > kCloseEnough || gapY > kCloseEnough || gapX + gapY >= bestGap) continue;
      best = page;
      bestGap = gapX + gapY;
    }
  }
  return best;
}

// The smallest known page that holds `size` and is not much larger: pages
// are mostly drawn on paper or slides of the usual sizes.
std::optional<PageSize> KnownPageHolding(PageSize size) {
  constexpr double kLittleLarger = 1.15;
  std::optional<PageSize> best;
  for (const PageSize& known : kKnownPages) {
    for (const PageSize page : {known, PageSize{known.height, known.width}}) {
      const bool holds = page.width >= size.width && page.height >= size.height;
      const bool near = page.width <= size.width * kLittleLarger && page.height <= size.height * kLittleLarger;
      if (holds && near && (!best || page.width * page.height < best->width * best->height)) best = page;
    }
  }
  return best;
}

// The least size of the given shape that holds `size`.
PageSize GrownToAspect(PageSize size, double aspect) {
  if (size.width < size.height * aspect) return {std::lround(size.height * aspect), size.height};
  return {size.width, std::lround(size.width / aspect)};
}

// The template's page turned and shaped like the thumbnail, its long side kept.
PageSize ShapedLike(PageSize page, double aspect) {
  const long longSide = std::max(page.width, page.height);
  if (aspect >= 1) return {longSide, std::lround(longSide / aspect)};
  return {std::lround(longSide * aspect), longSide};
}

}  // namespace

std::optional<double> LengthIn100thMm(std::string_view length) {
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"cm", 1000}, {"mm", 100}, {"in", 2540}, {"inch", 2540}, {"pt", 2540 / 72.0}, {"pc", 2540 / 6.0}, {"px", 2540 / 96.0}};
  std::size_t used = 0;
  const auto value = Number(length, &used);
  if (!value) return std::nullopt;
  std::string_view unit = length.substr(used);
  while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.back()))) unit.remove_suffix(1);
  for (const auto& [name, factor] : kUnits)
    if (unit == name) return *value * factor;
  return std::nullopt;
}

std::optional<PageSize> PageFromSettings(std::string_view settingsXml) {
  const auto left = SettingsInteger(settingsXml, "VisibleAreaLeft"), top = SettingsInteger(settingsXml, "VisibleAreaTop"),
             width = SettingsInteger(settingsXml, "VisibleAreaWidth"),
             height = SettingsInteger(settingsXml, "VisibleAreaHeight");
  if (!left || !top || !width || !height) return std::nullopt;
  const PageSize page{PageSpan(*left, *width), PageSpan(*top, *height)};
  if (page.width <= 0 || page.height <= 0) return std::nullopt;
  return page;
}

std::optional<PageSize> ShapeExtent(std::string_view contentXml) {
  static const std::string kPage = XmlName(odf_ns::kDraw, "page"), kNotes = XmlName(odf_ns::kPresentation, "notes");
  std::optional<Point> far;
  int pageDepth = -1, notesDepth = -1;
  XmlWalk walk;
  walk.onStart = [&](const XmlStartTag& tag) {
    if (tag.name == kPage && pageDepth < 0) {
      pageDepth = tag.depth;
      return;
    }
    if (tag.name == kNotes && notesDepth < 0) notesDepth = tag.depth;
    if (pageDepth < 0 || notesDepth >= 0) return;
    if (const auto corner = ShapeCorner(tag))
      far = Point{std::max(far ? far->x : 0.0, corner->x), std::max(far ? far->y : 0.0, corner->y)};
  };
  walk.onEnd = [&](const XmlEndTag& tag) {
    if (tag.depth == pageDepth) pageDepth = -1;
    if (tag.depth == notesDepth) notesDepth = -1;
  };
  // A cut part tells as much as it holds.
  WalkXmlElements(contentXml, walk);
  if (!far || far->x <= 0 || far->y <= 0) return std::nullopt;
  return PageSize{std::lround(far->x), std::lround(far->y)};
}

std::optional<double> ThumbnailAspect(std::string_view png) {
  const std::optional<PngSize> size = PngHeaderSize(png);
  if (!size || size->width == 0 || size->height == 0) return std::nullopt;
  return double(size->width) / double(size->height);
}

PageLayout TemplatePage(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Presentation: return {{28000, 15750}, 0};
    case DocumentKind::Text:
    case DocumentKind::Spreadsheet: return {{21000, 29700}, 2000};
    default: return {{21000, 29700}, 1000};
  }
}

bool PagesHoldShapes(DocumentKind kind) {
  // Text and tables flow onto pages of any size; only drawn pages clip.
  return kind == DocumentKind::Drawing || kind == DocumentKind::Presentation || kind == DocumentKind::Image;
}

PageLayout ChoosePageLayout(const PageClues& clues, DocumentKind kind) {
  PageLayout layout = TemplatePage(kind);
  if (!PagesHoldShapes(kind)) return layout;
  std::optional<PageSize> needed;
  if (clues.shapeExtent)
    needed = PageSize{clues.shapeExtent->width + layout.margin, clues.shapeExtent->height + layout.margin};
  const bool aspect = clues.thumbnailAspect && *clues.thumbnailAspect > 0;
  const PageSize shapedTemplate = aspect ? ShapedLike(layout.size, *clues.thumbnailAspect) : layout.size;
  // Shapes the template's page holds tell no more than that page does.
  const bool beyondTemplate = needed && (needed->width > shapedTemplate.width || needed->height > shapedTemplate.height);
  if (clues.viewedPage) {
    layout = {*clues.viewedPage, layout.margin, PageEvidence::Settings};
  } else if (beyondTemplate) {
    const PageSize shaped = aspect ? GrownToAspect(*needed, *clues.thumbnailAspect) : *needed;
    layout = {KnownPageHolding(shaped).value_or(shaped), layout.margin, PageEvidence::Shapes};
  } else if (aspect) {
    layout = {shapedTemplate, layout.margin, PageEvidence::Thumbnail};
  }
  layout.size = NearKnownPage(layout.size).value_or(layout.size);
  if (needed) layout.size = {std::max(layout.size.width, needed->width), std::max(layout.size.height, needed->height)};
  return layout;
}

std::string CentimetreText(long length) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", length / 1000.0);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out + "cm";
}

}  // namespace tessary
