// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/help_viewer.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>

#include "app/help_contents.h"
#include "controls/url_opener.h"

namespace tessary {
namespace {

// Shows the guide in a text browser beside a contents tree and a filtered index, both filled from
// sitemap files. Each item carries its page under this role, and choosing it goes through
// ShowTopic, while links in a page go through OpenLink. Either way the browser's source changes,
// and its signal makes MarkShownTopic select the matching contents entry, so Back, Forward and
// Home keep the tree in step too.
constexpr int kLocalRole = Qt::UserRole;

// Entries become top-level items when `parent` is null; the recursion then hangs their children
// below them.
void AddTopics(const QList<HelpTopic>& topics, QTreeWidgetItem* parent, QTreeWidget* tree) {
  for (const HelpTopic& topic : topics) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, topic.name);
    item->setData(0, kLocalRole, topic.local);
    AddTopics(topic.children, item, tree);
  }
}

// Flattens the nesting: an entry is followed directly by its children in the one list.
void AddIndexEntries(const QList<HelpTopic>& topics, QListWidget* list) {
  for (const HelpTopic& topic : topics) {
    auto* item = new QListWidgetItem(topic.name, list);
    item->setData(kLocalRole, topic.local);
    AddIndexEntries(topic.children, list);
  }
}

}  // namespace

QString HelpGuideFolder() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" TESSARY_HELP_FROM_BINDIR));
}

CHelpViewer::CHelpViewer(const QString& folder, QWidget* parent) : QWidget(parent, Qt::Window), folder_(folder) {
  setWindowTitle(QStringLiteral("Tessary Help"));
  resize(960, 680);

  browser_ = new QTextBrowser;
  // The browser then only reports a clicked link, and OpenLink decides whether it is a page of the
  // guide or goes outside.
  browser_->setOpenLinks(false);
  browser_->setSearchPaths({folder_});
  connect(browser_, &QTextBrowser::anchorClicked, this, &CHelpViewer::OpenLink);
  connect(browser_, &QTextBrowser::sourceChanged, this, &CHelpViewer::MarkShownTopic);

  contents_ = new QTreeWidget;
  contents_->setHeaderHidden(true);
  // Some desktops activate an item on a single click, so both signals can come from one click;
  // ShowTopic ignores the second because the page is already the source.
  connect(contents_, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { ShowTopic(item->data(0, kLocalRole).toString()); });
  connect(contents_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { ShowTopic(item->data(0, kLocalRole).toString()); });

  indexFilter_ = new QLineEdit;
  indexFilter_->setPlaceholderText(QStringLiteral("Type the word to look for"));
  index_ = new QListWidget;
  connect(indexFilter_, &QLineEdit::textChanged, this, &CHelpViewer::FilterIndex);
  // Enter opens the entry FilterIndex has made current; when nothing matches there is none and the
  // key does nothing.
  connect(indexFilter_, &QLineEdit::returnPressed, this, [this] {
    if (QListWidgetItem* item = index_->currentItem()) ShowTopic(item->data(kLocalRole).toString());
  });
  connect(index_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { ShowTopic(item->data(kLocalRole).toString()); });
  connect(index_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { ShowTopic(item->data(kLocalRole).toString()); });
  auto* indexPage = new QWidget;
  auto* indexLayout = new QVBoxLayout(indexPage);
  indexLayout->setContentsMargins(0, 0, 0, 0);
  indexLayout->addWidget(indexFilter_);
  indexLayout->addWidget(index_);

  tabs_ = new QTabWidget;
  tabs_->addTab(contents_, QStringLiteral("Contents"));
  tabs_->addTab(indexPage, QStringLiteral("Index"));

  auto* splitter = new QSplitter;
  splitter->addWidget(tabs_);
  splitter->addWidget(browser_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({260, 700});

  auto* toolbar = new QToolBar;
  QAction* back = toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"),
                                     browser_, &QTextBrowser::backward);
  QAction* forward = toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"),
                                        browser_, &QTextBrowser::forward);
  toolbar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Home"), browser_,
                     &QTextBrowser::home);
  back->setShortcut(QKeySequence::Back);
  forward->setShortcut(QKeySequence::Forward);
  // There is no history yet; from here on the browser's own signals switch the two actions.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(splitter);

  // The contents must be filled before the first page is shown, or MarkShownTopic would find no
  // entry to select.
  FillContents();
  FillIndex();
  ShowTopic(QStringLiteral("index.html"));
}

