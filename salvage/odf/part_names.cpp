#include "salvage/odf/part_names.h"

namespace tessary {

bool IsDefinedPartName(std::string_view name) {
  for (std::string_view defined : {"mimetype", "content.xml", "styles.xml", "meta.xml", "settings.xml", "manifest.rdf",
                                   "META-INF/manifest.xml", "Thumbnails/thumbnail.png", "layout-cache"})
    if (name == defined) return true;
  return false;
}

}  // namespace tessary
