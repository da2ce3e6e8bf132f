// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace tessary {

// Menu, toolbar and shortcut commands. Each QAction carries its id as its
// data and is named "command<id>".
enum CommandId : int {
  kCmdSelectFiles = 32773,
  kCmdRemoveFiles = 32774,
  kCmdRepairFiles = 32775,
  kCmdBrowseFolder = 32802,
  kCmdSaveFiles = 32804,
  kCmdAbout = 32785,
  kCmdHelp = 32788,
  kCmdWebPage = 32805,
  kCmdSearchDisk = 32806,  // Search a disk or image…
  kCmdExit = 57665,
  kCmdFileNew = 57600,   // Ctrl+N
  kCmdFileOpen = 57601,  // Ctrl+O
  kCmdFileSave = 57603,  // Ctrl+S
  kCmdHelpKey = 57670,   // F1
};

}  // namespace tessary
