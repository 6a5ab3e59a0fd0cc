// The layer above the page: presentations (sheets, covers, alerts, the file chooser) and
// popups (menus, a menu picker's options, context menus). A presentation hangs off the node that
// presents it, but is drawn here, above the whole page and its tab bar, whatever that node's
// place (a transformed, clipped or scrolled ancestor would confine it); one presented from inside
// another is drawn above it. Popups are drawn above the presentations. Escape closes the top-most
// presentation, and a right-click or a long press opens a view's context menu.

import { make, nodeOf } from "./node.js";
import { send } from "./socket.js";

export const PRESENTED = new Set(["Sheet", "FullScreenCover", "Alert", "ConfirmationDialog", "FileImporter"]);
export const presented = new Set();
let presentedCount = 0;
let layersDirty = false;
export function layerRoot() {
  let layer = document.getElementById("layers");
  if (!layer) {
    layer = make("div");
    layer.id = "layers";
    document.body.append(layer);
  }
  return layer;
}
export function present(el, owner) {
  nodeOf(el).owner = owner;
  if (!presented.has(el)) {
    presented.add(el);
    nodeOf(el).presentedOrder = ++presentedCount;
  }
  if (el.parentNode !== layerRoot()) layerRoot().append(el);
  layersDirty = true;
}
// How many presentations the node presenting `el` sits in.
function presentationDepth(el) {
  let depth = 0;
  for (let owner = nodeOf(el).owner; owner;) {
    const layer = owner.closest(".modal-backdrop");
    if (!layer) break;
    depth++;
    owner = nodeOf(layer).owner;
  }
  return depth;
}
// After a message: the presentations put in their order where one came or went.
export function settleLayers() { if (layersDirty) orderLayers(); }
function orderLayers() {
  layersDirty = false;
  const root = layerRoot();
  const order = [...presented].sort((a, b) => presentationDepth(a) - presentationDepth(b) || nodeOf(a).presentedOrder - nodeOf(b).presentedOrder);
  order.forEach((el, i) => { if (root.children[i] !== el) root.insertBefore(el, root.children[i] || null); });
}

// One popup at a time: its box (moved into the layer while open), the element it belongs to
// (marked "open"), and where it opens: under an anchor, or at a point.
export let popup = null;
function openPopup(owner, box, at) {
  closePopup();
  popup = { owner, box, at, home: box.parentNode, next: box.nextSibling };
  owner.classList.add("open");
  box.classList.add("popup");
  layerRoot().append(box);
  placePopup();
}
export function togglePopup(owner, box, at) {
  if (popup && popup.owner === owner) closePopup();
  else openPopup(owner, box, at);
}
// Under its anchor (toward the middle of the window, above it when there is no room below), or
// at its point, always whole inside the window.
export function placePopup() {
  const { box, at } = popup;
  const vw = document.documentElement.clientWidth, vh = window.innerHeight, margin = 8;
  box.style.left = box.style.top = "0px";
  const w = box.offsetWidth, h = box.offsetHeight;
  let x = at.x, y = at.y;
  if (at.anchor) {
    const a = at.anchor.getBoundingClientRect();
    x = a.left + a.width / 2 > vw / 2 ? a.right - w : a.left;
    y = a.bottom + 4;
    if (y + h > vh - margin && a.top - 4 - h >= margin) y = a.top - 4 - h;
  }
  box.style.left = `${Math.max(margin, Math.min(x, vw - w - margin))}px`;
  box.style.top = `${Math.max(margin, Math.min(y, vh - h - margin))}px`;
}
export function closePopup() {
  if (!popup) return;
  const { owner, box, home, next } = popup;
  popup = null;
  owner.classList.remove("open");
  box.classList.remove("popup");
  box.style.left = box.style.top = "";
  if (home && home.isConnected) home.insertBefore(box, next && next.parentNode === home ? next : null);
  else box.remove();
}
// A click inside the popup on a control that can act taps it and closes the popup; a click
// outside it only closes it. The anchor's own click toggles it.
document.addEventListener("click", (e) => {
  if (!popup) return;
  if (popup.at.anchor && popup.at.anchor.contains(e.target)) return;
  if (popup.box.contains(e.target)) {
    const item = e.target.closest("button");
    if (!item || item.disabled) { e.stopPropagation(); e.preventDefault(); return; }
    setTimeout(closePopup, 0);  // after the item's own click has sent its tap
    return;
  }
  e.stopPropagation();
  e.preventDefault();
  closePopup();
}, true);
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || !popup) return;
  e.preventDefault();
  e.stopPropagation();
  closePopup();
}, true);
// A scroll of the page moves an anchored popup with its anchor and closes one opened at a point;
// a resized window keeps it inside.
window.addEventListener("scroll", (e) => {
  if (!popup || (e.target instanceof Node && popup.box.contains(e.target))) return;
  if (popup.at.anchor && popup.at.anchor.isConnected) placePopup();
  else closePopup();
}, { capture: true, passive: true });
window.addEventListener("resize", () => { if (popup) placePopup(); }, { passive: true });

