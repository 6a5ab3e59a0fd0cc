// The layer above the page: presentations (sheets, covers, alerts, the file chooser) and
// popups (menus, a menu picker's options, context menus). A presentation hangs off the node that
// presents it, but is drawn here, above the whole page and its tab bar, whatever that node's
// place (a transformed, clipped or scrolled ancestor would confine it); one presented from inside
// another is drawn above it. Popups are drawn above the presentations. Escape closes the top-most
// presentation, and a right-click, a long press or the menu key opens a view's context menu. The
// one in front holds the keyboard's focus (below).

import { make, nodeOf } from "./node.js";
import { send } from "./socket.js";
import { swipeMenu } from "./sections.js";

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
// A sheet keeps the height it has reached while it is shown: a short page pushed in it (or a
// list that empties) does not shrink it and uncover the screen behind.
const sheetHeights = typeof ResizeObserver !== "undefined" ? new ResizeObserver((entries) => {
  for (const { target } of entries) {
    if (!target.isConnected) { sheetHeights.unobserve(target); continue; }
    const h = Math.ceil(target.getBoundingClientRect().height);
    if (h <= (nodeOf(target).tallest || 0)) continue;
    nodeOf(target).tallest = h;
    target.style.minHeight = `min(${h}px, ${target.classList.contains("detent-medium") ? 50 : 90}vh)`;
  }
}) : null;
export function present(el, owner) {
  nodeOf(el).owner = owner;
  if (!presented.has(el)) {
    presented.add(el);
    nodeOf(el).presentedOrder = ++presentedCount;
    if (nodeOf(el).kind === "Sheet" && sheetHeights) sheetHeights.observe(nodeOf(el).modal);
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
// After a message: the presentations put in their order where one came or went, and the focus
// where the layer in front wants it.
export function settleLayers() {
  if (layersDirty) orderLayers();
  if (drawnMenus.size) settleDrawnMenus();
  settleFocus();
}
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
  // A menu picker's options are a list to choose from; a menu's items, a menu of actions.
  const choices = nodeOf(owner).kind === "Picker";
  box.setAttribute("role", choices ? "listbox" : "menu");
  for (const item of box.querySelectorAll("button")) {
    item.setAttribute("role", choices ? "option" : "menuitem");
    if (choices) item.setAttribute("aria-selected", String(item.classList.contains("selected")));
  }
  layerRoot().append(box);
  if (at.anchor) at.anchor.setAttribute("aria-expanded", "true");
  placePopup();
  queueFocus();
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
// A new tree: none of the old one's popups or layers stays.
export function reset() {
  closePopup();
  presented.clear();
  layerRoot().replaceChildren();
}

export function closePopup() {
  if (!popup) return;
  const { owner, box, home, next, at } = popup;
  popup = null;
  if (at.anchor) at.anchor.setAttribute("aria-expanded", "false");
  owner.classList.remove("open");
  box.classList.remove("popup");
  box.removeAttribute("role");
  box.style.left = box.style.top = "";
  if (home && home.isConnected) home.insertBefore(box, next && next.parentNode === home ? next : null);
  else box.remove();
  queueFocus();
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

// ---- Escape: the top-most presentation closes as its own way out closes it: an alert by its
// cancel button (whose action runs, as a click on it would), a sheet by the Cancel of its bar,
// else the presentation is dismissed where the user may dismiss it; otherwise the first view
// inside it that takes Escape (a screen that cannot be clicked away) gets it ----
const usable = (el) => !el.disabled && el.checkVisibility({ visibilityProperty: true });
function cancelButton(layer) {
  for (const b of layer.querySelectorAll("button")) {
    const p = nodeOf(b).p;
    if (p && p.role === "cancel" && usable(b)) return b;
  }
  return null;
}
// A sheet's Cancel: the button of its bar's cancellation item (null while there is none shown;
// a greyed one leaves the sheet as it is).
function barCancel(layer) {
  for (const item of layer.querySelectorAll('[data-kind="ToolbarItem"]')) {
    if (nodeOf(item).p.placement !== "cancellationAction" || !item.checkVisibility()) continue;
    return item.querySelector("button") || item;
  }
  return null;
}
function exitTarget(el, top) {
  if (!top && el.classList.contains("modal-backdrop")) return null;
  if (nodeOf(el).h && nodeOf(el).h.includes("dismiss")) return el;
  for (const child of el.children) {
    const found = exitTarget(child, false);
    if (found) return found;
  }
  return null;
}
// Without a presentation, the first view of the page in reach that takes Escape gets it (a picker
// laid over the keyboard's keys).
function pageExitTarget(el) {
  if (el.inert || (!el.classList.contains("contents") && !el.checkVisibility())) return null;  // a box-less view has no visibility of its own
  if (nodeOf(el).h && nodeOf(el).h.includes("dismiss")) return el;
  for (const child of el.children) {
    const found = pageExitTarget(child);
    if (found) return found;
  }
  return null;
}
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  const menu = drawnMenu();
  if (menu) {
    const target = exitTarget(menu, true);
    if (target) { e.preventDefault(); send(nodeOf(target).id, "dismiss"); }
    return;
  }
  const layers = document.querySelectorAll(".modal-backdrop");
  if (!layers.length) {
    const target = pageExitTarget(document.getElementById("root"));
    if (target) { e.preventDefault(); send(nodeOf(target).id, "dismiss"); }
    return;
  }
  const layer = layers[layers.length - 1];
  e.preventDefault();
  // A notice of the page's own (a file that did not arrive) closes by its one button.
  if (nodeOf(layer).id === undefined) { layer.querySelector("button")?.click(); return; }
  const alert = layer.classList.contains("alert") ? cancelButton(layer) : null;
  if (alert) { alert.click(); return; }
  const cancel = barCancel(layer);
  if (cancel) { if (usable(cancel)) cancel.click(); return; }
  const target = exitTarget(layer, true);
  if (target) send(nodeOf(target).id, "dismiss");
});

// ---- a menu a view draws in place itself (`popupMenu`: the accents over a held key of the
// keyboard's page). For the keyboard and a screen reader it is a popup as the page's own are: a
// menu whose controls are its items, the layer in front while it is shown, whose items the arrows
// (all four: its items may lie in a row), Home and End go through, and which Escape closes by its
// view's own way out (onExitCommand); but the view places, draws and removes it. It takes the
// focus from a control (a key pressed with the keyboard opened it), not from a field being typed
// in: the pointer opened it then, chooses in it, and leaves the caret in the field. ----
const drawnMenus = new Set();
export function markDrawnMenu(el, on) {
  if (on) drawnMenus.add(el);
  else if (drawnMenus.delete(el)) el.removeAttribute("role");
}
// The one in front: shown and in reach (none under a presentation over it).
function drawnMenu() {
  for (const el of drawnMenus) {
    if (!el.isConnected) { drawnMenus.delete(el); continue; }
    if (!el.closest("[inert]") && el.checkVisibility()) return el;
  }
  return null;
}
// Its role and its items', after each message (its items may change with it).
function settleDrawnMenus() {
  for (const el of drawnMenus) {
    if (!el.isConnected) { drawnMenus.delete(el); continue; }
    if (el.getAttribute("role") !== "menu") el.setAttribute("role", "menu");
    const across = nodeOf(el).kind === "HStack" ? "horizontal" : "vertical";
    if (el.getAttribute("aria-orientation") !== across) el.setAttribute("aria-orientation", across);
    for (const item of focusables(el)) if (item.getAttribute("role") !== "menuitem") item.setAttribute("role", "menuitem");
  }
}
const isField = (el) => !!el && el.matches("input:not([type=checkbox]):not([type=range]), textarea, [contenteditable]");

// ---- the focus: the layer in front (the open popup, else the top-most presentation) holds it.
// When one comes to the front the focus moves into it: to an alert's cancel button (else its
// first), a popup's chosen item (else its first), else to the presentation itself, which a screen
// reader names by its title (a field it focuses keeps the focus). Tab and Shift+Tab go round the
// controls of the one in front; what is under the top-most presentation is inert (no click, key
// or screen reader reaches it); and when a layer goes the focus goes back to what had it before
// the layer came, or to the same view drawn again. ----
const FOCUSABLE = "button, [href], input, select, textarea, summary, [tabindex]";
// A scroll view whose content passes its bounds and holds no control is a stop of its own, as the
// browser makes it outside a layer, so the keys can scroll it (a long result in a cover).
const scrollsByKeys = (el) => (el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth) && !el.querySelector(FOCUSABLE);
export function focusables(root) {
  return [...root.querySelectorAll(`${FOCUSABLE}, .scroll`)].filter((el) => (el.matches(FOCUSABLE) ? el.tabIndex >= 0 && !el.disabled
    : scrollsByKeys(el)) && !el.closest("[inert]") && el.checkVisibility({ visibilityProperty: true }));
}
const topPresentation = () => [...layerRoot().children].reverse().find((el) => el.classList.contains("modal-backdrop")) || null;
const frontLayer = () => (popup ? popup.box : drawnMenu() || topPresentation());
// A popup of the page's, a menu a view draws, a presentation: each is up while it is so.
const isUp = (entry) => (entry.popup ? !!popup && popup.box === entry.layer
  : entry.drawn ? drawnMenu() === entry.layer : entry.layer.parentNode === layerRoot());
// Whether the focus is left where it is when `layer` is in front: a popup's opener keeps it until
// the popup takes it, and a field being typed in keeps it from a menu a view draws.
const leavesFocus = (layer, focus) => (!!popup && layer === popup.box) || (drawnMenus.has(layer) && isField(focus));
let fronts = [];  // { layer, opener, openerId, popup, drawn } for each layer that came to the front, bottom first
let focusQueued = false;
function queueFocus() {
  if (focusQueued) return;
  focusQueued = true;
  queueMicrotask(() => { focusQueued = false; settleFocus(); });
}
// The node nearest an element (the element itself, or the view it is drawn for).
function nodeIdOf(el) {
  for (let a = el; a && a !== document.body; a = a.parentElement) if (nodeOf(a).id !== undefined) return nodeOf(a).id;
  return undefined;
}
function modalOf(layer) {
  const modal = layer.classList.contains("modal-backdrop") ? layer.querySelector(".modal") || layer : layer;
  if (!modal.hasAttribute("tabindex")) modal.tabIndex = -1;
  return modal;
}
function focusInto(layer) {
  let target = null;
  if ((popup && layer === popup.box) || drawnMenus.has(layer)) {
    const items = focusables(layer);
    target = items.find((b) => b.classList.contains("selected")) || items[0];
  } else if (layer.classList.contains("alert")) {
    target = cancelButton(layer) || focusables(layer)[0];
  }
  (target || modalOf(layer)).focus({ preventScroll: !target });
}
// Back to `entry`'s opener: the element itself while it is shown, else what now draws its view.
function focusBack(entry) {
  let el = entry.opener;
  if (!el || !el.isConnected || el.closest("[inert]") || !el.checkVisibility()) {
    el = null;
    if (entry.openerId !== undefined) {
      for (const candidate of document.querySelectorAll(".n")) {
        if (nodeOf(candidate).id !== entry.openerId) continue;
        el = candidate.matches(FOCUSABLE) ? candidate : focusables(candidate)[0] || null;
        break;
      }
    }
  }
  if (el && !el.closest("[inert]") && el.checkVisibility()) { el.focus({ preventScroll: true }); return true; }
  return false;
}
function settleFocus() {
  const root = document.getElementById("root");
  const top = topPresentation();
  for (const el of [root, ...layerRoot().children]) {
    const inert = !!top && el !== top && !(popup && el === popup.box);
    if (el && el.inert !== inert) el.inert = inert;
  }
  const front = frontLayer();
  const gone = fronts.filter((f) => !isUp(f));
  fronts = fronts.filter(isUp);
  const focus = document.activeElement && document.activeElement !== document.body ? document.activeElement : null;
  if (front && !fronts.some((f) => f.layer === front)) {
    const opener = gone.length ? gone[0].opener : focus;
    fronts.push({ layer: front, opener, openerId: gone.length ? gone[0].openerId : nodeIdOf(opener), popup: !!popup && front === popup.box,
      drawn: drawnMenus.has(front) });
    if ((!focus || !front.contains(focus)) && !(drawnMenus.has(front) && isField(focus))) focusInto(front);
    return;
  }
  // The focus was in a layer that went, or on what is now hidden or inert.
  const lost = !focus || !focus.isConnected || !!focus.closest("[inert]") || gone.some((g) => g.layer.contains(focus)) || !focus.checkVisibility();
  if (gone.length && lost) {
    if (!focusBack(gone[0]) && front) focusInto(front);
  } else if (front && (!focus || !front.contains(focus)) && !leavesFocus(front, focus)) {
    focusInto(front);  // what had the focus in front was drawn away
  }
}
// Tab and Shift+Tab go round the controls of the layer in front; the arrow keys, Home and End
// also go through a popup's items (a drawn menu's: left and right too).
document.addEventListener("keydown", (e) => {
  const front = frontLayer();
  if (!front || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
  // A field that keeps the focus from a drawn menu keeps its keys too.
  if (drawnMenus.has(front) && !front.contains(document.activeElement)) return;
  const inPopup = (!!popup && front === popup.box) || drawnMenus.has(front);
  const forward = e.key === "ArrowDown" || (drawnMenus.has(front) && e.key === "ArrowRight");
  const back = e.key === "ArrowUp" || (drawnMenus.has(front) && e.key === "ArrowLeft");
  const step = e.key === "Tab" ? (e.shiftKey ? -1 : 1) : !inPopup ? 0 : forward ? 1 : back ? -1 :
    e.key === "Home" ? "first" : e.key === "End" ? "last" : 0;
  if (!step) return;
  e.preventDefault();
  const items = focusables(front);
  if (!items.length) { modalOf(front).focus(); return; }
  const at = items.indexOf(document.activeElement);
  const next = step === "first" ? 0 : step === "last" ? items.length - 1
    : at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
  items[next].focus();
}, true);

// ---- context menus: a right-click or a 500 ms press on a view opens its menu as a popup at
// the pointer, the menu key (or Shift+F10) under the focused view; a click taps an item (greyed
// items do nothing), Escape or a click outside closes it (as every popup). The press that opened
// it taps nothing on release. A row with swipe actions and no menu of its own offers them as its
// menu to a right-click and to the menu key. ----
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
  const swipes = menu ? null : swipeMenu(e.target);
  if (!menu && !swipes) return;
  e.preventDefault();
  if (menu) showContextMenu(menu, e.clientX, e.clientY);
  else openPopup(swipes.row, swipes.box, { x: e.clientX, y: e.clientY });
});
document.addEventListener("keydown", (e) => {
  if (!(e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) || e.defaultPrevented) return;
  const focus = document.activeElement;
  if (!focus || focus === document.body || (popup && popup.box.contains(focus))) return;
  const menu = contextMenuOwner(focus);
  const swipes = menu ? null : swipeMenu(focus);
  if (!menu && !swipes) return;
  e.preventDefault();
  const r = focus.getBoundingClientRect(), x = r.left + Math.min(24, r.width / 2), y = r.top + Math.min(r.height, 32);
  if (menu) showContextMenu(menu, x, y);
  else openPopup(swipes.row, swipes.box, { x, y });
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
