// The bars around a page's content: each page's (or sheet's) navigation bar with its back button
// and toolbar items, its large title, search field and bottom bar; and a tab view's tab bar, or
// the sideways swipe between the pages of a page-style one.

import { make, nodeOf } from "./node.js";
import { send } from "./socket.js";
import { drawSymbol } from "./symbols.js";

export function buildTabBar(el) {
  const node = nodeOf(el);
  // A page-style tab view has no bar: its pages are swiped sideways.
  const paged = !!(node.p && node.p.tabViewStyle === "page");
  el.classList.toggle("paged", paged);
  if (paged) {
    node.bar.replaceChildren();
    if (!node.pageSwipe) installPageSwipe(el);
    return;
  }
  node.bar.replaceChildren(...node.children.filter((t) => nodeOf(t).kind === "Tab").map((t) => {
    const b = make("button", nodeOf(t).p.inactive ? "" : "selected");
    const icon = make("span", "icon");
    drawSymbol(icon, nodeOf(t).p.systemName);
    const label = make("span");
    label.textContent = nodeOf(t).p.text || "";
    b.append(icon, label);
    b.addEventListener("click", () => send(nodeOf(t).id, "tap"));
    b.dataset.tab = nodeOf(t).p.tag || "";
    return b;
  }));
}

// A sideways swipe across a page-style tab view selects the neighbouring page (a mostly
// horizontal move of at least 60 px); the pages' own taps and fields keep working.
function installPageSwipe(el) {
  const node = nodeOf(el);
  node.pageSwipe = true;
  let start = null;
  // The press is seen on its way down to whatever it lands on; its release anywhere on the page
  // (the element it began on may have been redrawn meanwhile).
  // A swipe over a paged view inside this one (a page's own cards) is that view's alone.
  node.content.addEventListener("pointerdown", (e) => {
    const owner = e.target instanceof Element ? e.target.closest(".tabview.paged") : null;
    start = owner === el ? { x: e.clientX, y: e.clientY, id: e.pointerId } : null;
  }, { capture: true });
  const release = (e) => {
    if (!start || start.id !== e.pointerId || !el.isConnected) return;
    const dx = e.clientX - start.x, dy = e.clientY - start.y;
    start = null;
    if (Math.abs(dx) < 60 || Math.abs(dx) < 2 * Math.abs(dy)) return;
    const tabs = node.children.filter((t) => nodeOf(t).kind === "Tab");
    const i = tabs.findIndex((t) => !nodeOf(t).p.inactive);
    const next = i < 0 ? undefined : tabs[i + (dx < 0 ? 1 : -1)];
    if (!next) return;
    send(nodeOf(next).id, "tap");
    // The click that ends the swipe is no tap on what it began over.
    const swallow = (c) => { c.stopPropagation(); c.preventDefault(); };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, true), 0);
  };
  window.addEventListener("pointerup", release, true);
  const previous = node.cleanup;
  node.cleanup = () => { window.removeEventListener("pointerup", release, true); if (previous) previous(); };
}

