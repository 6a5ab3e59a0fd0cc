// Growth: which stacks and views take all the width (or the height) offered to them, from the
// views inside them that ask for it.

import { nodeOf } from "./node.js";
import { CONTENTS_KINDS } from "./sections.js";

// A view that asks for all the width (a frame to infinity, a spacer in a row, a slider, a field)
// makes the stacks, views and buttons around it take all the width they are offered too, up to
// the first with a width of its own; a button whose label asks for it takes it (cards side by
// side share their row). All the height only passes through views and layered stacks.
const GROWING = new Set(["HStack", "VStack", "ZStack", "View", "Button", "NavigationLink", "ForEach", "Group"]);
export const WIDE_KINDS = new Set(["Slider", "TextField", "TextEditor", "ScrollView", "List", "Form", "Grid"]);
export function wantsFill(c, key, parent) {
  if (!c || !nodeOf(c).p) return false;
  if (nodeOf(c).p[key] === "inf") return true;
  if (key === "maxWidth") {
    if ("width" in nodeOf(c).p || nodeOf(c).p.fixedSizeHorizontal) return false;
    if (nodeOf(c).kind === "Spacer") return !!parent && nodeOf(parent).kind === "HStack";
    if (nodeOf(c).kind === "Divider") return !!parent && nodeOf(parent).kind !== "HStack";
    if (WIDE_KINDS.has(nodeOf(c).kind)) return true;
    if (nodeOf(c).kind === "Toggle") return !nodeOf(c).p.labelsHidden;
    return GROWING.has(nodeOf(c).kind) && !!nodeOf(c).fillmaxWidth;
  }
  return ["View", "ZStack"].includes(nodeOf(c).kind) && !!nodeOf(c)["fill" + key];
}
export function updateGrowth(el) {
  for (let e = el, first = true; e && GROWING.has(nodeOf(e).kind); e = nodeOf(e).up, first = false) {
    // A ForEach or a Group lays its children out in its parent's place.
    const lays = CONTENTS_KINDS.has(nodeOf(e).kind) && nodeOf(e).up ? nodeOf(e).up : e;
    const content = nodeOf(e).children.filter((c) => nodeOf(c).slot === "content");
    const w = content.some((c) => wantsFill(c, "maxWidth", lays));
    const h = content.some((c) => wantsFill(c, "maxHeight", lays));
    const changed = w !== !!nodeOf(e).fillmaxWidth || h !== !!nodeOf(e).fillmaxHeight;
    nodeOf(e).fillmaxWidth = w;
    nodeOf(e).fillmaxHeight = h;
    const sized = !!nodeOf(e).p && ("width" in nodeOf(e).p || nodeOf(e).p.maxWidth === "inf" || !!nodeOf(e).p.fixedSizeHorizontal);
    if (!e.classList.contains("contents")) e.classList.toggle("grows-w", w && !sized);
    if (!first && nodeOf(e).kind === "ZStack") fillStack(e);
    if (!changed && !first) break;
  }
}
function stackFill(c) {
  if (c instanceof SVGElement) return;
  if (nodeOf(c).stackFillWidth) c.style.justifySelf = "stretch";
  if (nodeOf(c).stackFillHeight) c.style.alignSelf = "stretch";
}
export function fillStack(el) {
  const content = nodeOf(el).children.filter((c) => nodeOf(c).slot === "content");
  for (const c of content) {
    nodeOf(c).stackFillWidth = wantsFill(c, "maxWidth", el);
    nodeOf(c).stackFillHeight = wantsFill(c, "maxHeight", el);
    stackFill(c);
  }
}
