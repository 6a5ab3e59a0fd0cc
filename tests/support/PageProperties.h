#pragma once
// The properties the web page reads off a node, so that a test can hold the table of node
// properties (platform/ui/NodeProperties.h) against the page: each property the table says is
// drawn is read by a page module, and none it says the page ignores is. (That a view sets only
// the table's properties, with values of their types, the compiler checks: views set them
// through the table's keys.)

#include <set>
#include <string>
#include <string_view>

namespace orvale::testing {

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
