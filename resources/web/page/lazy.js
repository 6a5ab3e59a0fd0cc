// Lazy lists: only the rows shown are built; the page tells the app how far down each list is shown.

import { nodeOf } from "./node.js";
import { send } from "./socket.js";

// A lazy list builds only the rows the page has shown (plus a margin); the page tells the app
// how far down each list is shown whenever it scrolls, resizes or changes.
export const lazyLists = new Set();
function rowHeight(el) {
  const rows = nodeOf(el).children.slice(0, 20).map((c) => c.getBoundingClientRect().height).filter((h) => h > 0);
  return rows.length ? rows.reduce((a, b) => a + b, 0) / rows.length : 44;
}
// Until the page has measured a list's rows, they are as high as the list said (or 44 points).
function rowHeightOf(el) {
  const node = nodeOf(el);
  if (node.rowHeight) return node.rowHeight;
  const estimate = node.p && node.p.estimatedRowHeight;
  return typeof estimate === "number" && estimate >= 1 ? estimate : 44;
}
export function sizeFiller(el) {
  const node = nodeOf(el);
  const p = node.p || {};
  const pending = Math.max(0, (p.count || 0) - (p.built || 0));
  const height = pending ? `${pending * rowHeightOf(el)}px` : "0";
  if (node.fillerHeight !== height) { node.fillerHeight = height; node.filler.style.height = height; }
  node.filler.hidden = !pending;
}
function reportVisible() {
  for (const el of lazyLists) {
    if (nodeOf(el).filler.hidden || !el.isConnected) continue;
    // A list the page does not draw (a hidden tab, a covered page) shows none of its rows: its
    // filler has no box, whose zero rectangle would read as rows in view.
    if (!nodeOf(el).filler.getClientRects().length) continue;
    if (nodeOf(el).children.length) {
      const measured = rowHeight(el);
      if (measured !== nodeOf(el).rowHeight) { nodeOf(el).rowHeight = measured; sizeFiller(el); }
    }
    const filler = nodeOf(el).filler.getBoundingClientRect();
    // how far the filler reaches into the visible part of its scroll container (or the window)
    let bottom = window.innerHeight;
    for (let a = el.parentElement; a; a = a.parentElement) {
      const o = getComputedStyle(a).overflowY;
      if (o === "auto" || o === "scroll") { bottom = Math.min(bottom, a.getBoundingClientRect().bottom); break; }
    }
    if (filler.top >= bottom) continue;
    const shown = (nodeOf(el).p.built || 0) + Math.ceil((Math.min(bottom, filler.bottom) - filler.top) / rowHeightOf(el));
    if (shown > (nodeOf(el).reported || 0)) { nodeOf(el).reported = shown; send(nodeOf(el).id, "visible", { value: shown }); }
  }
}
let visibleQueued = false;
export function queueVisible() {
  if (visibleQueued) return;
  visibleQueued = true;
  requestAnimationFrame(() => { visibleQueued = false; reportVisible(); });
}
document.addEventListener("scroll", queueVisible, { capture: true, passive: true });
window.addEventListener("resize", queueVisible, { passive: true });
