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
