// What the typed keys of NodeProperties.h must refuse: with MISUSE defined, each line marked
// "refused" below must be an error of its own, and without it the file compiles (so each error
// is that line's, not the file's). Compiled by property_keys_compile_fail_test, never built into
// a program.
#include "platform/ui/Node.h"

namespace orvale::ui {

Node build(Node n) {
  n.set(prop::italic, true).set(prop::opacity, 0.5).set(prop::lineLimit, 2).set(prop::text, "a");
  n.set(prop::fill, Color::named("red")).set(prop::fill, Gradient{}).set(prop::value, std::string("b"));
  n.set(prop::paddingEdges, "top", 4);
  (void)n.flag(prop::italic);
  (void)n.color(prop::fill);
  n.addPresentation(NodeKind::Alert, {}, {}, {}, {{prop::title, "t"}, {prop::detents, Strings{"medium"}}});
#ifdef MISUSE
  n.set(prop::italc, true);  // refused: a misspelt key
  n.set("italic", true);  // refused: a property set by its name
  n.set(prop::italic, 1.0);  // refused: a number for a flag
  n.set(prop::opacity, true);  // refused: a flag for a number
  n.set(prop::text, 3);  // refused: a number for a text
  n.set(prop::tint, "red");  // refused: a text for a colour
  n.set(prop::fill, 0.5);  // refused: a type neither of a property's two takes
  (void)n.flag(prop::opacity);  // refused: a flag read off a number
  n.set(prop::paddingEdges, 4.0);  // refused: a family's member set without its name
  n.addPresentation(NodeKind::Alert, {}, {}, {}, {{"title", std::string("t")}});  // refused: a presentation's by its name
  n.addPresentation(NodeKind::Alert, {}, {}, {}, {{prop::title, 1.0}});  // refused: a number for a presentation's text
#endif
  return n;
}

#ifdef MISUSE
inline constexpr PropertyKey<bool> italc{"italc"};  // refused: a key whose name is not in the table
#endif

}  // namespace orvale::ui
