// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "salvage/odf/document_kind.h"

namespace tessary {

// Lengths are in 1/100 mm, the unit settings.xml records them in.
struct PageSize {
  long width = 0;
  long height = 0;
  bool operator==(const PageSize&) const = default;
};

// What survives of a package that tells how large its pages were.
struct PageClues {
  std::optional<PageSize> viewedPage;    // settings.xml: the page the view last showed
  std::optional<PageSize> shapeExtent;   // content.xml: the farthest right and bottom edge of a shape
  std::optional<double> thumbnailAspect; // the first page's preview: width / height
};

enum class PageEvidence { Settings, Shapes, Thumbnail, Template };

struct PageLayout {
  PageSize size;
  long margin = 0;  // on every side
  PageEvidence from = PageEvidence::Template;
};

// A length such as "2.5cm", "10mm", "1in", "12pt", "3pc" or "96px"; nullopt
// without a unit or with one it does not know.
std::optional<double> LengthIn100thMm(std::string_view length);

// The page LibreOffice's view settings imply, from the visible area they record.
std::optional<PageSize> PageFromSettings(std::string_view settingsXml);

// How far right and down the shapes on the drawing pages reach (notes pages left out).
std::optional<PageSize> ShapeExtent(std::string_view contentXml);

// Width over height of a PNG picture, from its header.
std::optional<double> ThumbnailAspect(std::string_view png);

// Whether the kind's pages hold shapes at fixed places, which a page too
// small clips: drawings and presentations; text and tables flow instead.
bool PagesHoldShapes(DocumentKind kind);

// The page the kind's template starts with.
PageLayout TemplatePage(DocumentKind kind);

// The page from the best evidence there is: the settings first, else the
// shapes' extent where the template's page would not hold it, else the
// thumbnail's shape, else the template. A page of shapes is never smaller
// than its shapes' extent and the margin.
PageLayout ChoosePageLayout(const PageClues& clues, DocumentKind kind);

// "59.4cm" for 59400.
std::string CentimetreText(long length);

}  // namespace tessary
