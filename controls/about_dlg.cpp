// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/about_dlg.h"

#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "controls/hyperlink.h"
#include "controls/transparent_static.h"

namespace tessary {
namespace {

// The dialog is laid out in dialog units on a 234 x 201 template whose
// client area the 360 x 334 background picture fills exactly.
constexpr int kTemplateWidth = 234;
constexpr int kTemplateHeight = 201;
constexpr QSize kClientSize(360, 334);

// Each axis has its own factor, 360/234 (about 1.538) across and 334/201 (about 1.662) down, and
// each value is rounded separately. The OK button's (90, 184, 50, 14) becomes (138, 306, 77, 23),
// which ends at 329 of the 334 pixels.
QRect FromDialogUnits(int x, int y, int w, int h) {
  const double sx = double(kClientSize.width()) / kTemplateWidth;
  const double sy = double(kClientSize.height()) / kTemplateHeight;
  return QRect(qRound(x * sx), qRound(y * sy), qRound(w * sx), qRound(h * sy));
}

// Fonts are sized in pixels, not points, because the layout is in fixed pixels and must not
// outgrow its rectangles at another dpi.
QFont DialogFont() {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);  // the template's 8-point dialog font at 96 dpi
  return font;
}

// A LOGFONT height of 16 is the cell height; Arial's em is 14 pixels of it.
QFont VersionFont() {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(14);
  font.setWeight(QFont::Bold);
  return font;
}

}  // namespace

// CreateControls() must run before InitDialog(), which dereferences the control pointers it sets.
CAboutDlg::CAboutDlg(const AboutContent& content, QWidget* parent)
    : QDialog(parent), versionFont_(VersionFont()), background_(content.background) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  setFont(DialogFont());
  // There is no layout: the controls have absolute places and the picture is drawn unscaled, so
  // the size must not change.
  setFixedSize(kClientSize);
  CreateControls(content);
  InitDialog(content);
}

// Removing the scheme leaves "//host/"; the first loop makes that "host/" and the second "host".
QString CAboutDlg::ShownWebAddress(const QString& url) {
  QString shown = QUrl(url).toString(QUrl::RemoveScheme);
  while (shown.startsWith(QLatin1Char('/'))) shown.remove(0, 1);
  while (shown.endsWith(QLatin1Char('/'))) shown.chop(1);
  // When stripping leaves nothing, the address is shown as it was given.
  return shown.isEmpty() ? url : shown;
}

// The dialog is the parent of each control and deletes it. Labels start empty here, and links get
// their visible text but no target yet.
void CAboutDlg::CreateControls(const AboutContent& content) {
  const auto label = [this](const char* name, QRect place) {
    auto* l = new CQuentaTransparentStatic(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(place);
    return l;
  };
  versionLabel_ = label("control1003", FromDialogUnits(40, 68, 185, 10));
  noticeLabel_ = label("control1004", FromDialogUnits(40, 85, 180, 8));
  productLabel_ = label("control1005", FromDialogUnits(57, 99, 162, 8));
  licenceLabel_ = label("licence", FromDialogUnits(40, 147, 185, 27));

  const auto link = [this](const char* name, const QString& text, QRect place) {
    auto* l = new CHyperLink(text, this);
    l->setObjectName(QString::fromLatin1(name));
    // Only the corner of the rectangle counts, since a CHyperLink sizes itself to its text.
    l->move(place.topLeft());
    return l;
  };
  webLink_ = link("control1000", ShownWebAddress(content.webPage), FromDialogUnits(76, 114, 93, 8));
  supportLink_ = link("control1001", content.supportMail, FromDialogUnits(76, 125, 84, 8));
  salesLink_ = link("control1002", content.salesMail, FromDialogUnits(77, 136, 76, 8));

  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setObjectName(QStringLiteral("control1"));
  okButton_->setGeometry(FromDialogUnits(90, 184, 50, 14));
  okButton_->setDefault(true);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
}

void CAboutDlg::InitDialog(const AboutContent& content) {
  productLabel_->setText(QStringLiteral("%1 Software").arg(content.title));
  // The title "Tessary" with version 1 and 0 gives "Tessary v1.0", and the caption "About Tessary
  // v1.0".
  const QString version = QStringLiteral("%1 v%2.%3").arg(content.title).arg(kVersionMajor).arg(kVersionMinor);
  versionLabel_->setText(version);
  setWindowTitle(QStringLiteral("About %1").arg(version));
  noticeLabel_->setText(content.notice);
  licenceLabel_->setText(content.licence);
  versionLabel_->setFont(versionFont_);

  webLink_->setUrl(content.webPage);
  // The scheme goes into the target only; the visible text stays the bare address.
  supportLink_->setUrl(QStringLiteral("mailto:") + content.supportMail);
  salesLink_->setUrl(QStringLiteral("mailto:") + content.salesMail);
  for (CHyperLink* l : {webLink_, supportLink_, salesLink_}) l->setUnderline(CHyperLink::UnderlineAlways);

  okButton_->setToolTip(QStringLiteral("OK"));
  okButton_->setIcon(QIcon(content.okImage));
  okButton_->setIconSize(QSize(20, 20));
  // The links accept Tab focus too, so the button is given it explicitly.
  okButton_->setFocus();
}

void CAboutDlg::paintEvent(QPaintEvent*) {
  if (background_.isNull()) return;
  QPainter painter(this);
  // Child widgets paint after their parent, so the labels and links appear over the picture.
  painter.drawPixmap(0, 0, background_);
}

}  // namespace tessary
