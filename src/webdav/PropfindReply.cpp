#include "webdav/PropfindReply.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <climits>
#include <memory>
#include <new>

namespace dornaset {
namespace {

// Everything after the last "/" dropped; text without "/" becomes empty.
std::string CutAfterLastSeparator(const std::string& text) {
  const std::size_t last = text.rfind('/');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string Unescape(const std::string& text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return text;
  }
  int length = 0;
  std::unique_ptr<char, decltype(&curl_free)> plain(
      curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length), &curl_free);
  if (!plain) {
    throw std::bad_alloc();
  }
  return std::string(plain.get(), static_cast<std::size_t>(length));
}

// Servers choose their own prefixes for the DAV: namespace (Apache writes
// lp1:resourcetype), so elements are matched by local name only.
pugi::xml_node Child(const pugi::xml_node& parent, const char* localName) {
  const std::string query = std::string("*[local-name()='") + localName + "']";
  return parent.select_node(query.c_str()).node();
}

std::string ChildText(const pugi::xml_node& prop, const char* localName) { return Child(prop, localName).text().get(); }

}  // namespace

bool ReadPropfindReply(std::string_view body, const std::string& requestPath, KeyValueMap& properties,
                       std::string& why) {
  properties.clear();
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(body.data(), body.size());
  if (!parsed) {
    why = std::string("reply is not well-formed XML: ") + parsed.description();
    return false;
  }

  // Servers differ in how they write the requested resource's href (case
  // of the percent-encoding, trailing "/"), so the hrefs are decoded and
  // compared up to their last "/".
  const std::string wanted = CutAfterLastSeparator(requestPath);
  const pugi::xml_node multistatus = Child(document, "multistatus");
  pugi::xml_node match;
  for (const pugi::xpath_node& response : multistatus.select_nodes("*[local-name()='response']")) {
    const std::string href = Unescape(ChildText(response.node(), "href"));
    if (CutAfterLastSeparator(href) == wanted) {
      match = response.node();
      break;
    }
  }
  if (!match) {
    why = "reply names no matching resource";
    return false;
  }

  const pugi::xml_node prop = Child(Child(match, "propstat"), "prop");
  const pugi::xml_node type = Child(prop, "resourcetype").find_child([](const pugi::xml_node& node) {
    return node.type() == pugi::node_element;
  });
  properties = {
      {"created", ChildText(prop, "creationdate")},
      {"name", ChildText(prop, "displayname")},
      {"size", ChildText(prop, "getcontentlength")},
      {"modified", ChildText(prop, "getlastmodified")},
      {"type", type.name()},
  };
  return true;
}

}  // namespace dornaset
