// SPDX-License-Identifier: GPL-2.0-or-later
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <optional>

#include "app/control_ids.h"
#include "app/instruction_text.h"
#include "app/salvage_report_pane.h"
#include "app_test_support.h"
#include "controls/est_progress_ctrl.h"
#include "controls/html_message_box.h"
#include "controls/picture_box.h"
#include "controls/quenta_list_ctrl.h"
#include "controls/xedit_prompt.h"

using namespace tessary;

namespace {

const QString kCorpus = QStringLiteral(TESSARY_CORPUS_DIR "/damaged/");

// One column of the work-state table, as the controls show it. Groups of
// controls that must agree read '?' when they do not.
struct StateRow {
  char select;        // Select button: 'E' or 'D'
  // The view's own flag, kept beside the look of the button so that a disagreement between the two
  // is seen.
  int selectAllowed;
  char removeRepair;  // Remove and Repair buttons
  int repairAllowed;
  char destination;   // Browse, Save, Extract Media, destination field
  int saveAllowed;
  char stop;          // 'H' hidden, 'E' shown and enabled, 'D' shown and disabled
  const char* progress;  // "none", "both", "total"
  int running;
  Instruction instruction;
  int preview;
};

// progress is a C string. The QByteArray makes the comparison go by characters, since equal
// literals need not share one address.
bool operator==(const StateRow& a, const StateRow& b) {
  return a.select == b.select && a.selectAllowed == b.selectAllowed && a.removeRepair == b.removeRepair &&
         a.repairAllowed == b.repairAllowed && a.destination == b.destination && a.saveAllowed == b.saveAllowed &&
         a.stop == b.stop && QByteArray(a.progress) == b.progress && a.running == b.running &&
         a.instruction == b.instruction && a.preview == b.preview;
}

// Each arg call fills the lowest-numbered place marker that is left, so the values must be given
// in the order of %1 to %11.
QString Describe(const StateRow& r) {
  return QStringLiteral("select %1/%2 removeRepair %3/%4 destination %5/%6 stop %7 progress %8 running %9 T%10 preview %11")
      .arg(r.select).arg(r.selectAllowed).arg(r.removeRepair).arg(r.repairAllowed).arg(r.destination)
      .arg(r.saveAllowed).arg(r.stop).arg(r.progress).arg(r.running).arg(static_cast<int>(r.instruction))
      .arg(r.preview);
}

// The first widget sets the state the others must share. The list must not be empty, because the
// first entry is read without a check.
char Agreement(std::initializer_list<QWidget*> widgets) {
  bool on = (*widgets.begin())->isEnabled();
  for (QWidget* w : widgets)
    if (w->isEnabled() != on) return '?';
  return on ? 'E' : 'D';
}

// Works back from the shown text to its number. A text that is none of the five gives 0, which
// matches no expected row and is printed as T0.
Instruction ShownInstruction(QTextEdit* pane) {
  for (Instruction id : {Instruction::T1, Instruction::T2, Instruction::T3, Instruction::T4, Instruction::T5})
    if (pane->toPlainText() == InstructionFor(id).text) return id;
  return static_cast<Instruction>(0);
}

// Reads controls and flags together, so one comparison covers them all. A file row without a total
// row reads "file", which stands in no expected row and so fails the comparison.
StateRow Take(CMainFrame* frame) {
  CMendryView* v = frame->MainView();
  auto* stop = test::Find<QPushButton>(v, ids::kStopButton);
  const bool fileRow = !test::Find<QWidget>(v, ids::kFileProgress)->isHidden();
  const bool totalRow = !test::Find<QWidget>(v, ids::kTotalProgress)->isHidden();
  return {Agreement({test::Find<QWidget>(v, ids::kSelectButton)}),
          v->SelectAllowed(),
          Agreement({test::Find<QWidget>(v, ids::kRemoveButton), test::Find<QWidget>(v, ids::kRepairButton)}),
          v->RepairAllowed(),
          Agreement({test::Find<QWidget>(v, ids::kBrowseButton), test::Find<QWidget>(v, ids::kSaveButton),
                     test::Find<QWidget>(v, ids::kExtractMedia), test::Find<QWidget>(v, ids::kDestinationField)}),
          v->SaveAllowed(),
          stop->isHidden() ? 'H' : (stop->isEnabled() ? 'E' : 'D'),
          fileRow && totalRow ? "both" : (totalRow ? "total" : (fileRow ? "file" : "none")),
          frame->RunningFlag().load(),
          ShownInstruction(test::Find<QTextEdit>(v, ids::kInstructionPane)),
          test::Find<CPictureBox>(v, ids::kPreviewPane)->state()};
}

// A macro and not a function, so that a failed QVERIFY2 returns from the test itself and reports
// the line it is used on. The do-while makes it a single statement. `expected` is expanded twice,
// so pass a plain constant or variable.
#define COMPARE_STATE(frame, expected)                                                        \
  do {                                                                                        \
    const StateRow actual = Take(frame);                                                      \
    QVERIFY2(actual == (expected), qPrintable("got      " + Describe(actual) + "\nexpected " + \
                                              Describe(expected)));                           \
  } while (0)

// Takes the state the moment the log first holds `marker`, while the run is
// in the middle of its work.
class StateWhileLogging : public QObject {
 public:
  // Create it before starting the run it is to watch. With this object as the context, the
  // connection ends when it is destroyed, so it can be a local variable of a test.
  StateWhileLogging(CMainFrame* frame, QString marker, std::function<void()> alsoThen = {})
      : frame_(frame), marker_(std::move(marker)), then_(std::move(alsoThen)) {
    auto* log = test::Find<QTextEdit>(frame->MainView(), ids::kLogPane);
    connect(log->document(), &QTextDocument::contentsChanged, this, [this, log] {
      // The state is stored before the extra action runs, so log lines written by that action, or
      // later in the run, cannot replace it or start the action again.
      if (!taken && log->toPlainText().contains(marker_)) {
        taken = Take(frame_);
        if (then_) then_();
      }
    });
  }
  // Stays empty when the marker does not come up, so tests check it before they read the value.
  std::optional<StateRow> taken;

