// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/html_message_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <memory>

#include "controls/html_subset.h"
#include "controls/url_opener.h"

namespace tessary {
namespace {

// Builds a message box from a style value and reports which button ended it. On the user-interface
// thread show() runs the box in a nested event loop; from another thread it goes through open(),
// which queues the construction there, and waits on a semaphore. Buttons and permitted dismissals
// end in done(), which stores the answer that both routes read. A question ignores Escape and
// close requests, so those checks must stay in step with each other.
constexpr int kButtonBits = 0x0F;
// The two masks split a style: 0x24 gives button bits 0x04 and icon bits 0x20.
constexpr int kIconBits = 0xF0;
const QColor kShadeEdge(254, 236, 107);
const QColor kShadeMiddle(254, 243, 169);

QStyle::StandardPixmap iconFor(int style) {
  switch (style & kIconBits) {
    case 0x10: return QStyle::SP_MessageBoxCritical;
    case 0x20: return QStyle::SP_MessageBoxQuestion;
    case 0x30: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
  }
}

}  // namespace

// Only button bits equal to MB_YESNO make a question; any other value gets a single OK button.
HtmlMessageBox::HtmlMessageBox(QWidget* owner, const QString& html, int style)
    : QDialog(owner), question_((style & kButtonBits) == MB_YESNO) {
  setWindowTitle(kCaption);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (!question_) flags |= Qt::WindowCloseButtonHint;
  setWindowFlags(flags);

  auto* icon = new QLabel(this);
  // The parameter hides QWidget::style(), hence the explicit this. Without icon bits the label
  // stays empty.
  if (style & kIconBits) icon->setPixmap(this->style()->standardIcon(iconFor(style)).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);

  text_ = new QLabel(this);
  text_->setTextFormat(Qt::RichText);
  // The label reads its text as rich text, so the message must be escaped first or a "<" in a path
  // would be taken as markup.
  text_->setText(htmlSubsetToRichText(html));
  text_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // QLabel emits linkActivated only while it does not open links itself.
  text_->setOpenExternalLinks(false);
  connect(text_, &QLabel::linkActivated, this, [](const QString& target) { openTarget(target); });

  auto* message = new QHBoxLayout;
  message->addWidget(icon);
  message->addSpacing(12);
  message->addWidget(text_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto addButton = [&](const QString& label, int answerId) {
    auto* button = new QPushButton(label, this);
    // The inner lambda outlives the constructor, so it copies the id instead of referring to it.
    connect(button, &QPushButton::clicked, this, [this, answerId] { done(answerId); });
    buttons->addWidget(button);
    return button;
  };
  if (question_) {
    yes_ = addButton(QStringLiteral("Yes"), IDYES);
    no_ = addButton(QStringLiteral("No"), IDNO);
    yes_->setDefault(true);
  } else {
    ok_ = addButton(QStringLiteral("OK"), IDOK);
    ok_->setDefault(true);
  }
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(message);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // The window follows its contents' size hint and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

int HtmlMessageBox::show(QWidget* owner, const QString& html, int style) {
  if (!QCoreApplication::instance()) return IDCANCEL;
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
    return showHere(owner, html, style);
  }
  return showFromWorker(owner, html, style);
}

int HtmlMessageBox::showHere(QWidget* owner, const QString& html, int style) {
  HtmlMessageBox box(owner ? owner : QApplication::activeWindow(), html, style);
  // exec() returns once the box is hidden, but the object lives until the end of this function, so
  // its answer can still be read.
  box.exec();
  return box.answer();
}

// A worker's box stands on its own on the user-interface thread; only the
// worker waits for it.
int HtmlMessageBox::showFromWorker(QWidget* owner, const QString& html, int style) {
  // Shared by the worker and the callback, so it lasts until the later of the two lets go.
  struct Wait {
    QSemaphore closed;
    std::atomic<int> answer{IDCANCEL};
  };
  auto wait = std::make_shared<Wait>();
  open(owner, html, style, [wait](int answer) {
    wait->answer = answer;
    wait->closed.release();
  });
  // The callback stores the answer before releasing, so it is complete when this returns.
  wait->closed.acquire();
  return wait->answer;
}

void HtmlMessageBox::open(QWidget* owner, const QString& html, int style, std::function<void(int)> closed) {
  if (!QCoreApplication::instance()) {
    if (closed) closed(IDCANCEL);
    return;
  }
  // The owner may be destroyed before the queued call runs; the pointer is then null and the box
  // opens without a parent and non-modal.
  QPointer<QWidget> guardedOwner(owner);
  // The call is queued even from the user-interface thread, so open() returns before the box
  // exists.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [guardedOwner, html, style, closed = std::move(closed)] {
        auto* box = new HtmlMessageBox(guardedOwner.data(), html, style);
        box->setWindowModality(guardedOwner ? Qt::WindowModal : Qt::NonModal);
        // Kept outside the box because destroyed is emitted from the QObject destructor, when the
        // box's own members are already gone.
        auto answer = std::make_shared<int>(IDCANCEL);
        connect(box, &QDialog::finished, box, [box, answer] {
          *answer = box->answer();
          box->deleteLater();
        });
        // Also reached when the owner takes the box with it unanswered.
        connect(box, &QObject::destroyed, [answer, closed] {
          if (closed) closed(*answer);
        });
        box->QDialog::show();
      },
      Qt::QueuedConnection);
}

QPushButton* HtmlMessageBox::button(int answerId) const {
  switch (answerId) {
    case IDOK: return ok_;
    case IDYES: return yes_;
    case IDNO: return no_;
    default: return nullptr;
  }
}

// Cubing the distance from the centre keeps the middle nearly flat. At width 101, column 75 gives
// u = 0.5 and weight 0.125, so blue is 169 - 62 * 0.125, rounded to 161. A width of 1 would divide
// by zero and uses the middle colour.
QColor HtmlMessageBox::shadeAt(int x, int width) {
  const double u = width > 1 ? -1.0 + 2.0 * x / (width - 1) : 0.0;
  const double weight = std::pow(std::abs(u), 3.0);
  auto channel = [weight](int middle, int edge) {
    return static_cast<int>(std::lround(middle + (edge - middle) * weight));
  };
  return QColor(channel(kShadeMiddle.red(), kShadeEdge.red()),
                channel(kShadeMiddle.green(), kShadeEdge.green()),
                channel(kShadeMiddle.blue(), kShadeEdge.blue()));
}

void HtmlMessageBox::done(int answer) {
  // Must precede QDialog::done(), which emits finished; the handler set up in open() reads the
  // answer at that point.
  answer_ = answer;
  QDialog::done(answer);
}

// Escape and the close button end an OK box with IDCANCEL; a question
// can only be answered.
void HtmlMessageBox::reject() {
  if (!question_) done(IDCANCEL);
}

void HtmlMessageBox::closeEvent(QCloseEvent* event) {
  if (question_) {
    event->ignore();
    return;
  }
  // For a visible dialog the base class calls reject(), which records IDCANCEL.
  QDialog::closeEvent(event);
}

void HtmlMessageBox::keyPressEvent(QKeyEvent* event) {
  if (question_ && event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void HtmlMessageBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QApplication::beep();
}

void HtmlMessageBox::paintEvent(QPaintEvent*) {
  // A strip one pixel high is enough, as the shade varies only across; drawing it into rect()
  // stretches it to the full height.
  QImage shade(width(), 1, QImage::Format_RGB32);
  for (int x = 0; x < width(); ++x) shade.setPixel(x, 0, shadeAt(x, width()).rgb());
  QPainter painter(this);
  painter.drawImage(rect(), shade);
}

}  // namespace tessary
