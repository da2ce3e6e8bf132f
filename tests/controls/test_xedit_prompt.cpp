// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QtTest>

#include "controls/xedit_prompt.h"

using tessary::CXEditPrompt;

namespace {

const QString kPrompt = QStringLiteral("<Please enter valid path to save repaired Draw file(s)> ");

}  // namespace

class TestXEditPrompt : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CXEditPrompt> makeEdit() {
    auto edit = std::make_unique<CXEditPrompt>();
    edit->setPromptText(kPrompt);
    edit->setPromptColor(QColor(158, 158, 158));
    return edit;
  }

 private slots:
  void promptShowsUntilSomethingIsEntered() {
    auto edit = makeEdit();
    QVERIFY(edit->isPromptShown());
    QCOMPARE(edit->text(), QString());
    QCOMPARE(edit->windowText(), QString());
    QCOMPARE(edit->placeholderText(), kPrompt);
    QCOMPARE(edit->palette().color(QPalette::PlaceholderText), QColor(158, 158, 158));
  }

  void settingTextFollowsThePromptRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("promptShown");
    QTest::newRow("empty keeps the prompt") << QString() << true;
    QTest::newRow("the prompt itself keeps it") << kPrompt << true;
    QTest::newRow("a folder ends it") << QStringLiteral("/home/ann/out") << false;
  }
  void settingTextFollowsThePromptRules() {
    QFETCH(QString, text);
    QFETCH(bool, promptShown);
    auto edit = makeEdit();
    edit->setWindowText(text);
    QCOMPARE(edit->isPromptShown(), promptShown);
    QCOMPARE(edit->windowText(), promptShown ? QString() : text);
    QCOMPARE(edit->placeholderText(), promptShown ? kPrompt : QString());
  }

  void endedPromptNeverComesBack() {
    auto edit = makeEdit();
    QSignalSpy ended(edit.get(), &CXEditPrompt::promptEnded);
    edit->setWindowText(QStringLiteral("/home/ann/out"));
    edit->setWindowText(QString());
    QVERIFY(!edit->isPromptShown());
    QCOMPARE(edit->windowText(), QString());
    QCOMPARE(edit->placeholderText(), QString());
    edit->clear();
    QVERIFY(!edit->isPromptShown());
    QCOMPARE(ended.size(), 1);
  }

  void plainSetTextEndsThePromptToo() {
    auto edit = makeEdit();
    edit->setText(QStringLiteral("/srv"));
    QVERIFY(!edit->isPromptShown());
    QCOMPARE(edit->windowText(), QStringLiteral("/srv"));
  }

  void keyPressEndsThePromptThenActs_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expectedText");
    QTest::newRow("arrow") << int(Qt::Key_Left) << QString() << QString();
    QTest::newRow("letter") << int(Qt::Key_A) << QStringLiteral("a") << QStringLiteral("a");
  }
  void keyPressEndsThePromptThenActs() {
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(QString, expectedText);
    auto edit = makeEdit();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
    QApplication::sendEvent(edit.get(), &press);
    QVERIFY(!edit->isPromptShown());
    QCOMPARE(edit->text(), expectedText);
    QCOMPARE(edit->placeholderText(), QString());
  }

  void mouseButtonEndsThePrompt_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
    QTest::newRow("right") << int(Qt::RightButton);
  }
  void mouseButtonEndsThePrompt() {
    QFETCH(int, button);
    auto edit = makeEdit();
    const QPoint pos(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, pos, edit->mapToGlobal(pos), Qt::MouseButton(button),
                      Qt::MouseButton(button), Qt::NoModifier);
    QApplication::sendEvent(edit.get(), &press);
    QVERIFY(!edit->isPromptShown());
    QCOMPARE(edit->text(), QString());
  }

  void focusKeepsThePromptWithNothingSelected() {
    auto edit = makeEdit();
    edit->show();
    QVERIFY(QTest::qWaitForWindowExposed(edit.get()));
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(edit.get(), &focus);
    QVERIFY(edit->isPromptShown());
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(edit->text(), QString());
  }

  void backgroundStaysTheWindowColourWhenDisabled() {
    auto edit = makeEdit();
    edit->setEnabled(false);
    QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Base),
             edit->palette().color(QPalette::Active, QPalette::Base));
  }
};

QTEST_MAIN(TestXEditPrompt)
#include "test_xedit_prompt.moc"
