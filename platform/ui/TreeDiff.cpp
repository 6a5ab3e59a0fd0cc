/*
 * Turns a rendered tree into JSON, and two successive trees into a list of patches, all appended
 * to a string the caller owns. Whole nodes are written by a recursive walk that leaves out empty
 * or default parts. The differ walks both trees together from the root, and falls back on that
 * same walk wherever the page has no matching node to keep. Each level's operations are written
 * before those of its children, and the differ's separator flag doubles as the sign that anything
 * changed.
 */
#include "platform/ui/TreeDiff.h"

#include "platform/ui/JsonWriter.h"

#include <unordered_map>

namespace orvale::ui {

namespace {

// Fills 16 digits from the right, four bits at a time, with the quotes already at both ends: 0x2a
// gives "000000000000002a". The width is fixed, which nodeIdString relies on, and the buffer has
// no terminating zero, so its size is passed along.
void writeId(JsonWriter& w, std::uint64_t id) {
  static constexpr char hex[] = "0123456789abcdef";
  char buf[18];
  buf[0] = buf[17] = '"';
  for (int i = 16; i >= 1; --i, id >>= 4) buf[i] = hex[id & 0xF];
  w.raw(std::string_view(buf, sizeof buf));
}

void writeColor(JsonWriter& w, const Color& c) {
  if (c.isNamed()) {
    w.raw("{\"name\":");
    w.string(c.name);
  } else {
    w.raw("{\"rgb\":[");
    w.number(c.red);
    w.raw(',');
    w.number(c.green);
    w.raw(',');
    w.number(c.blue);
    w.raw(']');
  }
  // Opaque unless it says otherwise: most colours are, and a page draws every one.
  if (c.alpha != 1) {
    w.raw(",\"a\":");
    w.number(c.alpha);
  }
  w.raw('}');
}

void writeValue(JsonWriter& w, const Value& v) {
  // One overload for each kind of value; an alternative that none of them accepts stops the build.
  // Colours, fonts and gradients are wrapped in an object with a single key, which tells them
  // apart from plain strings, numbers and lists.
  struct V {
    JsonWriter& w;
    void operator()(std::monostate) const { w.null(); }
    void operator()(bool b) const { w.boolean(b); }
    void operator()(double d) const { w.number(d); }
    void operator()(const std::string& s) const { w.string(s); }
    void operator()(const Color& c) const {
      w.raw("{\"color\":");
      writeColor(w, c);
      w.raw('}');
    }
    // Only what a font sets: a list of rows repeats its few fonts thousands of times.
    void operator()(const Font& f) const {
      w.raw("{\"font\":{");
      // Shared by the lambda and the direct key() calls, so the separators stay right whichever
      // fields are left out.
      bool first = true;
      auto field = [&](std::string_view key, const std::string& value) {
        if (value.empty()) return;
        w.key(key, first);
        w.string(value);
      };
      field("style", f.style);
      field("weight", f.weight);
      field("design", f.design);
      if (f.monospacedDigit) {
        w.key("mono", first);
        w.boolean(true);
      }
      // Tests whether a size is present, not its value: a size of 0 is still written.
      if (f.size) {
        w.key("size", first);
        w.number(*f.size);
      }
      w.raw("}}");
    }
    void operator()(const Gradient& g) const {
      w.raw("{\"gradient\":{\"colors\":[");
      for (std::size_t i = 0; i < g.colors.size(); ++i) {
        if (i) w.raw(',');
        writeColor(w, g.colors[i]);
      }
      w.raw("],\"start\":");
      w.string(g.startPoint);
      w.raw(",\"end\":");
      w.string(g.endPoint);
      if (!g.stops.empty()) {
        w.raw(",\"stops\":[");
        for (std::size_t i = 0; i < g.stops.size(); ++i) {
          if (i) w.raw(',');
          w.raw("{\"points\":");
          w.number(g.stops[i].points);
          w.raw(",\"fromEnd\":");
          w.boolean(g.stops[i].fromEnd);
          w.raw('}');
        }
        w.raw(']');
      }
      w.raw("}}");
    }
    void operator()(const std::vector<double>& xs) const {
      w.raw('[');
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) w.raw(',');
        w.number(xs[i]);
      }
      w.raw(']');
    }
    void operator()(const std::vector<std::string>& xs) const {
      w.raw('[');
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) w.raw(',');
        w.string(xs[i]);
      }
      w.raw(']');
    }
  };
  std::visit(V{w}, v);
}