 private:
  CMainFrame* frame_;
  QString marker_;
  std::function<void()> then_;
};

// Values stand in the order of StateRow's fields. Listing files changes two things against this
// row: Remove and Repair become available, and the preview goes from 0 to 1.
const StateRow kNoFiles{'E', 1, 'D', 0, 'D', 0, 'H', "none", 0, Instruction::T1, 0};
const StateRow kListed{'E', 1, 'E', 1, 'D', 0, 'H', "none", 0, Instruction::T1, 1};
// During a run every group of controls is off and Stop is the one button to use.
const StateRow kRepairing{'D', 0, 'D', 0, 'D', 0, 'E', "both", 1, Instruction::T2, 2};
const StateRow kRepaired{'E', 1, 'E', 1, 'E', 1, 'H', "none", 0, Instruction::T3, 3};
// A save differs from a repair in three fields: it shows the total row alone, has its own
// instruction, and leaves the preview at 3.
const StateRow kSaving{'D', 0, 'D', 0, 'D', 0, 'E', "total", 1, Instruction::T4, 3};
// Equal to kRepaired except for the instruction, so a list can be repaired or saved again after a
// save.
const StateRow kSaved{'E', 1, 'E', 1, 'E', 1, 'H', "none", 0, Instruction::T5, 3};

QString LogText(CMendryView* v) { return test::Find<QTextEdit>(v, ids::kLogPane)->toPlainText(); }

// The texts (as rich text) of the message boxes that are open.
QStringList OpenNotices() {
  QStringList texts;
  // Message boxes are windows of their own, so they are looked for among the top-level widgets.
  // The visibility check leaves out boxes that are closed but not yet deleted.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<HtmlMessageBox*>(w); box && box->isVisible()) texts.append(box->textLabel()->text());
  return texts;
}

void CloseNotices() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<HtmlMessageBox*>(w)) box->close();
}

}  // namespace

