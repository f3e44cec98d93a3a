#pragma once

#include <libxml/parser.h>

#include <string>

namespace wirelet::testing {

// Whether `text` is a well-formed XML document (no network, no entity loading).
inline bool wellFormedXml(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "drawing.svg", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

}  // namespace wirelet::testing
