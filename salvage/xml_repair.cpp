/*
 * Mends a damaged XML part by keeping the head that ReadXmlHead accepts and appending end tags for
 * the elements still open there; MendXmlPart compares the result with its input to tell a whole
 * part from a partial one.
 */
#include "salvage/xml_repair.h"

#include "salvage/xml_head.h"

namespace tessary {

bool IsRepairableXmlPart(const std::string& memberPath) {
  for (const char* name : {"content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF\\manifest.xml"})
    if (memberPath == name) return true;
  return false;
}

std::optional<std::string> CloseCutXml(std::string_view xml) {
  XmlHead head = ReadXmlHead(xml);
  if (!head.rootStarted) return std::nullopt;
  std::string mended(xml.substr(0, head.end));
  // The last opened element closes first: with office:body and then office:text open, office:text
  // is closed before office:body.
  for (auto it = head.open.rbegin(); it != head.open.rend(); ++it) mended += "</" + *it + ">";
  return mended;
}

bool KeepsMoreXml(std::string_view candidate, std::string_view other) {
  const XmlHead a = ReadXmlHead(candidate), b = ReadXmlHead(other);
  // A full tie gives false, so a candidate wins only when strictly better.
  return a.end > b.end || (a.end == b.end && a.wellFormed && !b.wellFormed);
}

ExtractOutcome MendXmlPart(std::string& xml) {
  auto mended = CloseCutXml(xml);
  if (!mended) return ExtractOutcome::Lost;
  if (*mended == xml) return ExtractOutcome::Whole;
  xml = std::move(*mended);
  return ExtractOutcome::Partial;
}

}  // namespace tessary