// Takes the window through listing, repairing and saving with real runs, and compares the controls
// with the expected StateRow at each stop. The recorder collects the message boxes and gives the
// answer set beforehand, so questions do not hold up a test; noticeOfAnEndedRunHoldsNothing drops
// the recorder to get a real box.
class WorkStatesTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void throughEveryStateAndBack();
  void secondRepairHoldsTheDestinationControls();
  void stopAnsweredYesBeforeTheFirstFile();
  void stopAnsweredNoChangesNothing();
  void saveWithoutValidDestinationChangesNothing();
  void selectAfterRepairStartsANewList();
  void commandsFollowTheFlags();
  void droppedIntoAnEmptiedListStaysOnSelect();
  void openErrorNamesTheFile();
  void selectAfterRepairAsksForUnsavedDrawings();
  void saveSaysHowManyFilesItSaved();
  void newListKeepsForwardedFilesAndDropsTheOldReport();
  void noticeOfAnEndedRunHoldsNothing();

 private:
  void ListTwoFiles();
  void Repair();

  std::unique_ptr<test::PrivateTemp> temp_;
  std::unique_ptr<test::MessageRecorder> messages_;
  std::unique_ptr<CMainFrame> frame_;
  CMendryView* view_ = nullptr;
  QString destination_;
};

void WorkStatesTest::init() {
  temp_ = std::make_unique<test::PrivateTemp>();
  messages_ = std::make_unique<test::MessageRecorder>();
  frame_ = test::MakeFrame();
  view_ = frame_->MainView();
  destination_ = temp_->Path() + "/out";
  // The folder has to exist, because a save into a folder that does not is refused.
  QDir().mkpath(destination_);
  // Takes the place of the folder dialog, so BrowseFolder gets destination_ at once.
  view_->SetFolderChooser([this](QWidget*) { return destination_; });
}

// The window goes first. A test may have dropped or replaced the recorder by now; reset copes with
// either.
void WorkStatesTest::cleanup() {
  frame_.reset();
  messages_.reset();
  temp_.reset();
}

// Two damaged drawings that a repair can both recover. Other tests rely on that, for example where
// they expect "2 repaired files are not saved".
void WorkStatesTest::ListTwoFiles() {
  view_->AddChosenFiles({kCorpus + "oodoc_template__cd_truncated.odg", kCorpus + "calligra_direct_data__cd_zeroed.odg"});
}

// Returns after the run has ended, so what follows sees an idle window. A test that acts during a
// run calls RepairFiles itself or sets up a StateWhileLogging first.
void WorkStatesTest::Repair() {
  view_->RepairFiles();
  QVERIFY(test::WaitForRuns(view_));
}

