// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CAboutDlg: the modal About box. The product name and version, a notice
// line and the product line sit over a full-size background picture; three
// links lead to the maker's web page and its support and sales mail
// addresses; under them, the licence the program is under. The OK button
// closes it, as do Escape and the close box.

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QString>

class QPushButton;

namespace tessary {

class CHyperLink;
class CQuentaTransparentStatic;

// What the dialog shows; the application supplies it from its settings.
struct AboutContent {
  QString title;        // the application title, "Tessary"
  QString webPage;      // link 1000's target
  QString supportMail;  // link 1001: the address alone, without "mailto:"
  QString salesMail;    // link 1002
  QString notice;       // label 1004
  QString licence;      // the licence line under the links
  QPixmap background;   // drawn at actual size from (0, 0); none: the default background
  QPixmap okImage;      // left of the OK button's text
};

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kVersionMajor = 1;
  static constexpr int kVersionMinor = 0;

  explicit CAboutDlg(const AboutContent& content, QWidget* parent = nullptr);

  // The text a link shows for a web page: the address without its scheme
  // and trailing slash.
  static QString ShownWebAddress(const QString& url);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateControls(const AboutContent& content);
  void InitDialog(const AboutContent& content);

  CQuentaTransparentStatic* versionLabel_ = nullptr;  // 1003
  CQuentaTransparentStatic* noticeLabel_ = nullptr;   // 1004
  CQuentaTransparentStatic* productLabel_ = nullptr;  // 1005
  CQuentaTransparentStatic* licenceLabel_ = nullptr;
  CHyperLink* webLink_ = nullptr;                     // 1000
  CHyperLink* supportLink_ = nullptr;                 // 1001
  CHyperLink* salesLink_ = nullptr;                   // 1002
  QFont versionFont_;
  QPushButton* okButton_ = nullptr;                   // 1
  QPixmap background_;
};

}  // namespace tessary