void writeProps(JsonWriter& w, const Node& n) {
  w.raw('{');
  bool first = true;
  for (auto& [k, v] : n.data().props) {
    w.key(k, first);
    writeValue(w, v);
  }
  w.raw('}');
}

// Only the event names go out; the functions stay here. The page sends an event back with the
// node's id and one of these names.
void writeHandlers(JsonWriter& w, const Node& n) {
  w.raw('[');
  bool first = true;
  for (auto& [k, fn] : n.data().handlers) {
    if (!first) w.raw(',');
    first = false;
    w.string(eventName(k));
  }
  w.raw(']');
}

void writeNode(JsonWriter& w, const Node& n) {
  w.raw("{\"id\":");
  writeId(w, n.id());
  w.raw(",\"k\":");
  w.string(kindName(n.kind()));
  // A missing "s" means the Content slot, just as missing "p", "h" and "c" mean there are none.
  if (n.slot() != Slot::Content) {
    w.raw(",\"s\":");
    w.string(slotName(n.slot()));
  }
  if (!n.data().props.empty()) {
    w.raw(",\"p\":");
    writeProps(w, n);
  }
  if (!n.data().handlers.empty()) {
    w.raw(",\"h\":");
    writeHandlers(w, n);
  }
  if (!n.children().empty()) {
    w.raw(",\"c\":[");
    bool first = true;
    for (auto& child : n.children()) {
      if (!first) w.raw(',');
      first = false;
      writeNode(w, child);
    }
    w.raw(']');
  }
  w.raw('}');
}

// Compares event kinds position by position and ignores the functions, so a render that merely
// makes new closures sends nothing. The same kinds in another order count as a change.
bool sameHandlers(const NodeData& a, const NodeData& b) {
  if (a.handlers.size() != b.handlers.size()) return false;
  for (std::size_t i = 0; i < a.handlers.size(); ++i)
    if (a.handlers[i].first != b.handlers[i].first) return false;
  return true;
}

// True only when the children match in order by id, kind and slot, which lets diff pair them by
// index.
bool sameChildIds(const Node& a, const Node& b) {
  if (a.children().size() != b.children().size()) return false;
  for (std::size_t i = 0; i < a.children().size(); ++i) {
    auto& x = a.children()[i];
    auto& y = b.children()[i];
    if (x.id() != y.id() || x.kind() != y.kind() || x.slot() != y.slot()) return false;
  }
  return true;
}

// Writes the operations for one pair of nodes into `ops` (comma-separated, `first` tracks the
// separator). Subtrees shared by both trees (reused views) cost one comparison.
struct Differ {
  std::string& out;
  // Built from `out`, so it must stay declared after it: members are initialised in order of
  // declaration.
  JsonWriter w{out};
  bool first = true;

  // Leaves the object open: the caller adds its own members and the closing brace. `op` is written
  // unescaped, so it must be a plain literal.
  void begin(std::string_view op, std::uint64_t id) {
    if (!first) w.raw(',');
    first = false;
    w.raw("{\"op\":\"");
    w.raw(op);
    w.raw("\",\"id\":");
    writeId(w, id);
  }

