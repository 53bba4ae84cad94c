// XmlImporterWalker: walks an XML project's node tree depth-first in document order and
// hands each node to its reader one step late, with the nodes before and after it, so a
// clip sees the transitions on both sides. Stops once the reader's import is cancelled.
#pragma once

#include <pugixml.hpp>

class ThomsonXmlReader;

class XmlImporterWalker : public pugi::xml_tree_walker {
 public:
  explicit XmlImporterWalker(ThomsonXmlReader& reader) : m_reader(reader) {}

  bool begin(pugi::xml_node& node) override;
  bool for_each(pugi::xml_node& node) override;
  bool end(pugi::xml_node& node) override;

 private:
  void Process();

  ThomsonXmlReader& m_reader;
  pugi::xml_node m_previous, m_current, m_next;
};
