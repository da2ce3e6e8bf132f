// SPDX-License-Identifier: GPL-2.0-or-later
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include "app/help_contents.h"
#include "app/help_viewer.h"
#include "controls/url_opener.h"

using namespace tessary;

namespace {

// "name>local" for each entry, children in brackets after their parent.
QString Outline(const QList<HelpTopic>& topics) {
  QStringList parts;
  for (const HelpTopic& topic : topics) {
    QString part = topic.name + ">" + topic.local;
    // Recursion brings a whole tree down to one string. A leaf gets no brackets, so a wrong parent
    // and a wrong order both show up in the comparison.
    if (!topic.children.isEmpty()) part += "[" + Outline(topic.children) + "]";
    parts.append(part);
  }
  return parts.join(",");
}

// Takes the file name and fragment of the browser's source and drops the folder, so the expected
// values hold wherever the guide was built. A page opened without a fragment gives no "#".
QString Page(const CHelpViewer& viewer) {
  const QUrl source = viewer.Browser()->source();
  QString page = source.fileName();
  if (source.hasFragment()) page += "#" + source.fragment();
  return page;
}

// The recursive flag is needed because entries such as "Save" lie below the top level, where a
// plain search doesn't look. With several matches the first wins; with none the result is null, so
// check it before use.
QTreeWidgetItem* FindContentsItem(QTreeWidget* tree, const QString& name) {
  const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

// QTest runs the private slots in the order declared here, and a slot ending in _data supplies the
// rows for the slot it is named after. Apart from the sitemap rows, which go straight to the
// parser, each test builds its own viewer on the built guide.
class HelpViewerTest : public QObject {
  Q_OBJECT

 private slots:
  void sitemaps_data();
  void sitemaps();
  void contentsFollowTheGuide();
  void opensWhollyOnTheScreen_data();
  void opensWhollyOnTheScreen();
  void indexPicksWhatIsTyped();
  void linksStayInsideOrGoToTheBrowser();
};

void HelpViewerTest::sitemaps_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("outline");
  const QString a = R"(<LI> <OBJECT type="text/sitemap"><param name="Name" value="A"><param name="Local" value="a.html"></OBJECT>)";
  const QString b = R"(<LI> <OBJECT type="text/sitemap"><param name="Name" value="B"><param name="Local" value="b.html#x"></OBJECT>)";
  // Unlike the two above, this entry has lower-case tags, unquoted and single-quoted values, Local
  // before Name and an escaped ampersand. It must still come out as "C & D>c.html".
  const QString c = R"(<li><object type="text/sitemap"><PARAM value='c.html' NAME=local><param name=name value="C &amp; D"></object>)";
  QTest::newRow("flat") << "<UL>" + a + b + "</UL>" << "A>a.html,B>b.html#x";
  // A list opened right after A makes B and C children of A. Its closing tag leads back to the top
  // level, so the second B is a sibling of A.
  QTest::newRow("nested under the entry before") << "<UL>" + a + "<UL>" + b + c + "</UL>" + b + "</UL>"
                                                  << "A>a.html[B>b.html#x,C & D>c.html],B>b.html#x";
  QTest::newRow("two levels deep") << "<UL>" + a + "<UL>" + b + "<UL>" + c + "</UL></UL></UL>"
                                   << "A>a.html[B>b.html#x[C & D>c.html]]";
  QTest::newRow("entry without a name is left out")
      << "<UL>" + QString(R"(<OBJECT type="text/sitemap"><param name="Local" value="z.html"></OBJECT>)") + a + "</UL>"
      << "A>a.html";
  // The leading close has nothing to end and is ignored. The doubled <UL> still puts B just one
  // level below A, and the surplus closes stop at the top level, where C lands.
  QTest::newRow("unbalanced lists") << "</UL>" + a + "<UL><UL>" + b + "</UL></UL></UL></UL>" + c
                                    << "A>a.html[B>b.html#x],C & D>c.html";
  QTest::newRow("no sitemap") << "<html><body><p>nothing</p></body></html>" << "";
}

void HelpViewerTest::sitemaps() {
  QFETCH(QString, text);
  QFETCH(QString, outline);
  QCOMPARE(Outline(ParseHelpSitemap(text)), outline);
}

void HelpViewerTest::contentsFollowTheGuide() {
  CHelpViewer viewer(TESSARY_BUILT_GUIDE);
  viewer.show();
  QCOMPARE(Page(viewer), QString("index.html"));
  QTreeWidget* tree = viewer.Contents();
  // This count and the titles below are those of the guide itself, so a change to its contents has
  // to be followed here.
  QCOMPARE(tree->topLevelItemCount(), 4);
  QTreeWidgetItem* steps = FindContentsItem(tree, "Repairing drawings step by step");
  QVERIFY(steps);
  QCOMPARE(steps->childCount(), 6);
  // The click below relies on this: an item under a collapsed parent has no visible rectangle to
  // aim at.
  QVERIFY(steps->isExpanded());

  QTreeWidgetItem* save = FindContentsItem(tree, "Save");
  QVERIFY(save && save->parent() == steps);
  // visualItemRect is given in viewport coordinates, so the item must be scrolled into view first
  // and the click sent to the viewport, not to the tree.
  tree->scrollToItem(save);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(save).center());
  QCOMPARE(Page(viewer), QString("work.html#save"));
  QVERIFY(viewer.Browser()->toPlainText().contains("Repairing drawings"));

