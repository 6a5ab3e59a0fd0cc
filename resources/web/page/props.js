// Properties: a node's properties drawn on its element, family by family.

import { markBarsDirty } from "./bars.js";
import { paint } from "./format.js";
import { attachGestures, attachRefresh, attachTouches, frameObserver, markTappable, reportFrame, widthObserver } from "./gestures.js";
import { markDrawnMenu, placePopup, popup } from "./layers.js";
import { KINDS } from "./kinds.js";
import { make, nodeOf } from "./node.js";
import { layoutProps } from "./props-layout.js";
import { lookProps } from "./props-look.js";
import { showSwipe, swiped } from "./sections.js";
import { send } from "./socket.js";
import { styleDraft } from "./styles.js";

// Classes that a redraw of a node's properties keeps: its slot and layers, and what the page set
// on it (its place among a section's rows, a swipe, a popup).
const KEPT_CLASSES = /^(n|slot-.*|has-.*|row|row-first|row-last|has-row-background|swiped|swipe-shown|popup|open|context-menu|grows-w)$/;

// Draws a node's properties `p` and notes its handlers `h`: the classes of its kind, then each
// family of properties (props-layout.js, props-look.js, then the kind's own through kinds.js),
// then the behaviours they ask for (gestures, observed sizes).
export function applyProps(el, p, h) {
  const node = nodeOf(el);
  node.p = p;
  node.h = h;
  const k = node.kind;
  const svg = el instanceof SVGElement;
  const s = svg ? el.style : styleDraft(el);
  if (!svg) { if (node.stackFillWidth) s.justifySelf = "stretch"; if (node.stackFillHeight) s.alignSelf = "stretch"; }
  const base = KINDS[k] && KINDS[k].classes;
  if (base) {
    for (const c of [...el.classList]) if (!KEPT_CLASSES.test(c)) el.classList.remove(c);
    el.classList.add(...base.split(" "));
  }
  const styled = ["padding", "width", "height", "maxWidth", "minWidth", "maxHeight", "minHeight", "background",
    "opacity", "offset", "cornerRadius", "shadow", "scale", "foreground", "font"].some((key) => key in p) ||
    Object.keys(p).some((key) => key.startsWith("padding.") || key.startsWith("margin"));
  if (base === "contents" && styled) { el.classList.remove("contents"); el.classList.add("box"); }
  if (node.slot === "overlay" || node.slot === "background") {
    const a = p.alignment || "center", side = a.toLowerCase();
    if (el instanceof HTMLButtonElement) {
      // A control laid over a view keeps its own size at its place (a close button at a card's
      // corner), so that its box, its focus ring and its clicks are its own.
      el.classList.add("layer-control");
      s.marginTop = side.includes("top") ? "0" : "auto"; s.marginBottom = side.includes("bottom") ? "0" : "auto";
      s.marginLeft = side.includes("leading") ? "0" : "auto"; s.marginRight = side.includes("trailing") ? "0" : "auto";
    } else {
      s.alignItems = a.includes("top") ? "flex-start" : a.includes("bottom") ? "flex-end" : "center";
      s.justifyContent = side.includes("leading") ? "flex-start" : side.includes("trailing") ? "flex-end" : "center";
    }
  }
  if (k === "DisclosureGroup") drawDisclosure(el, p);
  // A view drawn but out of reach (a face of the keyboard slid aside): no focus, key, click or
  // screen reader gets to it.
  if (!svg && el.inert !== !!p.inert) el.inert = !!p.inert;
  // A button that shows whether it is chosen (an icon picker's cell) says so to a screen reader.
  if (k === "Button") { if ("selected" in p) el.setAttribute("aria-pressed", String(!!p.selected)); else el.removeAttribute("aria-pressed"); }
  // A switch whose label is hidden keeps no room (nor a gap) for it.
  if (k === "Toggle" && node.content.hidden !== !!p.labelsHidden) node.content.hidden = !!p.labelsHidden;

  // A toolbar item's place in its page's bar follows its placement.
  if (k === "ToolbarItem" && node.placement !== p.placement) { node.placement = p.placement; markBarsDirty(); }

  layoutProps(el, p, k, s);
  if (el.classList.contains("layer-control") && (node.slot === "overlay" || node.slot === "background")) {
    // Its padding insets it from the corner it keeps to (padding around a button is no part of
    // the button): a margin on those sides, not room inside its box and its focus ring.
    for (const e of ["Top", "Bottom", "Left", "Right"]) {
      const pad = s["padding" + e] || s.padding;
      if (pad && s["margin" + e] === "0") { s["margin" + e] = pad; s["padding" + e] = "0px"; }
    }
  }
  lookProps(el, p, k, s, svg);

  // content of each kind; a field sizes itself to its lines on its drawn style
  if (!svg && (k === "TextField" || k === "TextEditor")) s.flush();
  if (KINDS[k] && KINDS[k].draw) KINDS[k].draw(el, p, h, k, s);
  if (p.dragMinimumDistance !== undefined || p.longPressMinimumDuration !== undefined || h.includes("longPress")) attachGestures(el);
  if (p.reportsWidth && widthObserver && !node.observedWidth) { node.observedWidth = true; widthObserver.observe(el); }
  if (p.tracksTouches) attachTouches(el);
  // A menu the view draws itself (the accents over a held key) is one for the keyboard too.
  if (p.popupMenu || node.drawnMenu) { node.drawnMenu = !!p.popupMenu; markDrawnMenu(el, node.drawnMenu); }
  if (h.includes("refresh") || node.refresh) attachRefresh(el);
  if ((h.includes("tap") || h.includes("longPress")) && !svg && !(el instanceof HTMLButtonElement) && k !== "Tab") markTappable(el);
  if (p.reportsFrame && frameObserver && !node.observedFrame) {
    node.observedFrame = true;
    frameObserver.observe(el);
    requestAnimationFrame(() => reportFrame(el));
  }
  if (p.mask && p.mask.gradient) { s.maskImage = paint(p.mask); s.webkitMaskImage = paint(p.mask); }
  if (!svg) s.finish();
  if (k === "Menu" && node.children) {
    const label = node.children.find((c) => nodeOf(c).slot === "label");
    if (label && label.parentNode !== node.summary) node.summary.append(label);
  }
  // What a gesture or a popup set on the element outlives a redraw of its properties.
  if (popup && popup.box === el) placePopup();
  if (swiped && (swiped.row === el || swiped.row === node.up)) showSwipe();
}

// A disclosure group: its label is the button that opens and closes it, always above what it
// shows, with a chevron that turns; a click on what it shows is no click on the label.
function drawDisclosure(el, p) {
  const node = nodeOf(el);
  if (!node.summary) {
    node.summary = make("button", "disclosure-label");
    node.summary.type = "button";
    node.summary.addEventListener("click", (e) => { e.stopPropagation(); send(node.id, "tap"); });
    node.content = make("div", "disclosure-content");
    node.content.addEventListener("click", (e) => e.stopPropagation());
    el.prepend(node.summary);
    el.append(node.content);
  }
  node.summary.setAttribute("aria-expanded", String(!!p.isExpanded));
  node.content.hidden = !p.isExpanded;
  const label = node.children && node.children.find((c) => nodeOf(c).slot === "label");
  if (label && label.parentNode !== node.summary) node.summary.append(label);
}
