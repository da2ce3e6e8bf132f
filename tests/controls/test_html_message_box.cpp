// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <future>
#include <thread>

#include "controls/html_message_box.h"
#include "controls/html_subset.h"
#include "controls/url_opener.h"

using tessary::HtmlMessageBox;

namespace {

// Runs `act` on the box once it is open; the box must be modal.
void whenBoxOpens(std::function<void(HtmlMessageBox*)> act) {
  // Call this before show: show blocks until the box is answered, and the timer fires in the event
  // loop that runs meanwhile. The action is captured by value because this function has returned
  // by then.
  QTimer::singleShot(0, [act] {
    auto* box = qobject_cast<HtmlMessageBox*>(QApplication::activeModalWidget());
    // A failed check leaves only this lambda, not the test function, and the action is then not
    // run.
    QVERIFY(box);
    act(box);
  });
}

// Finds a box whether it is modal or not, which the worker test needs, as its box is never the
// active modal widget. Returns null when none is visible.
HtmlMessageBox* openBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // A closed box can stay in the list until it is deleted, so existing is not enough.
    if (auto* box = qobject_cast<HtmlMessageBox*>(widget); box && box->isVisible()) return box;
  }
  return nullptr;
}

}  // namespace

// Covers the markup conversion, the answers of boxes run through show, and the look of boxes built
// directly. A test that calls show on the main thread must schedule its answer with whenBoxOpens
// first, or the call does not return.
class TestHtmlMessageBox : public QObject {
  Q_OBJECT