void WorkStatesTest::throughEveryStateAndBack() {
  COMPARE_STATE(frame_.get(), kNoFiles);
  QCOMPARE(LogText(view_), kStartLogText);

  ListTwoFiles();
  COMPARE_STATE(frame_.get(), kListed);
  QCOMPARE(LogText(view_), kListedLogText);

  // The state in mid-run is over when Repair returns, so it has to be caught from the log as it is
  // written.
  StateWhileLogging repairing(frame_.get(), " file is open....");
  Repair();
  QVERIFY(repairing.taken);
  QVERIFY2(*repairing.taken == kRepairing, qPrintable(Describe(*repairing.taken)));
  COMPARE_STATE(frame_.get(), kRepaired);
  // startsWith also shows that the repair emptied the log; otherwise the text of the listed state
  // would still stand first.
  QVERIFY(LogText(view_).startsWith(kCorpus + "oodoc_template__cd_truncated.odg file is open...."));
  QVERIFY(view_->ListRepaired());

  // The destination has to be filled in first, since a save without a folder ends before it
  // changes the state.
  view_->BrowseFolder();
  QCOMPARE(view_->DestinationText(), destination_);
  StateWhileLogging saving(frame_.get(), " saving of file starts....");
  view_->SaveFiles();
  QVERIFY(test::WaitForRuns(view_));
  QVERIFY(saving.taken);
  QVERIFY2(*saving.taken == kSaving, qPrintable(Describe(*saving.taken)));
  COMPARE_STATE(frame_.get(), kSaved);
  QVERIFY(!LogText(view_).contains("Repaired...."));  // the save emptied the log first

  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  list->setRowSelected(0, true);
  list->setRowSelected(1, true);
  view_->RemoveFiles();
  COMPARE_STATE(frame_.get(), kNoFiles);
  // Removing the last rows also clears the destination and brings back the start text in the log.
  QCOMPARE(view_->DestinationText(), QString());
  QCOMPARE(LogText(view_), kStartLogText);
  // Neither the save nor the clearing of the destination may have raised the complaint about the
  // folder.
  QVERIFY(messages_->Texts().filter("valid folder").isEmpty());
}

// Save, Browse and Extract Media cannot act during a repair, so they do not
// look as if they could.
void WorkStatesTest::secondRepairHoldsTheDestinationControls() {
  ListTwoFiles();
  // This first repair switches the destination controls on; without it, the second could not show
  // that a run switches them off again.
  Repair();
  // SaveFiles is called from inside the log's signal, in the middle of the second repair. It must
  // be refused with one message, and the repair must still reach its normal end.
  StateWhileLogging repairing(frame_.get(), " file is open....", [this] { view_->SaveFiles(); });
  Repair();
  QVERIFY(repairing.taken);
  QVERIFY2(*repairing.taken == kRepairing, qPrintable(Describe(*repairing.taken)));
  QCOMPARE(messages_->Texts(), QStringList{"Please stop the running process before saving the file(s)."});
  COMPARE_STATE(frame_.get(), kRepaired);
}

void WorkStatesTest::stopAnsweredYesBeforeTheFirstFile() {
  ListTwoFiles();
  view_->RepairFiles();
  // Set before StopRun, because the question is asked during that call.
  messages_->SetAnswer(HtmlMessageBox::IDYES);
  view_->StopRun();  // the worker has not read the flag yet: it waits for this thread
  auto* stop = test::Find<QPushButton>(view_, ids::kStopButton);
  // Stop is disabled as soon as the answer is Yes, while the run itself still has to wind down.
  QVERIFY(!stop->isEnabled());
  QCOMPARE(frame_->RunningFlag().load(), 0);
  QVERIFY(test::WaitForRuns(view_));

  // A stopped run ends in the repaired state as well. The rows it did not get to are marked
  // failed, hold the data value 0 and are logged as not repaired.
  COMPARE_STATE(frame_.get(), kRepaired);
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  for (int row = 0; row < 2; ++row) {
    QCOMPARE(list->rowImage(row), CQuentaListCtrl::kImageFailed);
    QCOMPARE(list->rowData(row), 0);
    QVERIFY(LogText(view_).contains(list->rowText(row) + " not Repaired...."));
  }
  QCOMPARE(messages_->Texts(), QStringList{"Are you sure to stop the running process?"});
  QCOMPARE(messages_->Messages().first().style, HtmlMessageBox::kQuestion);
}

void WorkStatesTest::stopAnsweredNoChangesNothing() {
  ListTwoFiles();
  view_->RepairFiles();
  messages_->SetAnswer(HtmlMessageBox::IDNO);
  view_->StopRun();
  QVERIFY(test::Find<QPushButton>(view_, ids::kStopButton)->isEnabled());
  QCOMPARE(frame_->RunningFlag().load(), 1);
  QVERIFY(test::WaitForRuns(view_));
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  // Repaired rows hold 1. Both having it shows that the run went on to its end after the No.
  for (int row = 0; row < 2; ++row) QCOMPARE(list->rowData(row), 1);
}

