// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run_stages.h"

#include "app/mendry_view.h"
#include "app/work_controls.h"

namespace tessary {
namespace {

// Select, Repair and Remove follow the runs; Save and the destination
// controls too, where a run leaves them usable.
void AllowListWork(CMendryView& view, bool allowed) {
  // A command and its control are separate switches, so Select and Repair each need both calls to
  // stay in step.
  view.SetCommandAllowed(Command::Select, allowed);
  view.EnableControl(Control::SelectFiles, allowed);
  view.SetCommandAllowed(Command::Repair, allowed);
  view.EnableControl(Control::RepairFiles, allowed);
  view.EnableControl(Control::RemoveFiles, allowed);
}

// Sets each control to a fixed state rather than restoring an earlier one, so it need not know
// what was disabled before the repair.
void AfterRepair(CMendryView& view) {
  view.ShowRunPreview(QString(), static_cast<int>(PreviewState::SelectToSee));
  view.EnableControl(Control::SelectFiles, true);
  view.SetCommandAllowed(Command::Select, true);
  view.ShowControl(Control::Stop, false);
  view.SetCommandAllowed(Command::Save, true);
  for (Control c : {Control::Browse, Control::SaveFiles, Control::ExtractMedia, Control::Destination})
    view.EnableControl(c, true);
  view.SetCommandAllowed(Command::Repair, true);
  view.EnableControl(Control::RepairFiles, true);
  view.EnableControl(Control::RemoveFiles, true);
  view.SetInstruction(Instruction::T3);
  view.ShowProgressControls(false, false);
}

// Shuts the destination and list controls before Stop is offered, so that neither is open to
// change through them while files are being saved.
void StartSaving(CMendryView& view) {
  view.EnableDestinationControls(false);
  view.SetLogText(QString());
  AllowListWork(view, false);
  view.SetInstruction(Instruction::T4);
  // Showing and enabling are separate calls, and the stages that end a run only hide Stop, so it
  // is enabled here explicitly.
  view.EnableControl(Control::Stop, true);
  view.ShowControl(Control::Stop, true);
  view.ShowProgressControls(false, true);
}

// Reopens what StartSaving shut. The Save command is not touched in either of the two.
void AfterSaving(CMendryView& view) {
  view.SetInstruction(Instruction::T5);
  view.ShowControl(Control::Stop, false);
  view.EnableDestinationControls(true);
  AllowListWork(view, true);
  view.ShowProgressControls(false, false);
}

}  // namespace

void ShowRunStage(CMendryView& view, RunStage stage) {
  switch (stage) {
    // Only the progress controls change at this stage; the other controls are left as they are.
    case RunStage::Repairing: view.ShowProgressControls(true, true); break;
    case RunStage::Repaired: AfterRepair(view); break;
    case RunStage::Saving: StartSaving(view); break;
    case RunStage::Saved: AfterSaving(view); break;
  }
}

}  // namespace tessary
