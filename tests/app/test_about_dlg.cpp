// SPDX-License-Identifier: GPL-2.0-or-later
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "app/artwork.h"
#include "app/maker_settings.h"
#include "app_test_support.h"
#include "controls/about_dlg.h"
#include "controls/hyperlink.h"
#include "controls/transparent_static.h"
#include "controls/url_opener.h"

using namespace tessary;

namespace {

// Checks the About dialog alone, with fixed content, and then as the main window opens it from
// stored settings. Content() feeds the direct tests, while LabelText() and CloseAboutWithOk() look
// inside a dialog by object name. The menu command does not return until its dialog closes, so
// whatever must happen in the dialog is queued on a zero timer before the command is triggered.
AboutContent Content() {
  return {"Tessary", "https://tessary.org/", "support@tessary.org", "sales@tessary.org", "Copyright line",
          "GPL line", Artwork(327), Artwork(359)};
}

QString LabelText(const CAboutDlg& dialog, const char* name) {
  auto* label = dialog.findChild<CQuentaTransparentStatic*>(name);
  // A label that is not found gives a text no test expects, so the comparison fails with a
  // readable message instead of a null pointer being used.
  return label ? label->text() : QStringLiteral("<missing>");
}

// Closes the About dialog as soon as it is up, with the OK button.
void CloseAboutWithOk(int* opened, QPointer<CAboutDlg>* seen) {
  // Call this before the dialog opens: the timer fires in the dialog's own event loop, when it is
  // already the active modal widget.
  QTimer::singleShot(0, [opened, seen] {
    auto* dialog = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    // With no About dialog up the count stays as it was, and the caller's comparison of it fails.
    if (!dialog) return;
    ++*opened;
    *seen = dialog;
    QTest::mouseClick(dialog->findChild<QPushButton*>("control1"), Qt::LeftButton);
  });
}

}  // namespace

// QtTest runs each private slot as a test, apart from the one ending in _data, which supplies the
// rows for linksTargetsAndTexts().
class AboutDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void textsAndVersionFont();
  void linksTargetsAndTexts_data();
  void linksTargetsAndTexts();
  void supportLinkOpensANewMail();
  void okButtonAndBackground();
  void aboutCommandShowsTheMakersSettings();
  void openingRepeatedlyLeavesNothingBehind();
};

void AboutDlgTest::textsAndVersionFont() {
  CAboutDlg dialog(Content());
  QCOMPARE(dialog.windowTitle(), QString("About Tessary v1.0"));
  QCOMPARE(LabelText(dialog, "control1003"), QString("Tessary v1.0"));
  QCOMPARE(LabelText(dialog, "control1005"), QString("Tessary Software"));
  QCOMPARE(LabelText(dialog, "control1004"), QString("Copyright line"));
  const QFont version = dialog.findChild<CQuentaTransparentStatic*>("control1003")->font();
  QCOMPARE(version.family(), QString("Arial"));
  QCOMPARE(version.weight(), QFont::Bold);
  // pixelSize() is -1 for a font sized in points, so this also proves that the size was given in
  // pixels.
  QCOMPARE(version.pixelSize(), 14);
  // The other labels keep the dialog's regular font.
  QCOMPARE(dialog.findChild<CQuentaTransparentStatic*>("control1005")->font().weight(), QFont::Normal);
}

void AboutDlgTest::linksTargetsAndTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("text");
  QTest::newRow("web page") << "control1000" << "https://tessary.org/" << "tessary.org";
  QTest::newRow("support") << "control1001" << "mailto:support@tessary.org" << "support@tessary.org";
  QTest::newRow("sales") << "control1002" << "mailto:sales@tessary.org" << "sales@tessary.org";
}

void AboutDlgTest::linksTargetsAndTexts() {
  QFETCH(QString, name);
  QFETCH(QString, target);
  QFETCH(QString, text);
  CAboutDlg dialog(Content());
  dialog.show();
  auto* link = dialog.findChild<CHyperLink*>(name);
  QVERIFY(link);
  QCOMPARE(link->url(), target);
  QCOMPARE(link->text(), text);
  QCOMPARE(link->underline(), CHyperLink::UnderlineAlways);
  QVERIFY(link->font().underline());
  // On the panel of the background picture, and not cut off by it.
  QVERIFY(QRect(46, 104, 294, 137).contains(link->geometry()));
}