void WorkStatesTest::saveWithoutValidDestinationChangesNothing() {
  ListTwoFiles();
  Repair();
  const QString logBefore = LogText(view_);
  const QString missing = temp_->Path() + "/missing";
  // A path that exists but is a file, for the third case below.
  const QString file = kCorpus + "oodoc_template__cd_truncated.odg";
  const QList<QPair<QString, QString>> cases = {{QString(), "No destination folder is given."},
                                                {missing, missing + " does not exist."},
                                                {file, file + " is not a folder."}};
  for (const auto& [typed, why] : cases) {
    // Cleared for each case, so the comparison below finds exactly the one box this save raised.
    messages_->Clear();
    test::Find<CXEditPrompt>(view_, ids::kDestinationField)->setWindowText(typed);
    view_->SaveFiles();
    QVERIFY(test::WaitForRuns(view_));
    QCOMPARE(messages_->Texts(), QStringList{"Please select a valid folder path.<br>" + why});
    COMPARE_STATE(frame_.get(), kRepaired);
    // A save that goes ahead empties the log first; a refused one must leave it as it was.
    QCOMPARE(LogText(view_), logBefore);
  }
}

void WorkStatesTest::selectAfterRepairStartsANewList() {
  ListTwoFiles();
  Repair();
  // Shows that the work area exists after the repair, so that its absence further down means
  // something.
  QVERIFY(QFileInfo(QString::fromStdString(temp_->Root())).isDir());
  // Chooses a file that is already listed, to show that it is not taken for a duplicate of a row
  // that is going.
  view_->SetFileChooser([](QWidget*) { return QStringList{kCorpus + "oodoc_template__cd_truncated.odg"}; });
  view_->SelectFiles();
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  QCOMPARE(list->rowCount(), 1);
  QCOMPARE(list->rowImage(0), CQuentaListCtrl::kImageNotRepaired);
  // Asked before the unsaved drawings went; the same file again is no
  // duplicate: the list was emptied first.
  QCOMPARE(messages_->Texts(), QStringList{"2 repaired files are not saved. Start a new list anyway?"});
  QVERIFY(!QFileInfo::exists(QString::fromStdString(temp_->Root())));
  // The new list looks like any listed one except in three fields, which keep their values from
  // the repaired state.
  StateRow expected = kListed;
  expected.destination = 'E';  // the destination controls stay as they were
  expected.saveAllowed = 1;
  expected.instruction = Instruction::T3;
  COMPARE_STATE(frame_.get(), expected);
}

void WorkStatesTest::commandsFollowTheFlags() {
  const auto enabled = [this](int id) { return frame_->Action(id)->isEnabled(); };
  // The commands open up in steps: 32773 is enabled from the start, 32774 and 32775 once files are
  // listed, 32802 and 32804 once a repair is done.
  QVERIFY(enabled(32773) && !enabled(32774) && !enabled(32775) && !enabled(32802) && !enabled(32804));
  ListTwoFiles();
  QVERIFY(enabled(32773) && enabled(32774) && enabled(32775) && !enabled(32802) && !enabled(32804));
  Repair();
  QVERIFY(enabled(32773) && enabled(32774) && enabled(32775) && enabled(32802) && enabled(32804));
  QVERIFY(enabled(32785) && enabled(32788) && enabled(32805) && enabled(57665));
}