  QTreeWidgetItem* tips = FindContentsItem(tree, "Tips for badly damaged files");
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tips).center());
  QCOMPARE(Page(viewer), QString("damaged.html"));
  // Going back uses the browser's own history and never touches the tree, so the selection has to
  // follow the page.
  viewer.Browser()->backward();
  QCOMPARE(Page(viewer), QString("work.html#save"));
  QCOMPARE(tree->currentItem(), save);  // the contents mark the page shown, however it was reached
  viewer.Browser()->home();
  QCOMPARE(tree->currentItem()->data(0, Qt::UserRole).toString(), QString("index.html"));
}

// However small the screen, the whole window lies on it, over the main window
// where there is room.
void HelpViewerTest::opensWhollyOnTheScreen_data() {
  QTest::addColumn<QRect>("owner");
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<bool>("centred");
  QTest::newRow("small screen") << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600) << false;
  // The owner's centre is at y = 949, just 131 above the lower edge of the screen. A window more
  // than about 260 high can't be centred there and still fit, so only containment is asked for.
  QTest::newRow("owner near the edge") << QRect(1200, 700, 700, 500) << QRect(0, 0, 1920, 1080) << false;
  // This screen starts at x = 1920, so a placement that assumed an origin of 0 would fail here.
  QTest::newRow("second screen") << QRect(2000, 100, 1600, 1000) << QRect(1920, 0, 1920, 1200) << true;
  QTest::newRow("room to spare") << QRect(100, 40, 1600, 1000) << QRect(0, 0, 1920, 1080) << true;
}

void HelpViewerTest::opensWhollyOnTheScreen() {
  QFETCH(QRect, owner);
  QFETCH(QRect, screen);
  QFETCH(bool, centred);
  CHelpViewer viewer(TESSARY_BUILT_GUIDE);
  // Both rectangles are passed in, which keeps the result independent of the display the test runs
  // on.
  viewer.PlaceOver(owner, screen);
  QVERIFY2(screen.contains(viewer.geometry()), qPrintable(QString("%1,%2 %3x%4").arg(viewer.x()).arg(viewer.y()).arg(viewer.width()).arg(viewer.height())));
  if (centred) QCOMPARE(viewer.geometry().center(), owner.center());
}

void HelpViewerTest::indexPicksWhatIsTyped() {
  CHelpViewer viewer(TESSARY_BUILT_GUIDE);
  viewer.show();
  QVERIFY(viewer.Index()->count() >= 20);
  // Typed key by key, so the filter goes through "p", "pr" and "pre"; the setText calls further
  // down replace the text in one step.
  QTest::keyClicks(viewer.IndexFilter(), "pre");
  // "Preview" begins with the text; "Preview pane texts" too but comes later.
  QCOMPARE(viewer.Index()->currentItem()->text(), QString("Preview"));
  // Rows stay visible when the text occurs anywhere in them, in either case, while the current row
  // prefers an entry that begins with it.
  for (int row = 0; row < viewer.Index()->count(); ++row) {
    QListWidgetItem* item = viewer.Index()->item(row);
    QCOMPARE(item->isHidden(), !item->text().contains("pre", Qt::CaseInsensitive));
  }
  QTest::keyClick(viewer.IndexFilter(), Qt::Key_Return);
  QCOMPARE(Page(viewer), QString("work.html#preview"));

  viewer.IndexFilter()->setText("colours");  // only found inside an entry
  QCOMPARE(viewer.Index()->currentItem()->text(), QString("Log colours"));
  viewer.IndexFilter()->setText("no such entry");
  // Without a match there is no current entry, and Return must then leave the page as it was.
  QVERIFY(!viewer.Index()->currentItem());
  QTest::keyClick(viewer.IndexFilter(), Qt::Key_Return);
  QCOMPARE(Page(viewer), QString("work.html#preview"));
}

void HelpViewerTest::linksStayInsideOrGoToTheBrowser() {
  QList<QUrl> opened;
  const UrlOpener previous = setUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  CHelpViewer viewer(TESSARY_BUILT_GUIDE);
  viewer.ShowTopic("work.html");
  // The signal is emitted directly, so no link has to be found and clicked in the laid-out text.
  emit viewer.Browser()->anchorClicked(QUrl("messages.html#log"));
  QCOMPARE(Page(viewer), QString("messages.html#log"));
  emit viewer.Browser()->anchorClicked(QUrl("https://example.org/odg"));
  QCOMPARE(Page(viewer), QString("messages.html#log"));
  setUrlOpener(previous);
  // One entry proves both halves: the outside link was handed over, and the link within the guide
  // was not.
  QCOMPARE(opened, QList<QUrl>{QUrl("https://example.org/odg")});
}

// Supplies main() with an application object. The .moc include after it is needed because a
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(HelpViewerTest)
#include "test_help_viewer.moc"
