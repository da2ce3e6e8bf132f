#include <QDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "app/control_ids.h"
#include "app_test_support.h"
#include "controls/html_message_box.h"
#include "controls/picture_box.h"
#include "controls/quenta_list_ctrl.h"

using namespace tessary;

namespace {

const QString kCorpus = QStringLiteral(TESSARY_CORPUS_DIR "/damaged/");

// The colour of the log line that is exactly `text`; invalid when absent.
QColor LineColour(QTextEdit* log, const QString& text) {
  for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next())
    if (b.text() == text) return b.begin().fragment().charFormat().foreground().color();
  return QColor();
}

QStringList LogLines(QTextEdit* log) { return log->toPlainText().split('\n'); }

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void repairsAndSavesCorpusDrawings();
};

void EndToEndTest::repairsAndSavesCorpusDrawings() {
  test::PrivateTemp temp;
  test::MessageRecorder messages;
  auto frame = test::MakeFrame();
  CMendryView* view = frame->MainView();
  auto* list = test::Find<CQuentaListCtrl>(view, ids::kFileList);
  auto* log = test::Find<QTextEdit>(view, ids::kLogPane);
  auto* preview = test::Find<CPictureBox>(view, ids::kPreviewPane);

  const QString logo = kCorpus + "gen_png_debian_logo__cd_truncated.odg";
  const QString dropped = kCorpus + "sqlite_fileio_diagrams__prepend_3.odg";
  const QString oodoc = kCorpus + "oodoc_template__zero_4k.odg";
  view->SetFileChooser([&](QWidget*) { return QStringList{logo, dropped, oodoc}; });
  view->SelectFiles();
  QCOMPARE(list->rowCount(), 3);
  view->OnFileListSelect(0);
  QCOMPARE(preview->state(), 5);  // nothing repaired yet

  view->RepairFiles();
  QVERIFY(test::WaitForRuns(view));
  for (int row = 0; row < 3; ++row) {
    QCOMPARE(list->rowImage(row), CQuentaListCtrl::kImageRepaired);
    QCOMPARE(list->rowData(row), 1);
  }
  const QStringList lines = LogLines(log);
  const QString stars(85, '*');
  const QStringList firstFile{logo + " file is open....",       logo + " file is extracted....",
                              logo + " file is closed....",     logo + " preview of file is available....",
                              logo + "  Repaired....",          stars};
  QCOMPARE(lines.mid(0, 6), firstFile);
  QVERIFY(lines.contains("Repairing process completed...."));
  QVERIFY(lines.contains(QString(64, '_')));
  QCOMPARE(LineColour(log, logo + "  Repaired...."), kLogGreen);
  QCOMPARE(LineColour(log, logo + " file is open...."), kLogBlack);
  QVERIFY(messages.Texts().isEmpty());

  view->OnFileListSelect(0);
  QCOMPARE(preview->state(), 6);
  QVERIFY(preview->isDecoded());

  // Removing the middle row must not cost the last row its salvaged members.
  list->setRowSelected(1, true);
  view->RemoveFiles();
  QCOMPARE(list->rowCount(), 2);

  const QString out = temp.Path() + "/out";
  QVERIFY(QDir().mkpath(out));
  view->SetFolderChooser([&](QWidget*) { return out; });
  view->BrowseFolder();
  view->SaveFiles();
  QVERIFY(test::WaitForRuns(view));

  for (const QString& name : {QString("gen_png_debian_logo__cd_truncated.odg"), QString("oodoc_template__zero_4k.odg")}) {
    const QByteArray archive = Read(out + "/ODGFIX_" + name);
    QVERIFY2(archive.startsWith("PK\x03\x04"), qPrintable(name));
    QVERIFY2(archive.contains("content.xml") && archive.contains("mimetype"), qPrintable(name));
  }
  QVERIFY(!QFileInfo::exists(out + "/ODGFIX_sqlite_fileio_diagrams__prepend_3.odg"));
  QVERIFY(!QDir(out + "/gen_png_debian_logo__cd_truncated.odg_MediaContent").entryList({"*.png"}).isEmpty());

  const QStringList saved = LogLines(log);
  QVERIFY(saved.contains(logo + " saving of file starts...."));
  QVERIFY(saved.contains(oodoc + " saving of file done...."));
  QCOMPARE(LineColour(log, logo + " saving of file done...."), kLogGreen);
  QVERIFY(saved.contains("Saving processing completed...."));

  const auto shown = messages.Messages();
  QCOMPARE(shown.size(), 1);
  QCOMPARE(shown.first().html, "File(s) saving process has been completed.Saved file(s) location is:<br><a href='" +
                                   out + "'>" + out + "</a>");
  QVERIFY(shown.first().owned);
  QCOMPARE(shown.first().style, HtmlMessageBox::kNotice);
}

QTEST_MAIN(EndToEndTest)
#include "test_end_to_end.moc"
