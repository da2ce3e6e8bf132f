// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tessary {

inline constexpr const char* kDrawingMimetype = "application/vnd.oasis.opendocument.graphics";

// The folder beside a file folder that holds the blank stand-ins for its
// lost pictures. They belong in the rebuilt archive only, so that a reader
// opens it; never in a media folder, never as the preview. (File folder
// names end in a digit, so this name is never another file's folder.)
std::string StandInFolder(std::string fileFolder);

// The files a manifest lists (its file entries' full paths, folders left
// out), read from as much of it as there is.
std::vector<std::string> ManifestFullPaths(const std::string& manifestXml);

// Makes the salvaged members in `fileFolder` a package a reader will open:
// writes `mediaType` as the mimetype when it was lost, puts blank stand-ins
// for lost pictures the document refers to in its StandInFolder, and merges
// META-INF/manifest.xml with the files present (written anew, its root entry
// giving `mediaType`, when it is missing, broken or keeps no entry). Where
// styles.xml lost the page layout, master pages or styles content.xml names,
// it rebuilds or stands in for them, unless styles.xml is among
// `provenMembers` (those whose CRC-32 matched, by "/" names). Returns what it
// changed ("mimetype", "manifest", "placeholder <name>", "page layout <size>",
// "style <name>").
std::vector<std::string> CompletePackage(const std::string& fileFolder,
                                         const std::string& mediaType = kDrawingMimetype,
                                         const std::set<std::string>& provenMembers = {});

}  // namespace tessary