// ---- navigation bars: each page (or a sheet with no navigation of its own) draws a bar with its
// back button and its toolbar's items in their places (leading, principal, trailing), its large
// title under the bar, its search field under the title and its bottom bar at its foot. The bar
// stays at the top of whatever scrolls the page. The items are the nodes the app sent, moved. ----
const LEADING_PLACEMENTS = new Set(["topBarLeading", "navigationBarLeading", "cancellationAction"]);
const BOTTOM_PLACEMENTS = new Set(["bottomBar", "status"]);
export const toolbarItems = new Set();
export const titled = new Set();
const heads = new Set();
let barsDirty = false;
// A change that moves what the bars show: they are laid out again after the message.
export function markBarsDirty() { barsDirty = true; }
// After a message: the bars laid out again where something in them changed.
export function settleBars() { if (barsDirty) layoutBars(); }
// A new tree: none of the old one's items, titles or bars are kept.
// A new tree: no bar of the old one is kept.
export function reset() { for (const set of [toolbarItems, titled, heads]) set.clear(); }
export function makeHead() {
  const head = {
    bar: make("div", "navbar"), leading: make("div", "bar-leading"), principal: make("div", "bar-principal"),
    trailing: make("div", "bar-trailing"), inlineTitle: make("span", "bar-title"), title: make("div", "large-title"),
    search: make("div", "bar-search"), bottom: make("div", "bar-bottom"),
  };
  head.bar.append(head.leading, head.principal, head.trailing);
  for (const part of [head.bar, head.title, head.search, head.bottom]) part.hidden = true;
  return head;
}
// The page a node's bar items and title belong to, else the sheet it is in.
const barHostOf = (el) => (el && el.isConnected ? el.closest(".page, .modal") : null);
function headOf(host) {
  if (!nodeOf(host).head) {
    // A sheet without a page of its own: its bar goes above its content.
    nodeOf(host).head = makeHead();
    const first = [...host.children].find((c) => nodeOf(c).id !== undefined) || null;
    for (const part of [nodeOf(host).head.bar, nodeOf(host).head.title, nodeOf(host).head.search]) host.insertBefore(part, first);
    host.append(nodeOf(host).head.bottom);
  }
  heads.add(host);
  return nodeOf(host).head;
}
// Makes `box` hold exactly `nodes`, in order, moving only what is out of place (a moved field
// loses its focus).
function placeIn(box, nodes) {
  nodes.forEach((n, i) => { if (box.children[i] !== n) box.insertBefore(n, box.children[i] || null); });
  while (box.children.length > nodes.length) box.lastElementChild.remove();
}
function declaredOrder(a, b) {
  if (nodeOf(a).owner === nodeOf(b).owner) return nodeOf(nodeOf(a).owner).children.indexOf(a) - nodeOf(nodeOf(b).owner).children.indexOf(b);
  return nodeOf(a).owner.compareDocumentPosition(nodeOf(b).owner) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
}
function layoutBars() {
  barsDirty = false;
  const hosts = new Map();
  const entry = (host) => {
    if (!hosts.has(host)) hosts.set(host, { items: [], titles: [] });
    return hosts.get(host);
  };
  for (const host of heads) if (host.isConnected) entry(host); else heads.delete(host);
  for (const item of toolbarItems) {
    const host = barHostOf(nodeOf(item).owner);
    // An item of a tab not shown waits in its own view; one with no page or sheet stays there.
    if (!host || nodeOf(item).owner.closest(".tab.inactive") !== host.closest(".tab.inactive")) {
      if (item.parentNode !== nodeOf(item).owner) nodeOf(item).owner.append(item);
      continue;
    }
    entry(host).items.push(item);
  }
  for (const el of titled) {
    const host = barHostOf(el);
    if (host && el.closest(".tab.inactive") === host.closest(".tab.inactive")) entry(host).titles.push(el);
  }
  for (const page of document.querySelectorAll(".page")) if (nodeOf(page).back) entry(page);
  for (const [host, { items, titles }] of hosts) {
    const head = headOf(host);
    const slots = { leading: [], principal: [], trailing: [], search: [], bottom: [] };
    for (const item of items.sort(declaredOrder)) {
      const placement = nodeOf(item).p.placement || "automatic";
      if (placement === "keyboard") continue;
      const slot = LEADING_PLACEMENTS.has(placement) ? "leading" : placement === "principal" ? "principal"
        : placement === "search" ? "search" : BOTTOM_PLACEMENTS.has(placement) ? "bottom" : "trailing";
      slots[slot].push(item);
    }
    if (nodeOf(host).back) slots.leading.unshift(nodeOf(host).back);
    // The outermost title of the page is its own; an inline one sits in the bar.
    const title = titles.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1))[0];
    const text = title ? nodeOf(title).p.navigationTitle : "";
    const inline = !!title && nodeOf(title).p.navigationBarTitleDisplayMode === "inline";
    if (inline && !slots.principal.length) {
      head.inlineTitle.textContent = text;
      slots.principal.push(head.inlineTitle);
    }
    placeIn(head.leading, slots.leading);
    placeIn(head.principal, slots.principal);
    placeIn(head.trailing, slots.trailing);
    placeIn(head.search, slots.search);
    placeIn(head.bottom, slots.bottom);
    if (head.title.textContent !== (inline ? "" : text)) head.title.textContent = inline ? "" : text;
    head.bar.hidden = !(slots.leading.length || slots.principal.length || slots.trailing.length);
    head.title.hidden = !text || inline;
    head.search.hidden = !slots.search.length;
    head.bottom.hidden = !slots.bottom.length;
  }
}
