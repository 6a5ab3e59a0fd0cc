#pragma once
// The wire form of a rendered tree for the web renderer: a node as JSON, and the patches that
// turn one rendered tree into the next, addressed by node id, so the page only touches what
// changed (a focused field that did not change is never rebuilt).

#include "platform/ui/Node.h"

#include <string>

namespace orvale::ui {

// {"id":"…","k":"Text","s":"overlay","p":{…},"h":["tap"],"c":[…]}; ids are hex strings.
std::string encodeTree(const Node& root);

// A JSON array of operations:
//   {"op":"replace","id":…,"node":{…}}         the node changed kind or identity
//   {"op":"props","id":…,"p":{…},"h":[…]}      its properties or handled events changed
//   {"op":"children","id":…,"c":[{"ref":id}|{node}…]}  its children changed; kept ones by ref
// An empty array when nothing changed.
std::string diffTrees(const Node& previous, const Node& next);

std::string nodeIdString(std::uint64_t id);

// The same, appended to `out`, so a message and the tree or patch it carries are written in one
// buffer. appendDiff appends nothing and returns false when nothing changed.
void appendTree(std::string& out, const Node& root);
bool appendDiff(std::string& out, const Node& previous, const Node& next);

}  // namespace orvale::ui
