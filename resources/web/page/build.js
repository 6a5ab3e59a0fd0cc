// Building and patching: an element for each node of the app's tree, its children kept in the
// app's order and slots, and the patches the app sends (properties, children, a replaced node)
// applied by node id.

import { buildTabBar, markBarsDirty, titled, toolbarItems } from "./bars.js";
import { queueChart } from "./charts.js";
import { frameObserver, widthObserver } from "./gestures.js";
import { fillStack, updateGrowth } from "./growth.js";
import { KINDS } from "./kinds.js";
import { PRESENTED, closePopup, popup, present, presented } from "./layers.js";
import { lazyLists } from "./lazy.js";
import { make, nodeOf } from "./node.js";
import { applyProps } from "./props.js";
import { attachSwipe, closeSwipe, markSectionOf, swiped } from "./sections.js";
import { send } from "./socket.js";

// Each node's element by its id.
export const els = new Map();
// A new tree: no element of the old one is found by its id.
export function reset() { els.clear(); }

export function build(spec) {
  const k = spec.k;
  const kind = KINDS[k];
  const el = kind && kind.element ? kind.element(k) : make("div");
  el.classList.add("n");
  nodeOf(el).id = spec.id;
  nodeOf(el).kind = k;
  nodeOf(el).children = [];
  nodeOf(el).h = [];
  el.dataset.kind = k;
  if (spec.s) el.classList.add("slot-" + spec.s);
  nodeOf(el).slot = spec.s || "content";
  // A tab is chosen through its bar button (or a swipe), never by a click on its own content.
  if (k !== "Button" && k !== "NavigationLink" && k !== "PickerOption" && k !== "AlertButton" && k !== "Tab") {
    el.addEventListener("click", (e) => {
      if (nodeOf(el).h.includes("tap")) { e.stopPropagation(); send(nodeOf(el).id, "tap"); }
    });
  }
  els.set(spec.id, el);
  applyProps(el, spec.p || {}, spec.h || []);
  setChildren(el, spec.c || []);
  return el;
}

function drop(el) {
  els.delete(nodeOf(el).id);
  if (nodeOf(el).cleanup) nodeOf(el).cleanup();
  if (nodeOf(el).observedWidth && widthObserver) widthObserver.unobserve(el);
  if (nodeOf(el).observedFrame && frameObserver) frameObserver.unobserve(el);
  lazyLists.delete(el);
  // What is drawn away from the node's own element (in the layer above the page, in a bar)
  // leaves with it.
  if (presented.delete(el) || toolbarItems.delete(el)) el.remove();
  if (titled.delete(el)) markBarsDirty();
  if (popup && (popup.owner === el || popup.box === el)) closePopup();
  if (swiped && swiped.row === el) closeSwipe();
  for (const c of nodeOf(el).children) drop(c);
}

function setChildren(el, specs) {
  const node = nodeOf(el);
  const next = specs.map((s) => (s.ref ? els.get(s.ref) : build(s))).filter(Boolean);
  const keep = new Set(next);
  for (const old of node.children) if (!keep.has(old)) { drop(old); old.remove(); }
  node.children = next;
  // Children with a slot of their own go to the element itself; the rest to its content box.
  // Presentations are drawn in the layer above the page, toolbar items in their page's bar.
  const box = node.content || el;
  const isNode = (n) => n && nodeOf(n).id !== undefined;
  let cursor = [...box.childNodes].find(isNode) || null;
  for (const c of next) {
    nodeOf(c).up = el;
    if (nodeOf(c).slot === "presentation" && PRESENTED.has(nodeOf(c).kind)) { present(c, el); continue; }
    if (nodeOf(c).slot === "toolbar") { nodeOf(c).owner = el; toolbarItems.add(c); markBarsDirty(); continue; }
    const target = nodeOf(c).slot === "presentation" || nodeOf(c).slot === "overlay" || nodeOf(c).slot === "background" ? el : box;
    if (target !== box) {
      if (c.parentNode !== el) el.append(c);
      continue;
    }
    if (c === cursor) {
      do { cursor = cursor.nextSibling; } while (cursor && !isNode(cursor));
      continue;
    }
    box.insertBefore(c, cursor);
  }
  if (node.kind === "Picker") applyProps(el, node.p, node.h);
  // A menu's or a disclosure group's label goes to its button once it is built (the first build
  // sets props first).
  if (node.kind === "Menu" || node.kind === "DisclosureGroup") applyProps(el, node.p, node.h);
  if (node.kind === "TabView") buildTabBar(el);
  if (node.kind === "Chart") queueChart(el);
  const layered = next.some((c) => nodeOf(c).slot === "overlay" || nodeOf(c).slot === "background" || nodeOf(c).slot === "rowBackground");
  el.classList.toggle("has-layers", layered);
  // A text on a capsule is a badge or a chip: one line, never squeezed into a broken word.
  if (node.kind === "Text")
    el.classList.toggle("has-capsule", (node.p && node.p.clipShape === "capsule") ||
      next.some((c) => nodeOf(c).slot === "background" && nodeOf(c).kind === "Shape" && nodeOf(c).p && nodeOf(c).p.shape === "capsule"));
  if (node.kind === "ZStack") fillStack(el);
  if (next.some((c) => nodeOf(c).kind === "SwipeActions")) attachSwipe(el);
  markSectionOf(el);
  updateGrowth(el);
}

// ---- patches ----
export function apply(op) {
  const el = els.get(op.id);
  if (!el) return;
  if (op.op === "props") applyProps(el, op.p || {}, op.h || []);
  else if (op.op === "children") setChildren(el, op.c || []);
  else if (op.op === "replace") {
    const parent = nodeOf(el).up && nodeOf(nodeOf(el).up).children.includes(el) ? nodeOf(el).up : undefined;
    drop(el);
    const fresh = build(op.node);
    // A presentation is drawn in the layer above the page, a toolbar item in its page's bar.
    if (parent && nodeOf(fresh).slot === "presentation" && PRESENTED.has(nodeOf(fresh).kind)) present(fresh, parent);
    else if (parent && nodeOf(fresh).slot === "toolbar") { nodeOf(fresh).owner = parent; toolbarItems.add(fresh); markBarsDirty(); }
    else el.replaceWith(fresh);
    if (parent) {
      nodeOf(parent).children = nodeOf(parent).children.map((c) => (c === el ? fresh : c));
      nodeOf(fresh).up = parent;
      markSectionOf(parent);
    }
  }
}
