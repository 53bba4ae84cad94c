/*
 * Feeds the reader from pugixml's traversal through a window of three nodes. for_each shifts the
 * window by one and Process handles the middle node; end shifts once more with an empty next node,
 * so the last node is handled as well.
 */
#include "formats/project/XmlImporterWalker.h"

#include <cstring>
#include <string>

#include "base/Log.h"
#include "formats/project/ThomsonXmlReader.h"

namespace {

const char* KindName(pugi::xml_node_type type) {
  switch (type) {
    case pugi::node_document: return "DOCUMENT";
    case pugi::node_pcdata: return "PCDATA";
    case pugi::node_cdata: return "CDATA";
    case pugi::node_comment: return "COMMENT";
    case pugi::node_pi: return "PI";
    default: return "UNKNOWN";
  }
}

// The depth is held between 0 and 1023, since a negative one would become a huge size_t.
std::string Indent(int depth) { return std::string(size_t(depth < 0 ? 0 : (depth > 1023 ? 1023 : depth)), ' '); }

}  // namespace

bool XmlImporterWalker::begin(pugi::xml_node& node) {
  LogMessage("beginning XML walk %s", KindName(node.type()));
  return true;
}

bool XmlImporterWalker::for_each(pugi::xml_node& node) {
  LogMessage("%s %s  previous is %s", Indent(depth()).c_str(), node.name(), m_current ? m_current.name() : "");
  m_previous = m_current;
  m_current = m_next;
  m_next = node;
  // On the first call only m_next is filled, so processing begins with the second node.
  if (m_current) Process();
  return !m_reader.IsCancelled();
}

bool XmlImporterWalker::end(pugi::xml_node& node) {
  m_previous = m_current;
  m_current = m_next;
  m_next = pugi::xml_node();
  if (m_current) Process();
  // Catches a cancel raised while the last node was handled; EndOfImport is then left out.
  if (m_reader.IsCancelled()) return false;
  LogMessage("End %s", KindName(node.type()));
  m_reader.EndOfImport();
  return true;
}

void XmlImporterWalker::Process() {
  const pugi::xml_node node = m_current;
  if (node.type() != pugi::node_element) {
    LogMessage("- %s", KindName(node.type()));
    return;
  }
  const char* name = node.name();
  // Any child counts, even plain text, so PADCLIP and CLIP reach their handlers only as childless
  // elements.
  if (node.first_child()) {
    LogMessage("+ %s", name);
    if (std::strcmp(name, "EDL") == 0) m_reader.HandleEdl(node);
    if (std::strcmp(name, "TRACK") == 0) m_reader.HandleTrack(node);
    return;
  }
  int attributes = 0;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) ++attributes;
  LogMessage("- %s %d attributes", name, attributes);
  if (std::strcmp(name, "PADCLIP") == 0) m_reader.HandlePadClip(node, m_next);
  if (std::strcmp(name, "CLIP") == 0) m_reader.HandleClip(node, m_previous, m_next);
}
