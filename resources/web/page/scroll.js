// Scroll positions: a page covered by the next one, or a tab left for another, keeps where
// it was scrolled to and gets it back when shown again; a page pushed on top starts at its top.
// Where each scroller is is noted as it scrolls, so hiding a page reads no layout; the positions
// to restore are set at the next frame, where the page is laid out once for its drawing anyway,
// and only when the scroller is not there already.

import { nodeOf } from "./node.js";

const afterRenderTasks = [];
const scrollOwnerOf = (el) => el.closest(".modal") || document.scrollingElement;
const scrolledTo = new WeakMap();
const scrollOf = (owner) => scrolledTo.get(owner) || 0;
document.addEventListener("scroll", (e) => {
  const owner = e.target === document ? document.scrollingElement : e.target;
  if (owner) scrolledTo.set(owner, owner.scrollTop);
}, { capture: true, passive: true });
function scrollTo(el, top) {
  afterRenderTasks.push(() => {
    if (!el.isConnected) return;
    const owner = scrollOwnerOf(el);
    if (scrollOf(owner) === top && owner.scrollTop === top) return;
    owner.scrollTop = top;
    scrolledTo.set(owner, owner.scrollTop);
  });
}
// After a message: the scroll positions to restore, set at the next frame.
let scrollsQueued = false;
export function settleScrolls() {
  if (!afterRenderTasks.length || scrollsQueued) return;
  scrollsQueued = true;
  requestAnimationFrame(() => {
    scrollsQueued = false;
    for (const task of afterRenderTasks.splice(0)) task();
  });
}
export function keepScroll(el, hiding) {
  const node = nodeOf(el);
  const wasHidden = node.hiddenNow;
  node.hiddenNow = hiding;
  if (wasHidden === undefined) {
    // A page pushed over another begins at its top.
    if (node.kind === "Page" && !hiding && node.h.includes("back")) scrollTo(el, 0);
    return;
  }
  if (hiding === wasHidden || !el.isConnected) return;
  if (hiding) node.scrollKept = scrollOf(scrollOwnerOf(el));
  else scrollTo(el, node.scrollKept || 0);
}

// Scroll areas: a vertical scroll view among the other views of a screen (a header above it,
// actions under it) takes the height they leave it and scrolls within it, so they stay in view,
// where the screen has a height of its own: the window's (a screen that is the page's whole
// root), a cover's or a sheet's, or a frame's. The stacks between that screen and the scroll
// view are marked `holds-scroll` (they may be shorter than their content, the scroll view taking
// the difference) and, in the window or a presentation, the outermost `bounds-scroll` (it is as
// tall as its screen; a frame is as tall as it says). A scroll view inside a page of a navigation
// stack, a list or another scroll view is left to what scrolls them.
const PASSES_HEIGHT = new Set(["VStack", "ZStack", "View", "Group", "ForEach"]);
// The stacks from the scroll view out to its screen, and whether that screen is the window or a
// presentation (else a frame of the chain's own, already as tall as it should be); none when
// something else holds it.
function scrollAreaChain(scroller) {
  const chain = [];
  for (let e = scroller.parentElement; e; e = e.parentElement) {
    if (e.id === "root" || e.classList.contains("modal")) return { chain, screen: true };
    if (!PASSES_HEIGHT.has(nodeOf(e).kind)) return null;
    chain.push(e);
    if (nodeOf(e).p && "height" in nodeOf(e).p) return { chain, screen: false };
  }
  return null;
}
export function settleScrollAreas() {
  const holds = new Set(), bounds = new Set();
  for (const scroller of document.querySelectorAll(".scroll:not(.horizontal)")) {
    const area = scrollAreaChain(scroller);
    if (!area) continue;
    for (const e of area.chain) holds.add(e);
    const outer = area.chain.findLast((e) => !e.classList.contains("contents"));
    if (outer && area.screen) bounds.add(outer);
  }
  for (const e of document.querySelectorAll(".holds-scroll")) if (!holds.has(e)) e.classList.remove("holds-scroll");
  for (const e of document.querySelectorAll(".bounds-scroll")) if (!bounds.has(e)) e.classList.remove("bounds-scroll");
  for (const e of holds) e.classList.add("holds-scroll");
  for (const e of bounds) e.classList.add("bounds-scroll");
}
