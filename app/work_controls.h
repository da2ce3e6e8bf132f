// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace tessary {

// Work controls the window enables, disables, shows or hides as a run
// moves on; numbered by their control ids in the main view.
enum class Control : int {
  SelectFiles = 2,
  RemoveFiles = 3,
  SaveFiles = 4,
  Destination = 8,
  Browse = 10,
  Stop = 11,
  ExtractMedia = 16,
  RepairFiles = 307,
};

// The view's command flags that the menu and toolbar follow.
enum class Command { Select, Repair, Save };

// The instruction pane's texts, T1 to T5.
enum class Instruction { T1 = 1, T2, T3, T4, T5 };

}  // namespace tessary
