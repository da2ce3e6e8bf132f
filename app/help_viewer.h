// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace tessary {

// The folder of the HTML user guide, found from the running executable's own
// folder, so that an installed program and one in a build tree both find it.
QString HelpGuideFolder();

// The user guide in a window of its own: the pages on the right, the guide's
// contents and index on the left. Links to the web open in the browser.
class CHelpViewer : public QWidget {
  Q_OBJECT

 public:
  // `folder` holds index.html and the tessary.hhc contents and tessary.hhk
  // index the compiled help is made from.
  explicit CHelpViewer(const QString& folder, QWidget* parent = nullptr);

  // Shows a page of the guide, e.g. "work.html#save".
  void ShowTopic(const QString& local);
  // Centres the window over `owner`, kept whole inside `available` (the
  // screen's free area) and shrunk to it where the screen is small.
  void PlaceOver(const QRect& owner, const QRect& available);

  QTextBrowser* Browser() const { return browser_; }
  QTreeWidget* Contents() const { return contents_; }
  QListWidget* Index() const { return index_; }
  QLineEdit* IndexFilter() const { return indexFilter_; }

 private:
  void FillContents();
  void FillIndex();
  void FilterIndex(const QString& text);
  void OpenLink(const QUrl& url);
  // The contents keep the page shown marked, however it was reached.
  void MarkShownTopic(const QUrl& page);

  QString folder_;
  QTextBrowser* browser_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTreeWidget* contents_ = nullptr;
  QListWidget* index_ = nullptr;
  QLineEdit* indexFilter_ = nullptr;
};

}  // namespace tessary
