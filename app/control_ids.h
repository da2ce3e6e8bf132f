// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Object names of the main view's controls and the frame's logo, kept as the
// control id names so tests and tools find each widget with findChild.
namespace tessary::ids {

inline constexpr char kFileList[] = "ID_QUENTA_LIST_CTRL";
inline constexpr char kSelectButton[] = "ID_QUENTA_BTN_SELECT_FILES";
inline constexpr char kRemoveButton[] = "ID_QUENTA_BTN_REMOVE_FILES";
inline constexpr char kSaveButton[] = "ID_QUENTA_BTN_SAVE_FILES";
inline constexpr char kLogPane[] = "ID_QUENTA_EDIT_CTRL";
inline constexpr char kInstructionPane[] = "ID_QUENTA_RICH_EDIT_CTRL";
inline constexpr char kDestinationField[] = "ID_QUENTA_BROWSE_EDIT_CTRL";
inline constexpr char kLabel[] = "IDC_QUENTA_STATIC";  // all four labels share it
inline constexpr char kBrowseButton[] = "ID_QUENTA_BTN_BROWSE";
inline constexpr char kStopButton[] = "ID_QUENTA_BTN_STOP";
inline constexpr char kExitButton[] = "ID_QUENTA_BTN_EXIT";
inline constexpr char kScanList[] = "ID_QUENTA_SCAN_LIST_CTRL";
inline constexpr char kPreviewPane[] = "IDC_QUENTA_STATIC_PICTURE_CTRL";
inline constexpr char kExtractMedia[] = "ID_CHECK_BTN_EXTRACT_FILE_CONTENT";
inline constexpr char kFileProgress[] = "ID_FIRST_PROGRESS_CTRL";
inline constexpr char kRepairButton[] = "ID_QUENTA_BTN_RECOVER_FILES";
inline constexpr char kTotalProgress[] = "ID_SECOND_PROGRESS_CTRL";
inline constexpr char kLogoLink[] = "ID_OPEN_OFFICE_CALC_NC_BUTTON";
inline constexpr char kStatusPane[] = "ID_STATUS_PANE_0";

}  // namespace tessary::ids
