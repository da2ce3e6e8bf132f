#pragma once

#include <string>
#include <vector>

namespace tessary {

inline constexpr const char* kDrawingMimetype = "application/vnd.oasis.opendocument.graphics";

// Makes the salvaged members in `fileFolder` a package a reader will open:
// writes `mediaType` as the mimetype when it was lost, and rewrites
// META-INF/manifest.xml when it is missing, broken, or does not list exactly
// the files present. Returns what it changed ("mimetype", "manifest").
// A rewritten manifest gives its root entry `mediaType` too.
std::vector<std::string> CompletePackage(const std::string& fileFolder,
                                         const std::string& mediaType = kDrawingMimetype);

}  // namespace tessary
