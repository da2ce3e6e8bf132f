// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/maker_settings.h"

#include <QSettings>

namespace tessary {
namespace {

// Supplies the maker's addresses and notice from the application's settings, with built-in
// defaults behind them. ReadMakerInfo opens the settings anew on each call and looks up the fields
// one by one; a value that is missing, empty or just blanks gives way to its default.
QString Read(const QSettings& settings, const char* key, const QString& fallback) {
  const QString value = settings.value(QString::fromLatin1(key)).toString().trimmed();
  return value.isEmpty() ? fallback : value;
}

}  // namespace

MakerInfo DefaultMakerInfo() {
  // MakerInfo is filled by position, so the values must follow the order of its fields.
  return {QStringLiteral("https://tessary.org/"), QStringLiteral("https://tessary.org/odg-repair/"),
          QStringLiteral("support@tessary.org"), QStringLiteral("sales@tessary.org"),
          QStringLiteral("Copyright \u00a9 2026 Tessary Software")};
}

MakerInfo ReadMakerInfo() {
  const QSettings settings(QStringLiteral("Tessary"), QStringLiteral("Tessary"));
  const MakerInfo fallback = DefaultMakerInfo();
  return {Read(settings, maker_keys::kHomePage, fallback.homePage),
          Read(settings, maker_keys::kProductPage, fallback.productPage),
          Read(settings, maker_keys::kSupportMail, fallback.supportMail),
          Read(settings, maker_keys::kSalesMail, fallback.salesMail),
          Read(settings, maker_keys::kNotice, fallback.notice)};
}

}  // namespace tessary