// Emptying a repaired list ends it: rows dropped afterwards are a new list
// that Select files adds to.
void WorkStatesTest::droppedIntoAnEmptiedListStaysOnSelect() {
  ListTwoFiles();
  Repair();
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  list->setRowSelected(0, true);
  list->setRowSelected(1, true);
  view_->RemoveFiles();
  // Returns the number of rows added. The path need not exist, because listing a file does not
  // open it.
  QCOMPARE(view_->AddDroppedFiles({"/x/dropped.odg"}), 1);
  // Equal to the state of a first list, so the destination controls that the repair had enabled
  // are off again.
  COMPARE_STATE(frame_.get(), kListed);
  QCOMPARE(LogText(view_), kListedLogText);
  view_->SetFileChooser([](QWidget*) { return QStringList{"/x/chosen.odg"}; });
  view_->SelectFiles();
  // Two rows, the dropped one first: the chosen file was added. After a repair whose rows are
  // still listed, Select files would have started a new list instead.
  QCOMPARE(list->rowCount(), 2);
  QCOMPARE(list->rowText(0), QString("/x/dropped.odg"));
}

void WorkStatesTest::openErrorNamesTheFile() {
  // A path inside the private temporary area where nothing was created, so opening it really
  // fails.
  const QString missing = temp_->Path() + "/missing.odg";
  view_->AddChosenFiles({missing});
  Repair();
  QCOMPARE(messages_->Texts(), QStringList{missing + ": No such file or directory"});
  QCOMPARE(messages_->Messages().first().style, HtmlMessageBox::kNotice);
  const QString failedLine = missing + " extraction of file failed....";
  QVERIFY(LogText(view_).contains(failedLine));
  // find returns a cursor with the match selected and its position at the end, so charFormat
  // describes the last character of the line.
  QTextCursor line = test::Find<QTextEdit>(view_, ids::kLogPane)->document()->find(failedLine);
  QCOMPARE(line.charFormat().foreground().color(), kLogRed);
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  QCOMPARE(list->rowImage(0), CQuentaListCtrl::kImageFailed);
  QCOMPARE(list->rowData(0), 0);
}

// Answered No, nothing of the repaired list goes; once every repaired drawing
// is saved, nothing is asked.
void WorkStatesTest::selectAfterRepairAsksForUnsavedDrawings() {
  ListTwoFiles();
  Repair();
  // Counts how often the chooser is opened. The question comes before the dialog, so a No must
  // leave this at 0.
  int dialogs = 0;
  view_->SetFileChooser([&dialogs](QWidget*) {
    ++dialogs;
    return QStringList{kCorpus + "oodoc_template__cd_truncated.odg"};
  });
  messages_->SetAnswer(HtmlMessageBox::IDNO);
  view_->SelectFiles();
  QCOMPARE(messages_->Texts(), QStringList{"2 repaired files are not saved. Start a new list anyway?"});
  QCOMPARE(messages_->Messages().first().style, HtmlMessageBox::kQuestion);
  QCOMPARE(dialogs, 0);
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  QCOMPARE(list->rowCount(), 2);
  QVERIFY(QFileInfo(QString::fromStdString(temp_->Root())).isDir());

  const QString out = temp_->Path() + "/out";
  QVERIFY(QDir().mkpath(out));
  // Written straight into the field, which serves a save as well as a folder picked with Browse.
  test::Find<CXEditPrompt>(view_, ids::kDestinationField)->setWindowText(out);
  view_->SaveFiles();
  QVERIFY(test::WaitForRuns(view_));
  messages_->Clear();
  // The recorder still answers No. A question asked here would be recorded and would keep the
  // chooser from opening, so both checks below would notice it.
  view_->SelectFiles();
  QVERIFY(messages_->Texts().isEmpty());
  QCOMPARE(dialogs, 1);
}

