#pragma once
// The properties the web page reads off a node, and the properties the program's sources set on
// nodes, so that one test can hold each property a view sets against the table of node
// properties (platform/ui/NodeProperties.h): drawn by the page, or ignored there for the reason
// the table gives.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::testing {

// A property a source sets, with the line it is on. A name ending in "." is a family whose
// members the source names at run time ("padding." + edges).
struct PropertyUse {
  std::string name;
  int line = 0;
  bool operator==(const PropertyUse&) const = default;
};

// The properties a C++ source text sets on nodes: the literal key of each `.set("key", value)`
// (each literal of a key chosen by `?:`, a family where a literal is joined to more), and each
// presentation property a modifier adds (`props.emplace_back("key", …)`). A file that never
// names the ui namespace sets none; nor does a JSON writer's or a defaults store's `set`
// (`ObjectWriter().set(…)`, a variable declared an ObjectWriter or a UserDefaults), a
// one-argument `set` (a binding's or a state's), nor a key that is no property's name (an HTTP
// header's). A modifier's own `set("key", …)` counts as a node's.
std::vector<PropertyUse> propertiesSetIn(std::string_view source);

struct SourcePropertyUse {
  std::string file;
  PropertyUse use;
};

// propertiesSetIn over the program's sources under `root`, tests and test helpers aside.
std::vector<SourcePropertyUse> propertiesSetInSources(const std::filesystem::path& root);

// The property names a page script reads off a node's properties: `p.key`, `q.key` and
// `nodeOf(el).p.key` (or `node.p.key`), `"key" in p`, `p["key"]`, a list of keys tested with
// `key in p`, and a family tested with `key.startsWith("padding.")` (kept as "padding.*").
std::set<std::string> propertiesReadBy(std::string_view script);

// propertiesReadBy over the page's scripts (resources/web/app.js and its modules in page/); empty
// when they are not found.
std::set<std::string> pageProperties();

// Whether the page reads `name`: by that name, or through a family it tests whose spelling begins
// `name` ("margin*" reads "margin", "margin.top" and the family "margin.").
bool pageReadsProperty(const std::set<std::string>& read, std::string_view name);

}  // namespace orvale::testing