void CHelpViewer::ShowTopic(const QString& local) {
  // The slash at the end makes the folder itself the base: "work.html" against "/guide/" gives
  // "/guide/work.html", but against "/guide" it would give "/work.html".
  const QUrl page = QUrl::fromLocalFile(folder_ + QLatin1Char('/')).resolved(QUrl(local));
  if (page != browser_->source()) browser_->setSource(page);
}

void CHelpViewer::PlaceOver(const QRect& owner, const QRect& available) {
  if (available.isEmpty()) return;
  // Room for a window manager's title bar and borders.
  const QRect room = available.adjusted(8, 32, -8, -8);
  // Bounding the size first also keeps the upper limits below from falling under the lower ones,
  // which std::clamp requires.
  QRect placed(QPoint(), size().boundedTo(room.size()));
  placed.moveCenter(owner.isEmpty() ? room.center() : owner.center());
  // QRect::right() is the last column inside, hence the + 1. On a screen 1920 wide at 0, room
  // spans 8 to 1911, so a window 960 wide may start between 8 and 952.
  placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() + 1 - placed.width()));
  placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() + 1 - placed.height()));
  setGeometry(placed);
}

void CHelpViewer::MarkShownTopic(const QUrl& page) {
  // Brought to the form the sitemap uses, relative to the guide's folder, so that it can be
  // compared with the stored text.
  const QString shown = QDir(folder_).relativeFilePath(page.toLocalFile());
  const QString withFragment = page.hasFragment() ? shown + QLatin1Char('#') + page.fragment() : shown;
  QTreeWidgetItem* pageItem = nullptr;
  for (QTreeWidgetItemIterator it(contents_); *it; ++it) {
    const QString local = (*it)->data(0, kLocalRole).toString();
    // An entry with the same anchor wins at once. Otherwise the first entry for the same page is
    // taken: "work.html#save" without an entry of its own marks the first one whose part before
    // "#" is "work.html". Selecting here sends neither itemClicked nor itemActivated, so it does
    // not load a page again.
    if (local == withFragment) {
      contents_->setCurrentItem(*it);
      return;
    }
    if (!pageItem && local.section(QLatin1Char('#'), 0, 0) == shown) pageItem = *it;
  }
  if (pageItem) contents_->setCurrentItem(pageItem);
}

void CHelpViewer::FillContents() {
  AddTopics(ReadHelpSitemap(folder_ + QStringLiteral("/tessary.hhc")), nullptr, contents_);
  contents_->expandAll();
}

void CHelpViewer::FillIndex() { AddIndexEntries(ReadHelpSitemap(folder_ + QStringLiteral("/tessary.hhk")), index_); }

void CHelpViewer::FilterIndex(const QString& text) {
  // As in the compiled help's index: typing picks the first entry that
  // begins with the text; entries that do not hold it at all are hidden.
  const QString wanted = text.trimmed();
  QListWidgetItem* first = nullptr;
  QListWidgetItem* containing = nullptr;
  for (int row = 0; row < index_->count(); ++row) {
    QListWidgetItem* item = index_->item(row);
    // Every entry holds the empty text, so clearing the field shows all of them again and picks
    // the first.
    const bool holds = item->text().contains(wanted, Qt::CaseInsensitive);
    item->setHidden(!holds);
    if (holds && !containing) containing = item;
    if (holds && !first && item->text().startsWith(wanted, Qt::CaseInsensitive)) first = item;
  }
  // Falls back to the first entry that holds the text anywhere; with no match the current item
  // becomes null.
  index_->setCurrentItem(first ? first : containing);
}

void CHelpViewer::OpenLink(const QUrl& url) {
  // A relative link counts from the page shown, not from the guide's folder; a full address stays
  // as it is.
  const QUrl target = browser_->source().resolved(url);
  if (target.isLocalFile()) {
    browser_->setSource(target);
    return;
  }
  openTarget(target.toString());
}

}  // namespace tessary
