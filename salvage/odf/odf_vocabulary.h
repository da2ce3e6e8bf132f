// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace tessary {

// The element and attribute names OpenDocument defines in one of its own
// namespaces (resources/odf-vocabulary.txt, read from its schemas).
struct NamespaceVocabulary {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  using Names = std::unordered_set<std::string, Hash, std::equal_to<>>;
  Names elements;
  Names attributes;
};

// The names of one of OpenDocument's own namespaces
// ("urn:oasis:names:tc:opendocument:xmlns:…"); nullptr for any other
// namespace, whose names are not judged.
const NamespaceVocabulary* OdfVocabularyOf(std::string_view namespaceUri);

// Whether `localName` is no name the namespace defines but one edit away
// from one (a letter changed, added or dropped, or two neighbours swapped):
// a name damage made. A name further from every defined one is taken as a
// name of a later version or of an extension, and passes.
bool NearMissOfDefinedName(const NamespaceVocabulary& vocabulary, std::string_view localName, bool attribute);

}  // namespace tessary
