// Arbitrary bytes as a decoded XML part, in memory: the plausibility check
// must judge them the same whether fed at once or resumed from a copy taken
// part-way (the mending relies on that), and the mending of a cut part must
// cope with them.
#include <string_view>

#include "salvage/xml_plausibility.h"
#include "salvage/xml_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessary::XmlPlausibility whole;
  const std::size_t plausible = whole.Feed(data, size);
  const std::size_t split = size ? data[0] % (size + 1) : 0;
  tessary::XmlPlausibility head;
  std::size_t resumed = head.Feed(data, split);
  if (resumed == split) {
    tessary::XmlPlausibility copy = head;
    resumed += copy.Feed(data + split, size - split);
    if (copy.openElements() != whole.openElements()) __builtin_trap();
  }
  if (resumed != plausible) __builtin_trap();
  (void)tessary::CloseCutXml(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