  void diff(const Node& a, const Node& b) {
    if (&a.data() == &b.data()) return;
    // Only the root pair can get in here, as both recursive calls below pass pairs that already
    // agree on all three. The operation carries the old id, the one the page knows; the new id is
    // inside the node.
    if (a.id() != b.id() || a.kind() != b.kind() || a.slot() != b.slot()) {
      begin("replace", a.id());
      w.raw(",\"node\":");
      writeNode(w, b);
      w.raw('}');
      return;
    }
    // Sends the full new set, not the difference, and writes "p" and "h" even when empty, so a
    // property that was removed shows by its absence.
    if (a.data().props != b.data().props || !sameHandlers(a.data(), b.data())) {
      begin("props", b.id());
      w.raw(",\"p\":");
      writeProps(w, b);
      w.raw(",\"h\":");
      writeHandlers(w, b);
      w.raw('}');
    }
    if (sameChildIds(a, b)) {
      for (std::size_t i = 0; i < a.children().size(); ++i) diff(a.children()[i], b.children()[i]);
      return;
    }
    // Finds old children by id whatever their position. With old children 1, 2, 3 and new ones 3,
    // 4, 1, the list becomes ref 3, the whole node 4, ref 1; child 2 goes by not being named.
    std::unordered_map<std::uint64_t, const Node*> old;
    old.reserve(a.children().size());
    for (auto& c : a.children()) old.emplace(c.id(), &c);
    begin("children", b.id());
    w.raw(",\"c\":[");
    std::vector<std::pair<const Node*, const Node*>> kept;
    bool firstChild = true;
    for (auto& c : b.children()) {
      if (!firstChild) w.raw(',');
      firstChild = false;
      auto it = old.find(c.id());
      // The id alone is not enough: a ref says nothing of a new kind or slot, so such a child is
      // written whole.
      if (it != old.end() && it->second->kind() == c.kind() && it->second->slot() == c.slot()) {
        w.raw("{\"ref\":");
        writeId(w, c.id());
        w.raw('}');
        kept.emplace_back(it->second, &c);
      } else {
        writeNode(w, c);
      }
    }
    w.raw("]}");
    // Kept children are compared only after the list is closed, because their operations go to the
    // same buffer and would otherwise land inside it.
    for (auto& [x, y] : kept) diff(*x, *y);
  }
};

}  // namespace

std::string nodeIdString(std::uint64_t id) {
  std::string s;
  JsonWriter w(s);
  writeId(w, id);
  // Drops the two quotes that writeId puts around the digits.
  return s.substr(1, 16);
}

namespace {
std::size_t countNodes(const Node& node) {
  std::size_t n = 1;
  for (const auto& child : node.children()) n += countNodes(child);
  return n;
}
}  // namespace

void appendTree(std::string& out, const Node& root) {
  // A page's first message is the whole tree, often a megabyte: growing the buffer by doubling
  // copies it many times over fresh pages, so take about what it will need at once (encoded
  // nodes average somewhat under this).
  constexpr std::size_t kBytesPerNode = 160;
  // Adds to the present size because `out` may already hold the head of a message: 100 nodes
  // reserve 16000 bytes beyond it. It is only a hint, and a larger tree still grows the string.
  out.reserve(out.size() + countNodes(root) * kBytesPerNode);
  JsonWriter w(out);
  writeNode(w, root);
}

bool appendDiff(std::string& out, const Node& previous, const Node& next) {
  const auto start = out.size();
  out.push_back('[');
  Differ d{out};
  d.diff(previous, next);
  // No operation was begun, so the bracket is taken back. Cutting to `start` and not to zero keeps
  // what the caller had written before.
  if (d.first) {
    out.resize(start);
    return false;
  }
  out.push_back(']');
  return true;
}

std::string encodeTree(const Node& root) {
  std::string out;
  appendTree(out, root);
  return out;
}

std::string diffTrees(const Node& previous, const Node& next) {
  std::string out;
  // appendDiff leaves the string empty when nothing changed, but callers of this form are promised
  // an array.
  if (!appendDiff(out, previous, next)) out = "[]";
  return out;
}

}  // namespace orvale::ui
