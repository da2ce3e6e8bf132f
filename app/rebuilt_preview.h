// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QProcess;

namespace tessary {

// Renders the first page of a rebuilt drawing with LibreOffice, in the
// background, so the preview can show what came back rather than the stored
// thumbnail. The page is kept in the work area and rendered once per file.
class CRebuiltPreview : public QObject {
  Q_OBJECT

 public:
  explicit CRebuiltPreview(QObject* parent = nullptr);
  ~CRebuiltPreview() override;

  // True when `soffice` is on PATH.
  static bool Available();

  // Starts rendering the drawing rebuilt from `fileFolder`; `key` names its
  // cache. Emits rendered(key, png) when done, or failed(key). A render
  // already under way is abandoned.
  void Render(const QString& key, const QString& fileFolder);
  bool Busy() const;
  // Forgets every cached page (the rows they belong to have moved).
  void ClearCache();

  static QString CacheFolder();

 signals:
  void rendered(const QString& key, const QString& picturePath);
  void failed(const QString& key);

 private:
  void Finished(const QString& key, const QString& folder);

  QPointer<QProcess> process_;
};

}  // namespace tessary
