// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "controls/hyperlink.h"
#include "controls/url_opener.h"

using tessary::CHyperLink;

// Checks the link label with a recording function in place of the desktop's URL opener. Before
// each test init installs an opener that adds the URL to opened_ and returns openerAnswer_, and
// cleanup takes it out again. Tests then click, follow or send enter and leave events, and compare
// the label's state, colours and underline. A test that needs a failed open sets openerAnswer_ to
// false before following the link.
class TestHyperLink : public QObject {
  Q_OBJECT

 private:
  QList<QUrl> opened_;
  bool openerAnswer_ = true;

 private slots:
  // Qt Test calls init and cleanup around every test function and data row, so nothing recorded
  // carries over.
  void init() {
    opened_.clear();
    openerAnswer_ = true;
    tessary::setUrlOpener([this](const QUrl& url) {
      opened_.append(url);
      return openerAnswer_;
    });
  }
  void cleanup() { tessary::setUrlOpener({}); }

  void targetsBecomeUrls_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("web page") << "https://example.org/tessary" << QUrl("https://example.org/tessary");
    QTest::newRow("mail") << "mailto:support@example.org" << QUrl("mailto:support@example.org");
    // Parsed as a URL, the part from # on would be a fragment. As a local file it stays in the
    // path.
    QTest::newRow("folder with #") << "/home/ann/out #2" << QUrl::fromLocalFile("/home/ann/out #2");
  }
  void targetsBecomeUrls() {
    QFETCH(QString, target);
    QFETCH(QUrl, url);
    QCOMPARE(tessary::urlFromTarget(target), url);
  }

  void clickOpensTargetAndMarksVisited() {
    CHyperLink link(QStringLiteral("Visit our web site"));
    link.setUrl(QStringLiteral("mailto:support@example.org"));
    // Keeps the underline after the pointer has left. With the default setting it goes away, as
    // hoverLookAndTips checks.
    link.setUnderline(CHyperLink::UnderlineAlways);
    QCOMPARE(link.palette().color(QPalette::WindowText), CHyperLink::kLinkColor);
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));

    QTest::mouseClick(&link, Qt::LeftButton);
    QCOMPARE(opened_, QList<QUrl>{QUrl("mailto:support@example.org")});
    QVERIFY(link.isVisited());
    // Ends any hover look, so that the palette shows the resting colour, which is now the visited
    // one.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    QCOMPARE(link.palette().color(QPalette::WindowText), CHyperLink::kVisitedColor);
    QVERIFY(link.font().underline());
  }

  void failedOpenWarnsAndStaysUnvisited() {
    openerAnswer_ = false;
    CHyperLink link(QStringLiteral("site"));
    link.setUrl(QStringLiteral("https://example.org"));
    QSignalSpy followed(&link, &CHyperLink::followed);
    bool warned = false;
    // Set up before follow, because the warning is modal and holds follow until it is accepted
    // here.
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      warned = box && box->icon() == QMessageBox::Warning && box->text().contains("https://example.org");
      if (box) box->accept();
    });
    QVERIFY(!link.follow());
    QVERIFY(warned);
    QVERIFY(!link.isVisited());
    // The signal is sent once even when opening fails, with the result as its second argument.
    QCOMPARE(followed.size(), 1);
    QCOMPARE(followed.at(0).at(1).toBool(), false);
  }

  void hoverLookAndTips() {
    CHyperLink link(QStringLiteral("Mail us"));
    link.setUrl(QStringLiteral("mailto:sales@example.org"));
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(link.toolTip(), QStringLiteral("mailto:sales@example.org"));
    QCOMPARE(link.statusTip(), QStringLiteral("mailto:sales@example.org"));
    // The events are sent directly, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    QCOMPARE(link.palette().color(QPalette::WindowText), CHyperLink::kHoverColor);
    QVERIFY(link.font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    QCOMPARE(link.palette().color(QPalette::WindowText), CHyperLink::kLinkColor);
    QVERIFY(!link.font().underline());
  }

  void sizesItselfToItsText() {
    CHyperLink link;
    link.setText(QStringLiteral("A rather longer link text"));
    // The label takes its new size in setText itself, with no layout and without being shown.
    QCOMPARE(link.size(), link.sizeHint());
  }
};

QTEST_MAIN(TestHyperLink)
#include "test_hyperlink.moc"
