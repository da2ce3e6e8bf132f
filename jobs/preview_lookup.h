// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobs/run_view.h"

namespace tessary {

struct PreviewChoice {
  std::string picturePath;  // empty unless state is Picture
  PreviewState state = PreviewState::NoImage;
};

// What the preview pane shows for row `row` of the file list: the drawing's
// thumbnail, else the first picture in its file folder, else a state text.
// Nullopt (pane left unchanged) for a negative row.
std::optional<PreviewChoice> PreviewLookup(const std::vector<std::string>& rowPaths, int row);

// The first picture below `folder` in a depth-first walk, or nullopt.
std::optional<std::string> FindPreviewImage(const std::string& folder);

}  // namespace tessary
