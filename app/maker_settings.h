// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tessary {

// The maker's addresses and notice line. Each is a setting (organisation and
// application "Tessary"), so a packager or user can point them elsewhere;
// the defaults live in maker_settings.cpp and nowhere else.
struct MakerInfo {
  QString homePage;     // the logo link
  QString productPage;  // Visit Software WebPage
  QString supportMail;  // About dialog, without "mailto:"
  QString salesMail;
  QString notice;       // the About dialog's notice line
};

namespace maker_keys {
inline constexpr char kHomePage[] = "HomePage";
inline constexpr char kProductPage[] = "ProductPage";
inline constexpr char kSupportMail[] = "SupportMail";
inline constexpr char kSalesMail[] = "SalesMail";
inline constexpr char kNotice[] = "Notice";
}  // namespace maker_keys

MakerInfo DefaultMakerInfo();

// The settings, each falling back to its default when absent or empty.
MakerInfo ReadMakerInfo();

}  // namespace tessary
