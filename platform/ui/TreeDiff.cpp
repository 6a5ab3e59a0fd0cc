#include "platform/ui/TreeDiff.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace orvale::ui {

using nlohmann::json;

std::string nodeIdString(std::uint64_t id) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(id));
  return buf;
}

namespace {

json encodeColor(const Color& c) {
  json j = json::object();
  if (c.isNamed()) j["name"] = c.name;
  else j["rgb"] = {c.red, c.green, c.blue};
  j["a"] = c.alpha;
  return j;
}

json encodeNumber(double d) {
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (std::isnan(d)) return nullptr;
  return d;
}

json encodeValue(const Value& v) {
  struct V {
    json operator()(std::monostate) const { return nullptr; }
    json operator()(bool b) const { return b; }
    json operator()(double d) const { return encodeNumber(d); }
    json operator()(const std::string& s) const { return s; }
    json operator()(const Color& c) const { return {{"color", encodeColor(c)}}; }
    json operator()(const Font& f) const {
      json j = {{"style", f.style}, {"weight", f.weight}, {"design", f.design}, {"mono", f.monospacedDigit}};
      if (f.size) j["size"] = *f.size;
      return {{"font", j}};
    }
    json operator()(const Gradient& g) const {
      json cs = json::array();
      for (auto& c : g.colors) cs.push_back(encodeColor(c));
      return {{"gradient", {{"colors", cs}, {"start", g.startPoint}, {"end", g.endPoint}}}};
    }
    json operator()(const std::vector<double>& xs) const {
      json a = json::array();
      for (double x : xs) a.push_back(encodeNumber(x));
      return a;
    }
    json operator()(const std::vector<std::string>& xs) const { return xs; }
  };
  return std::visit(V{}, v);
}

json encodeProps(const Node& n) {
  json p = json::object();
  for (auto& [k, v] : n.data().props) p[k] = encodeValue(v);
  return p;
}

json encodeHandlers(const Node& n) {
  json h = json::array();
  for (auto& [k, fn] : n.data().handlers) h.push_back(std::string(eventName(k)));
  return h;
}

json encode(const Node& n) {
  json j = {{"id", nodeIdString(n.id())}, {"k", std::string(kindName(n.kind()))}};
  if (n.slot() != Slot::Content) j["s"] = std::string(slotName(n.slot()));
  if (!n.data().props.empty()) j["p"] = encodeProps(n);
  if (!n.data().handlers.empty()) j["h"] = encodeHandlers(n);
  if (!n.children().empty()) {
    json c = json::array();
    for (auto& child : n.children()) c.push_back(encode(child));
    j["c"] = std::move(c);
  }
  return j;
}

bool sameHandlers(const NodeData& a, const NodeData& b) {
  if (a.handlers.size() != b.handlers.size()) return false;
  for (std::size_t i = 0; i < a.handlers.size(); ++i)
    if (a.handlers[i].first != b.handlers[i].first) return false;
  return true;
}

bool sameChildIds(const Node& a, const Node& b) {
  if (a.children().size() != b.children().size()) return false;
  for (std::size_t i = 0; i < a.children().size(); ++i) {
    auto& x = a.children()[i];
    auto& y = b.children()[i];
    if (x.id() != y.id() || x.kind() != y.kind() || x.slot() != y.slot()) return false;
  }
  return true;
}

void diff(const Node& a, const Node& b, json& ops) {
  if (&a.data() == &b.data()) return;
  if (a.id() != b.id() || a.kind() != b.kind() || a.slot() != b.slot()) {
    ops.push_back({{"op", "replace"}, {"id", nodeIdString(a.id())}, {"node", encode(b)}});
    return;
  }
  if (a.data().props != b.data().props || !sameHandlers(a.data(), b.data()))
    ops.push_back({{"op", "props"}, {"id", nodeIdString(b.id())}, {"p", encodeProps(b)}, {"h", encodeHandlers(b)}});
  if (sameChildIds(a, b)) {
    for (std::size_t i = 0; i < a.children().size(); ++i) diff(a.children()[i], b.children()[i], ops);
    return;
  }
  std::unordered_map<std::uint64_t, const Node*> old;
  for (auto& c : a.children()) old.emplace(c.id(), &c);
  json children = json::array();
  json nested = json::array();
  for (auto& c : b.children()) {
    auto it = old.find(c.id());
    if (it != old.end() && it->second->kind() == c.kind() && it->second->slot() == c.slot()) {
      children.push_back({{"ref", nodeIdString(c.id())}});
      diff(*it->second, c, nested);
    } else {
      children.push_back(encode(c));
    }
  }
  ops.push_back({{"op", "children"}, {"id", nodeIdString(b.id())}, {"c", std::move(children)}});
  for (auto& op : nested) ops.push_back(std::move(op));
}

}  // namespace

std::string encodeTree(const Node& root) { return encode(root).dump(); }

std::string diffTrees(const Node& previous, const Node& next) {
  json ops = json::array();
  diff(previous, next, ops);
  return ops.dump();
}

}  // namespace orvale::ui
