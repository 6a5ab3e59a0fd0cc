// The properties that place a node: stacks' spacing and alignment, padding and margins, frames,
// grids, transforms, animations, and the scroll to a view with an explicit id.

import { paint, px, transitionFor } from "./format.js";
import { WIDE_KINDS, wantsFill } from "./growth.js";
import { nodeOf } from "./node.js";

// `s` is the element's style as it is being drawn (styleDraft).
export function layoutProps(el, p, k, s) {
  if ("spacing" in p) s.gap = `${p.spacing}px`;
  if ("columnSpacing" in p) s.columnGap = `${p.columnSpacing}px`;  // a grid whose columns sit closer than its rows
  if ("rowSpacing" in p) s.rowGap = `${p.rowSpacing}px`;  // and one whose rows sit closer than its columns
  // A spacer keeps at least its minimum length along its stack.
  if (k === "Spacer" && "minLength" in p) s.flex = `1 0 ${p.minLength}px`;
  if (k === "List") el.classList.toggle("plain", p.listStyle === "plain");
  // A row that asks for no line under it (rows drawn as cards of their own).
  el.classList.toggle("no-row-separator", p.listRowSeparator === "hidden");
  if (p.alignment && (k === "VStack" || k === "DisclosureGroup")) s.alignItems = { leading: "flex-start", trailing: "flex-end", center: "center" }[p.alignment] || "stretch";
  if (p.alignment && k === "HStack") s.alignItems = { top: "flex-start", bottom: "flex-end", center: "center", firstTextBaseline: "baseline" }[p.alignment] || "center";
  // A flow layout: rows that wrap at the width offered, the gap both ways, rows top-aligned
  // and no item shrunk, so an item passing the right edge starts the next row.
  el.classList.toggle("flow", k === "HStack" && !!p.flowWrap);
  // A link inside a row of its own (a section title's "View All"): as wide as its label, no chevron.
  if (k === "NavigationLink") el.classList.toggle("inline", !!p.inlineLink);
  if (WIDE_KINDS.has(k) || k === "Toggle") el.classList.toggle("grows-w", p.maxWidth !== "inf" && wantsFill(el, "maxWidth", null));
  if (k === "HStack" && p.flowWrap) { s.flexWrap = "wrap"; s.alignItems = "flex-start"; s.alignContent = "flex-start"; s.alignSelf = "stretch"; }
  // A layer of a stack that takes all the room offered keeps it, whatever the stack's alignment.
  el.classList.toggle("fill-w", p.maxWidth === "inf" || (k === "Shape" && !("width" in p)));
  el.classList.toggle("fill-h", p.maxHeight === "inf" || (k === "Shape" && !("height" in p)));
  if (k === "ZStack") {
    // Layers are placed by the stack's alignment, centred unless told otherwise.
    const a = (p.alignment || "center").toLowerCase();
    s.alignItems = a.includes("top") ? "start" : a.includes("bottom") ? "end" : "center";
    s.justifyItems = a.includes("leading") ? "start" : a.includes("trailing") ? "end" : "center";
  }
  // Padding, and the margin of padding given after a background (outside what it draws).
  const margins = { Left: 0, Right: 0, Top: 0, Bottom: 0 };
  if ("padding" in p) s.padding = `${p.padding}px`;
  if ("margin" in p) for (const e in margins) margins[e] = p.margin;
  for (const [key, v] of Object.entries(p)) {
    const outside = key.startsWith("margin.");
    if (!outside && !key.startsWith("padding.")) continue;
    const edge = key.slice(outside ? 7 : 8);
    const set = (e) => { if (outside) margins[e] = v; else s["padding" + e] = `${v}px`; };
    if (edge === "horizontal" || edge === "leading" || edge === "all") set("Left");
    if (edge === "horizontal" || edge === "trailing" || edge === "all") set("Right");
    if (edge === "vertical" || edge === "top" || edge === "all") set("Top");
    if (edge === "vertical" || edge === "bottom" || edge === "all") set("Bottom");
  }
  for (const e in margins) if (margins[e]) s["margin" + e] = `${margins[e]}px`;
  // A list row's own insets replace the section's row padding.
  if ("rowInset.top" in p) {
    s.paddingTop = `${p["rowInset.top"]}px`; s.paddingLeft = `${p["rowInset.leading"]}px`;
    s.paddingBottom = `${p["rowInset.bottom"]}px`; s.paddingRight = `${p["rowInset.trailing"]}px`;
  }
  if ("width" in p) { s.width = px(p.width); s.flexShrink = "0"; }
  if ("height" in p) { s.height = px(p.height); s.flexShrink = "0"; }
  // A share of the width the parent offers (a progress bar's fill).
  if ("widthFraction" in p) { s.width = `${Math.max(0, Math.min(1, p.widthFraction)) * 100}%`; s.justifySelf = "start"; }
  if ("minWidth" in p) s.minWidth = px(p.minWidth);
  if ("minHeight" in p) s.minHeight = px(p.minHeight);
  if ("maxWidth" in p) {
    if (p.maxWidth === "inf") {
      s.alignSelf = "stretch"; s.flexGrow = "1";
      s.width = margins.Left || margins.Right ? `calc(100% - ${margins.Left + margins.Right}px)` : "100%";
    } else s.maxWidth = px(p.maxWidth);
  }
  if ("maxHeight" in p) { if (p.maxHeight === "inf") { s.flexGrow = "1"; } else s.maxHeight = px(p.maxHeight); }
  if (("maxWidth" in p || "minHeight" in p || "width" in p || "height" in p) && !(el instanceof SVGElement) &&
      !["VStack", "HStack", "ZStack", "Grid", "List", "Form", "Section", "TabView", "NavigationStack", "ScrollView"].includes(k)) {
    // a frame centres (or aligns) its content within itself; content larger than the frame
    // starts at its top and leading edge, where it can still be reached (scrolled to)
    const a = (p.frameAlignment || "center").toLowerCase();
    s.display = "flex";
    s.alignItems = a.includes("top") ? "flex-start" : a.includes("bottom") ? "flex-end" : "safe center";
    s.justifyContent = a.includes("leading") ? "flex-start" : a.includes("trailing") ? "flex-end" : "safe center";
  }
  // A row framed wider than what it holds keeps it together in the middle of the frame (or
  // where the frame's alignment says), as a stack in a frame is drawn: its first item never
  // sits on the frame's leading edge. A frame to all the width too: a button's label row of
  // all its width has its text in the middle.
  if (k === "HStack" && ("width" in p || "minWidth" in p || "maxWidth" in p)) {
    const a = (p.frameAlignment || "center").toLowerCase();
    s.justifyContent = a.includes("leading") ? "flex-start" : a.includes("trailing") ? "flex-end" : "safe center";
  }
  if (p.columns) {
    const cols = [];
    for (let i = 0; i < p.columns.length; i += 2) {
      const kind = p.columnKinds[i / 2], min = p.columns[i], max = p.columns[i + 1];
      cols.push(kind === "fixed" ? `${min}px` : kind === "adaptive" ? `repeat(auto-fill, minmax(${min}px, ${max < 0 ? "1fr" : max + "px"}))` : `minmax(${min}px, ${max < 0 ? "1fr" : max + "px"})`);
    }
    s.gridTemplateColumns = cols.join(" ");
  }
  const transforms = [];
  if (p.offset) transforms.push(`translate(${p.offset[0]}px, ${p.offset[1]}px)`);
  if ("scale" in p) transforms.push(`scale(${p.scale})`);
  if ("scaleY" in p) transforms.push(`scale(1, ${p.scaleY})`);
  if ("rotation" in p) transforms.push(`rotate(${p.rotation}deg)`);  // degrees, clockwise
  if (transforms.length) s.transform = transforms.join(" ");
  if ("grayscale" in p) s.filter = `grayscale(${p.grayscale})`;  // an unavailable context's icon
  if (p.animation) s.transition = transitionFor(p.animation);
  // Repeating animations run in the page only; the app keeps the node as it is.
  if (p.scalePulse) {
    const [from, to, duration] = p.scalePulse;
    s.setProperty("--pulse-from", from);
    s.setProperty("--pulse-to", to);
    const curve = { easeInOut: "ease-in-out", easeIn: "ease-in", easeOut: "ease-out", linear: "linear" }[p.scalePulseCurve] || "ease-in-out";
    s.animation = `orvale-scale-pulse ${duration}s ${curve} infinite alternate`;
  } else if (p.symbolEffect === "pulse") {
    s.animation = "orvale-symbol-pulse 1s ease-in-out infinite alternate";
  }
  if ("textSelection" in p) el.classList.toggle("selectable", !!p.textSelection);
  if (p.strikethrough) { s.textDecorationLine = "line-through"; s.textDecorationColor = paint(p.strikethrough); }
  if (p.id !== undefined) el.dataset.explicitId = p.id; else delete el.dataset.explicitId;
  if (p.scrollRevision > 0 && nodeOf(el).scrollRevision !== p.scrollRevision) {
    // Brings the descendant with the explicit id to the anchor once its children are in place.
    nodeOf(el).scrollRevision = p.scrollRevision;
    const block = { top: "start", center: "center", bottom: "end" }[p.scrollAnchor] || "nearest";
    requestAnimationFrame(() => {
      const target = [...el.querySelectorAll("[data-explicit-id]")].find((t) => t.dataset.explicitId === p.scrollTarget);
      if (target) target.scrollIntoView({ block, inline: "nearest", behavior: p.scrollAnimation ? "smooth" : "auto" });
    });
  }
}