// A file handed over while the dialog is up joins the new list; the report of
// a row that went goes with it.
void WorkStatesTest::newListKeepsForwardedFilesAndDropsTheOldReport() {
  ListTwoFiles();
  Repair();
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  list->setRowSelected(0, true);
  QVERIFY(!view_->ReportPane()->isHidden());
  const QString chosen = kCorpus + "oodoc_template__cd_truncated.odg";
  const QString forwarded = kCorpus + "gen_png_debian_logo__trunc_50.odg";
  // Hands over a second file while the chooser is still open. The 300 ms of event handling give it
  // time to arrive before the old list is replaced, which is when it could get lost.
  view_->SetFileChooser([&](QWidget*) {
    frame_->OpenFiles({forwarded});
    QTest::qWait(300);
    return QStringList{chosen};
  });
  view_->SelectFiles();
  QVERIFY(view_->ReportPane()->isHidden());
  // Polled, because the forwarded file may be added after SelectFiles has returned. The chosen
  // file must still come first.
  QTRY_COMPARE(list->rowCount(), 2);
  QCOMPARE(list->rowText(0), chosen);
  QCOMPARE(list->rowText(1), forwarded);
}

// The completion notice says what was saved: nothing, when no row was repaired.
void WorkStatesTest::saveSaysHowManyFilesItSaved() {
  const QString out = temp_->Path() + "/out";
  QVERIFY(QDir().mkpath(out));
  ListTwoFiles();
  Repair();
  view_->AddForwardedFiles({kCorpus + "gen_png_debian_logo__trunc_50.odg"});  // listed, not repaired
  test::Find<CXEditPrompt>(view_, ids::kDestinationField)->setWindowText(out);
  view_->SaveFiles();
  QVERIFY(test::WaitForRuns(view_));
  // The last box is the completion notice. Three rows are listed, of which the forwarded one was
  // not repaired, hence 2 and 1.
  QVERIFY(messages_->Texts().last().endsWith("<br>2 files saved, 1 not saved."));

  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  // Rows 0 and 1 are the repaired ones. Removing them leaves the forwarded file alone, so the next
  // save has nothing to write and must say so.
  for (int row = 0; row < 2; ++row) list->setRowSelected(row, true);
  view_->RemoveFiles();
  messages_->Clear();
  view_->SaveFiles();
  QVERIFY(test::WaitForRuns(view_));
  QVERIFY(messages_->Texts().last().endsWith("<br>0 files saved, 1 not saved."));
}

// A real box stays open: Save must not be refused because of it, and Exit
// must not wait for it.
void WorkStatesTest::noticeOfAnEndedRunHoldsNothing() {
  ListTwoFiles();
  Repair();
  // Without the recorder, the complaint about the folder opens as a real box.
  messages_.reset();
  test::Find<CXEditPrompt>(view_, ids::kDestinationField)->setWindowText(temp_->Path() + "/missing");
  view_->SaveFiles();
  QTRY_COMPARE(OpenNotices().size(), 1);
  QVERIFY(OpenNotices().first().contains("Please select a valid folder path."));
  // The time limit turns a run that is held up by the open box into a plain false.
  const bool runEnded = test::WaitForRuns(view_, 3000);
  // Closes the box so that a run waiting for it can end before the test fails and its window is
  // taken down.
  if (!runEnded) CloseNotices();
  QVERIFY(runEnded);

  // The recorder is back while the first box is still open, so later messages are recorded and add
  // no further box.
  messages_ = std::make_unique<test::MessageRecorder>();
  // Replaces the folder that does not exist with the one from the chooser, so the next save can go
  // ahead.
  view_->BrowseFolder();
  view_->SaveFiles();
  QVERIFY(test::WaitForRuns(view_));
  QCOMPARE(messages_->Texts().size(), 1);
  QVERIFY(messages_->Texts().first().startsWith("File(s) saving process has been completed."));
  COMPARE_STATE(frame_.get(), kSaved);
  // The old box is still open, which shows that the save went through beside it and not because it
  // had been closed.
  QCOMPARE(OpenNotices().size(), 1);

  // close returns true when the window accepts it. The box must then disappear by itself, which
  // may take a few turns of the event loop.
  QVERIFY(frame_->close());
  QTRY_VERIFY(OpenNotices().isEmpty());
}

QTEST_MAIN(WorkStatesTest)
#include "test_work_states.moc"
