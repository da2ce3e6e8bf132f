// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/odf_vocabulary.h"

#include <map>

// Judges whether an element or attribute name looks like a damaged form of one OpenDocument
// defines. This text is parsed once into sets of names per namespace; OdfVocabularyOf hands out
// the sets of one namespace, and NearMissOfDefinedName compares a name against them.
extern const std::string_view kOdfVocabulary;

namespace tessary {
namespace {

constexpr std::string_view kOdfSpace = "urn:oasis:names:tc:opendocument:xmlns:";

using Vocabularies = std::map<std::string, NamespaceVocabulary, std::less<>>;

// Lines "URI<TAB>element|attribute<TAB>local name"; '#' starts a comment.
Vocabularies ReadVocabularies(std::string_view text) {
  Vocabularies vocabularies;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The min covers a last line without a newline, where end + 1 would pass the end.
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t tab = line.find('\t');
    const std::size_t second = tab == std::string_view::npos ? tab : line.find('\t', tab + 1);
    if (line.starts_with('#') || second == std::string_view::npos) continue;
    const std::string_view uri = line.substr(0, tab);
    if (!uri.starts_with(kOdfSpace)) continue;
    NamespaceVocabulary& names = vocabularies[std::string(uri)];
    const std::string_view kind = line.substr(tab + 1, second - tab - 1);
    (kind == "element" ? names.elements : names.attributes).emplace(line.substr(second + 1));
  }
  return vocabularies;
}

// Whether `a` and `b`, which differ, are one edit apart; an adjacent swap
// counts as one edit, as the damage of a single length or distance code
// can swap neighbours.
bool OneEditApart(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  // For "tabl" and "table" i stops at 4 and both rests are empty, so they match.
  if (a.size() < b.size()) return a.substr(i) == b.substr(i + 1);
  // Equal strings would put i + 1 past the end and make substr throw, which is why the two must
  // differ.
  if (a.substr(i + 1) == b.substr(i + 1)) return true;
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
}

}  // namespace

const NamespaceVocabulary* OdfVocabularyOf(std::string_view namespaceUri) {
  // Built on the first call and not changed afterwards, so the pointers handed out stay valid.
  static const Vocabularies vocabularies = ReadVocabularies(kOdfVocabulary);
  const auto found = vocabularies.find(namespaceUri);
  return found == vocabularies.end() ? nullptr : &found->second;
}

bool NearMissOfDefinedName(const NamespaceVocabulary& vocabulary, std::string_view localName, bool attribute) {
  const auto& names = attribute ? vocabulary.attributes : vocabulary.elements;
  // A defined name is no miss, and OneEditApart needs strings that differ.
  if (names.contains(localName)) return false;
  for (const std::string& name : names)
    if (OneEditApart(localName, name)) return true;
  return false;
}

}  // namespace tessary