// ---- Escape: the top-most presentation closes when the user may dismiss it; otherwise the
// first view inside it that takes Escape (a screen that cannot be clicked away) gets it ----
function exitTarget(el, top) {
  if (!top && el.classList.contains("modal-backdrop")) return null;
  if (nodeOf(el).h && nodeOf(el).h.includes("dismiss")) return el;
  for (const child of el.children) {
    const found = exitTarget(child, false);
    if (found) return found;
  }
  return null;
}
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  const layers = document.querySelectorAll(".modal-backdrop");
  if (!layers.length) return;
  const target = exitTarget(layers[layers.length - 1], true);
  if (!target) return;
  e.preventDefault();
  send(nodeOf(target).id, "dismiss");
});

// ---- context menus: a right-click or a 500 ms press on a view opens its menu as a popup at
// the pointer; a click taps an item (greyed items do nothing), Escape or a click outside closes
// it (as every popup). The press that opened it taps nothing on release. ----
function contextMenuOwner(target) {
  for (let el = target; el && el !== document.body; el = el.parentElement) {
    if (el.classList && el.classList.contains("context-menu")) return null;  // inside an open menu
    const menu = nodeOf(el).children && nodeOf(el).children.find((c) => nodeOf(c).kind === "ContextMenu");
    if (menu) return menu;
  }
  return null;
}
function showContextMenu(menu, x, y) {
  menu.classList.add("context-menu");
  openPopup(menu, menu, { x, y });
}
document.addEventListener("contextmenu", (e) => {
  const menu = contextMenuOwner(e.target);
  if (!menu) return;
  e.preventDefault();
  showContextMenu(menu, e.clientX, e.clientY);
});
let contextPress = null;
document.addEventListener("pointerdown", (e) => {
  if (e.button !== 0 || contextPress) return;
  const menu = contextMenuOwner(e.target);
  if (!menu) return;
  const press = { id: e.pointerId, x: e.clientX, y: e.clientY };
  press.timer = setTimeout(() => {
    contextPress = null;
    showContextMenu(menu, press.x, press.y);
    // The release that ends the press is no tap on what it began over.
    const swallow = (c) => { c.stopPropagation(); c.preventDefault(); };
    window.addEventListener("click", swallow, { capture: true, once: true });
    window.addEventListener("pointerup", () => setTimeout(() => window.removeEventListener("click", swallow, true), 0), { once: true });
  }, 500);
  contextPress = press;
}, true);
const endContextPress = (e) => {
  if (!contextPress || contextPress.id !== e.pointerId) return;
  if (e.type === "pointermove" && Math.hypot(e.clientX - contextPress.x, e.clientY - contextPress.y) < 8) return;
  clearTimeout(contextPress.timer);
  contextPress = null;
};
for (const type of ["pointermove", "pointerup", "pointercancel"]) document.addEventListener(type, endContextPress, true);
