// Building and patching: an element for each node of the app's tree, its children kept in the
// app's order and slots, and the patches the app sends (properties, children, a replaced node)
// applied by node id.

import { buildTabBar, makeHead, markBarsDirty, titled, toolbarItems } from "./bars.js";
import { queueChart } from "./charts.js";
import { buildField } from "./fields.js";
import { buildFileImporter } from "./files.js";
import { frameObserver, widthObserver } from "./gestures.js";
import { fillStack, updateGrowth } from "./growth.js";
import { PRESENTED, closePopup, popup, present, presented, togglePopup } from "./layers.js";
import { lazyLists } from "./lazy.js";
import { SVG, make, nodeOf } from "./node.js";
import { applyProps } from "./props.js";
import { attachSwipe, closeSwipe, markSectionOf, swiped } from "./sections.js";
import { send } from "./socket.js";

// Each node's element by its id.
export const els = new Map();

export function build(spec) {
  const k = spec.k;
  let el;
  switch (k) {
    case "Text": el = make("span", "text"); break;
    case "Image": el = make("span", "image"); break;
    case "Button": case "AlertButton":
      el = make("button", "button");
      el.addEventListener("click", (e) => { e.stopPropagation(); send(nodeOf(el).id, "tap"); });
      el.addEventListener("pointerdown", () => nodeOf(el).h.includes("pressDown") && send(nodeOf(el).id, "pressDown"));
      el.addEventListener("pointerup", () => nodeOf(el).h.includes("pressUp") && send(nodeOf(el).id, "pressUp"));
      break;
    case "NavigationLink": case "PickerOption":
      el = make("button", k === "PickerOption" ? "option" : "button plain link");
      el.addEventListener("click", (e) => {
        e.stopPropagation();
        send(nodeOf(el).id, "tap");
        if (k === "PickerOption") el.closest(".picker")?.classList.remove("open");
      });
      break;
    case "Toggle": {
      el = make("label", "toggle");
      nodeOf(el).content = make("span", "label");
      nodeOf(el).input = make("input");
      nodeOf(el).input.type = "checkbox";
      nodeOf(el).input.setAttribute("role", "switch");
      nodeOf(el).input.addEventListener("change", () => send(nodeOf(el).id, "toggle", { flag: nodeOf(el).input.checked }));
      el.append(nodeOf(el).content, nodeOf(el).input);
      break;
    }
    case "TextField": case "TextEditor": el = buildField(k); break;
    case "Slider":
      el = make("input", "slider");
      el.type = "range";
      el.addEventListener("input", () => send(nodeOf(el).id, "setValue", { value: Number(el.value) }));
      break;
    case "Stepper": {
      el = make("div", "stepper");
      nodeOf(el).content = make("span", "label");
      const steps = make("span", "steps");
      const minus = make("button"); minus.textContent = "−"; minus.setAttribute("aria-label", "Decrease");
      const plus = make("button"); plus.textContent = "+"; plus.setAttribute("aria-label", "Increase");
      minus.addEventListener("click", () => send(nodeOf(el).id, "decrement"));
      plus.addEventListener("click", () => send(nodeOf(el).id, "increment"));
      steps.append(minus, plus);
      el.append(nodeOf(el).content, steps);
      break;
    }
    case "Picker": {
      el = make("div", "picker");
      nodeOf(el).label = make("span", "label");
      // A menu picker shows its choice; the options open below it on a click.
      nodeOf(el).current = make("button", "current");
      nodeOf(el).current.type = "button";
      nodeOf(el).current.addEventListener("click", (e) => { e.stopPropagation(); togglePopup(el, nodeOf(el).content, { anchor: nodeOf(el).current }); });
      nodeOf(el).content = make("span", "options");
      el.append(nodeOf(el).label, nodeOf(el).current, nodeOf(el).content);
      break;
    }
    case "Progress": el = make("div", "progress"); break;
    case "Divider": el = make("hr", "divider"); break;
    case "Canvas": el = document.createElementNS(SVG, "svg"); el.classList.add("canvas"); break;
    case "Path": el = document.createElementNS(SVG, "path"); break;
    case "Sheet": case "FullScreenCover": case "Alert": case "ConfirmationDialog": {
      const alert = k === "Alert" || k === "ConfirmationDialog";
      el = make("div", "modal-backdrop" + (alert ? " alert" : k === "FullScreenCover" ? " cover" : ""));
      const modal = make("div", "modal");
      if (alert) {
        nodeOf(modal).title = make("div", "alert-title");
        nodeOf(modal).message = make("div", "alert-message");
        modal.append(nodeOf(modal).title, nodeOf(modal).message);
      }
      nodeOf(el).modal = modal;
      nodeOf(el).content = modal;
      el.append(modal);
      // Only what the app lets the user dismiss closes on a click beside it (never a cover).
      el.addEventListener("click", (e) => { if (e.target === el && nodeOf(el).h.includes("dismiss")) send(nodeOf(el).id, "dismiss"); });
      break;
    }
    case "FileImporter": el = buildFileImporter(); break;
    case "TabView": {
      el = make("div", "tabview");
      nodeOf(el).content = make("div", "tabs-content");
      nodeOf(el).bar = make("div", "tabbar");
      el.append(nodeOf(el).content, nodeOf(el).bar);
      break;
    }
    case "ForEach": {
      // The built rows between two spacers standing in for the rows before and after them.
      el = make("div");
      nodeOf(el).head = make("div", "lazy-filler");
      nodeOf(el).content = make("div", "contents");
      nodeOf(el).filler = make("div", "lazy-filler");
      el.append(nodeOf(el).head, nodeOf(el).content, nodeOf(el).filler);
      lazyLists.add(el);
      break;
    }
    case "Menu": {
      // The label opens the items as a popup; a choice, a click outside or Escape closes it.
      el = make("div", "menu");
      nodeOf(el).summary = make("button", "menu-label");
      nodeOf(el).summary.type = "button";
      nodeOf(el).summary.addEventListener("click", (e) => { e.stopPropagation(); togglePopup(el, nodeOf(el).content, { anchor: nodeOf(el).summary }); });
      nodeOf(el).content = make("div", "menu-items");
      el.append(nodeOf(el).summary, nodeOf(el).content);
      break;
    }
    case "Page": {
      // Its bar, large title and search field above its content, its bottom bar under it.
      el = make("div");
      nodeOf(el).head = makeHead();
      nodeOf(el).content = make("div", "page-body");
      el.append(nodeOf(el).head.bar, nodeOf(el).head.title, nodeOf(el).head.search, nodeOf(el).content, nodeOf(el).head.bottom);
      break;
    }
    default: el = make("div");
  }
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