void AboutDlgTest::supportLinkOpensANewMail() {
  QList<QUrl> opened;
  // The replacement records the address and reports success, so no mail program starts. The
  // returned opener is kept to be put back.
  const UrlOpener previous = setUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  CAboutDlg dialog(Content());
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* link = dialog.findChild<CHyperLink*>("control1001");
  QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
  // Put back before the comparisons, because a failed one leaves the function and the opener would
  // go on referring to the local list.
  setUrlOpener(previous);
  QCOMPARE(opened, (QList<QUrl>{QUrl("mailto:support@tessary.org")}));
  QVERIFY(link->isVisited());
}

void AboutDlgTest::okButtonAndBackground() {
  CAboutDlg dialog(Content());
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* ok = dialog.findChild<QPushButton*>("control1");
  QVERIFY(ok);
  QCOMPARE(ok->text(), QString("OK"));
  QCOMPARE(ok->toolTip(), QString("OK"));
  QVERIFY(ok->isDefault());
  QCOMPARE(ok->iconSize(), QSize(20, 20));
  QVERIFY(!ok->icon().isNull());
  QCOMPARE(dialog.size(), QSize(360, 334));

  // The picture fills the dialog at actual size: compare corners and the
  // header, where no control sits.
  const QImage shown = dialog.grab().toImage();
  // The dialog is compared with the same artwork Content() gave it, so the test needs no colours
  // of its own. The null check matters because a missing picture has no pixels to compare.
  const QImage picture = Artwork(327).toImage();
  QVERIFY(!picture.isNull());
  for (QPoint p : {QPoint(2, 2), QPoint(200, 20), QPoint(357, 331), QPoint(5, 200)})
    QCOMPARE(shown.pixelColor(p).rgb(), picture.pixelColor(p).rgb());

  QTest::mouseClick(ok, Qt::LeftButton);
  // Accepted tells a press of OK from a dialog closed in another way, which would give Rejected.
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QVERIFY(!dialog.isVisible());
}

void AboutDlgTest::aboutCommandShowsTheMakersSettings() {
  test::PrivateTemp temp;
  QSettings settings("Tessary", "Tessary");
  settings.setValue(maker_keys::kHomePage, "https://example.net/maker/");
  settings.setValue(maker_keys::kSupportMail, "help@example.net");
  settings.setValue(maker_keys::kSalesMail, "shop@example.net");
  settings.setValue(maker_keys::kNotice, "Notice from the settings");
  // Writes the values out before the command reads them.
  settings.sync();
  auto frame = test::MakeFrame();

  QStringList shown;
  // The texts are gathered while the dialog is up, since it is gone once trigger() returns. If no
  // dialog appears, the list stays empty and the comparison at the end fails.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    shown << dialog->windowTitle() << LabelText(*dialog, "control1004") << LabelText(*dialog, "licence");
    for (const char* name : {"control1000", "control1001", "control1002"})
      shown << dialog->findChild<CHyperLink*>(name)->url() << dialog->findChild<CHyperLink*>(name)->text();
    dialog->reject();  // Escape and the close box
  });
  frame->Action(32785)->trigger();
  // The keys go before the comparison, so that a failure there cannot leave them behind for later
  // tests.
  for (const char* key : {maker_keys::kHomePage, maker_keys::kSupportMail, maker_keys::kSalesMail, maker_keys::kNotice})
    settings.remove(key);
  QCOMPARE(shown, (QStringList{"About Tessary v1.0", "Notice from the settings",
                               "Free software under the GNU General\nPublic License, version 2 or later\n"
                               "(GPL-2.0-or-later), with no warranty.",
                               "https://example.net/maker/",
                               "example.net/maker", "mailto:help@example.net", "help@example.net",
                               "mailto:shop@example.net", "shop@example.net"}));
}

void AboutDlgTest::openingRepeatedlyLeavesNothingBehind() {
  test::PrivateTemp temp;
  auto frame = test::MakeFrame();
  // Both counts are taken with the frame up and before the first opening. One object left behind
  // per round would make the final count five too high.
  const int topLevels = QApplication::topLevelWidgets().size();
  const int children = frame->findChildren<QObject*>().size();
  int opened = 0;
  for (int i = 0; i < 5; ++i) {
    QPointer<CAboutDlg> seen;
    CloseAboutWithOk(&opened, &seen);
    frame->Action(32785)->trigger();
    QCOMPARE(opened, i + 1);
    // A QPointer turns null when its object is deleted, so this tells a deleted dialog from one
    // that is merely hidden.
    QVERIFY(seen.isNull());  // shown, and gone once closed
    QVERIFY(frame->findChildren<CAboutDlg*>().isEmpty());
  }
  QCOMPARE(QApplication::topLevelWidgets().size(), topLevels);
  QCOMPARE(frame->findChildren<QObject*>().size(), children);
}

QTEST_MAIN(AboutDlgTest)
#include "test_about_dlg.moc"