 private slots:
  void markupSubset_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("richText");
    QTest::newRow("line break") << "one<br>two" << "one<br>two";
    QTest::newRow("link") << "Saved to:<br><a href='/home/ann/out dir'>/home/ann/out dir</a>"
                          << "Saved to:<br><a href=\"/home/ann/out dir\">/home/ann/out dir</a>";
    // Only line breaks and complete links act as markup. Other angle brackets and ampersands are
    // escaped, so a file name is shown exactly as it is.
    QTest::newRow("plain angle brackets and ampersand") << "/tmp/a<b>&c.odg already exist in the list."
                                                       << "/tmp/a&lt;b&gt;&amp;c.odg already exist in the list.";
    QTest::newRow("anchor without end is text") << "<a href='x'>x" << "&lt;a href='x'&gt;x";
    // The input delimits href with single quotes and the output with double ones, so a double
    // quote inside the path has to become an entity or it would end the attribute early.
    QTest::newRow("quote inside href") << "<a href='/a\"b'>l</a>" << "<a href=\"/a&quot;b\">l</a>";
  }
  void markupSubset() {
    QFETCH(QString, text);
    QFETCH(QString, richText);
    // The wrapper with white-space:pre keeps runs of spaces in paths, and is added here so that
    // the data rows list only the inner text.
    QCOMPARE(tessary::htmlSubsetToRichText(text),
             QStringLiteral("<div style=\"white-space:pre\">") + richText + QStringLiteral("</div>"));
  }

  void buttonsGiveTheirAnswers_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("pressed");
    QTest::newRow("notice OK") << HtmlMessageBox::kNotice << HtmlMessageBox::IDOK;
    QTest::newRow("question Yes") << HtmlMessageBox::kQuestion << HtmlMessageBox::IDYES;
    QTest::newRow("question No") << HtmlMessageBox::kQuestion << HtmlMessageBox::IDNO;
  }
  void buttonsGiveTheirAnswers() {
    QFETCH(int, style);
    QFETCH(int, pressed);
    QString caption;
    whenBoxOpens([&](HtmlMessageBox* box) {
      // Read while the box is open, since show hands back only the answer.
      caption = box->windowTitle();
      QVERIFY(box->button(pressed));
      // The click ends the box, and the code of the pressed button becomes the return value of
      // show.
      QTest::mouseClick(box->button(pressed), Qt::LeftButton);
    });
    QCOMPARE(HtmlMessageBox::show(nullptr, QStringLiteral("Do you really want to exit?"), style), pressed);
    QCOMPARE(caption, QStringLiteral("Tessary"));
  }

  void noticeHasOnlyOk() {
    HtmlMessageBox notice(nullptr, QStringLiteral("x"), HtmlMessageBox::kNotice);
    QVERIFY(notice.button(HtmlMessageBox::IDOK));
    QVERIFY(!notice.button(HtmlMessageBox::IDYES));
    QVERIFY(!notice.button(HtmlMessageBox::IDNO));
    QVERIFY(!notice.isQuestion());
    QVERIFY(notice.windowFlags() & Qt::WindowCloseButtonHint);
  }

  void escapeCancelsANotice() {
    // Escape gives IDCANCEL, an answer that no button of the notice stands for.
    whenBoxOpens([](HtmlMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(HtmlMessageBox::show(nullptr, QStringLiteral("Please select a valid folder path."),
                                  HtmlMessageBox::kNotice),
             HtmlMessageBox::IDCANCEL);
  }

  void questionRefusesEscapeAndClose() {
    // The three flags start at their failing values, so the test also fails if the callback does
    // not run.
    bool stillOpen = false;
    bool closeRefused = false;
    bool hasCloseButton = true;
    whenBoxOpens([&](HtmlMessageBox* box) {
      hasCloseButton = box->windowFlags() & Qt::WindowCloseButtonHint;
      QTest::keyClick(box, Qt::Key_Escape);
      // close returns false when the widget refuses the close event.
      closeRefused = !box->close();
      box->reject();
      // Read after all three attempts to dismiss the box and before the click on Yes, which is the
      // one action that may close it.
      stillOpen = box->isVisible();
      QTest::mouseClick(box->button(HtmlMessageBox::IDYES), Qt::LeftButton);
    });
    QCOMPARE(HtmlMessageBox::show(nullptr, QStringLiteral("Are you sure to stop the running process?"),
                                  HtmlMessageBox::kQuestion),
             HtmlMessageBox::IDYES);
    QVERIFY(stillOpen);
    QVERIFY(closeRefused);
    QVERIFY(!hasCloseButton);
  }

  void linkOpensThroughTheDesktop() {
    QList<QUrl> opened;
    tessary::setUrlOpener([&](const QUrl& url) {
      opened.append(url);
      return true;
    });
    HtmlMessageBox box(nullptr,
                       QStringLiteral("Saved file(s) location is:<br><a href='/home/ann/out'>/home/ann/out</a>"),
                       HtmlMessageBox::kNotice);
    QVERIFY(box.textLabel()->text().contains(QStringLiteral("<a href=\"/home/ann/out\">")));
    // Sending the label's signal directly avoids having to find the link's position for a mouse
    // click.
    emit box.textLabel()->linkActivated(QStringLiteral("/home/ann/out"));
    // The opener refers to the local list, so it is taken out before the comparison, which leaves
    // the function on failure.
    tessary::setUrlOpener({});
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile("/home/ann/out")});
  }

  void backgroundIsShadedAcrossTheWidth() {
    const QColor edge(254, 236, 107);
    const QColor middle(254, 243, 169);
    // Of five columns, 0 and 4 are edges and 2 is the centre. Column 1 lies half way and keeps one
    // eighth of the difference: green is 243 - 7 / 8, about 242, and blue 169 - 62 / 8, about 161.
    QCOMPARE(HtmlMessageBox::shadeAt(0, 5), edge);
    QCOMPARE(HtmlMessageBox::shadeAt(4, 5), edge);
    QCOMPARE(HtmlMessageBox::shadeAt(2, 5), middle);
    // u = -0.5: L + (Y - L) / 8, per channel.
    QCOMPARE(HtmlMessageBox::shadeAt(1, 5), QColor(254, 242, 161));

    HtmlMessageBox box(nullptr, QStringLiteral("Shaded"), HtmlMessageBox::kNotice);
    box.resize(300, 120);
    const QImage image = box.grab().toImage();
    QCOMPARE(image.pixelColor(0, 2), edge);
    // The width comes from the image because a device pixel ratio above 1 makes it larger than the
    // 300 asked for.
    QCOMPARE(image.pixelColor(image.width() - 1, 2), edge);
  }

  // A worker's box leaves the main window usable and blocks only the worker.
  void workerWaitsForItsBox() {
    QWidget mainWindow;
    mainWindow.show();
    std::promise<int> answer;
    std::thread worker([&] {
      answer.set_value(HtmlMessageBox::show(nullptr, QStringLiteral("Stop?"), HtmlMessageBox::kQuestion));
    });
    auto future = answer.get_future();
    // QTRY_VERIFY handles events while it waits. The main thread must not simply block here, as
    // widgets can live only in that thread.
    QTRY_VERIFY(openBox());
    HtmlMessageBox* box = openBox();
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(box->windowModality(), Qt::NonModal);
    // A wait of zero only polls: timeout means the worker still has no answer although the box is
    // open.
    QCOMPARE(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    QTest::mouseClick(box->button(HtmlMessageBox::IDNO), Qt::LeftButton);
    // Events keep running until the answer is there. Joining earlier could hang, with the main
    // thread waiting for a worker that waits for the main thread.
    QTRY_COMPARE(future.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    worker.join();
    QCOMPARE(future.get(), HtmlMessageBox::IDNO);
    // The box may disappear a little after the worker has its answer, so this is polled as well.
    QTRY_VERIFY(!openBox());
  }
};

QTEST_MAIN(TestHtmlMessageBox)
#include "test_html_message_box.moc"
