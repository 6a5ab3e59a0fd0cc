// The properties that colour and shape a node: fills, foregrounds, borders, corners, shadows, fonts
// and text, and its state as shown (disabled, hidden, its test id, label and bar title).

import { markBarsDirty, titled } from "./bars.js";
import { FONT_SIZES, css, paint } from "./format.js";
import { nodeOf } from "./node.js";

export function lookProps(el, p, k, s, svg) {
  const node = nodeOf(el);
  if ("opacity" in p) s.opacity = p.opacity;
  if ("blur" in p) s.filter = `blur(${p.blur}px)`;
  if (p.background) s.background = paint(p.background);
  if (p.foreground) {
    if (p.foreground.gradient) { s.backgroundImage = paint(p.foreground); s.backgroundClip = "text"; s.webkitBackgroundClip = "text"; s.color = "transparent"; }
    else s.color = paint(p.foreground);
  }
  if (p.tint) s.setProperty("--c-accentColor", paint(p.tint));
  if (p.fill && !(el instanceof SVGElement)) s.background = paint(p.fill);
  // A radial fill: the gradient's colours spread from startRadius to endRadius points out from the centre.
  const radial = p.radialGradient || (p.gradientKind === "radial" ? [p.startRadius || 0, p.endRadius || 0] : null);
  if (radial && p.fill && p.fill.gradient && !svg) {
    const colors = p.fill.gradient.colors, [from, to] = radial;
    const at = (i) => (colors.length > 1 ? from + ((to - from) * i) / (colors.length - 1) : from);
    s.background = `radial-gradient(circle at center, ${colors.map((c, i) => `${css(c)} ${at(i)}px`).join(", ")})`;
  }
  if (p.containerBackground) s.background = paint(p.containerBackground);  // a widget's own background
  if (p.stroke && !(el instanceof SVGElement)) s.border = `${p.lineWidth || 1}px ${p.dash ? "dashed" : "solid"} ${paint(p.stroke)}`;
  if (k === "Shape") {
    if (p.shape === "circle") s.borderRadius = "50%";
    if (p.shape === "capsule") s.borderRadius = "9999px";
    if (p.shape === "roundedRectangle") s.borderRadius = `${p.cornerRadius}px`;
    if (!("width" in p) && !("height" in p)) { s.alignSelf = "stretch"; s.flex = "1"; }
  } else if ("cornerRadius" in p) { s.borderRadius = `${p.cornerRadius}px`; s.overflow = "hidden"; }
  if (p.clipShape === "circle") { s.borderRadius = "50%"; s.overflow = "hidden"; }
  if (p.clipShape === "capsule") { s.borderRadius = "9999px"; s.overflow = "hidden"; }
  if (p.clipShape === "rectangle") s.overflow = "hidden";
  if (p.shadow) s.boxShadow = `${p.shadow[1]}px ${p.shadow[2]}px ${p.shadow[0]}px ${paint(p.shadowColor)}`;
  if (k === "Material") s.backdropFilter = "blur(20px)", s.background = "var(--c-material)";
  if (p.font && p.font.font) {
    const f = p.font.font;
    s.fontSize = `${f.size || FONT_SIZES[f.style] || 17}px`;
    if (f.style === "headline") s.fontWeight = "600";
    if (f.style === "largeTitle" || f.style === "title") s.fontWeight = s.fontWeight || "400";
    const w = { ultraLight: 100, thin: 200, light: 300, regular: 400, medium: 500, semibold: 600, bold: 700, heavy: 800, black: 900 }[f.weight];
    if (w) s.fontWeight = w;
    if (f.design === "monospaced") s.fontFamily = "ui-monospace, monospace";
    if (f.design === "rounded") s.fontFamily = "ui-rounded, system-ui, sans-serif, 'Noto Color Emoji'";
    if (f.design === "serif") s.fontFamily = "ui-serif, serif";
    if (f.mono) s.fontVariantNumeric = "tabular-nums";
  }
  if (p.italic) s.fontStyle = "italic";
  // Extra room between lines, in points, over the text's own line height.
  if ("lineSpacing" in p) s.lineHeight = `calc(1.3em + ${p.lineSpacing}px)`;
  // A symbol drawn a size smaller or larger than its font's.
  if (p.imageScale) s.fontSize = { small: "0.9em", medium: "1.2em", large: "1.5em" }[p.imageScale] || s.fontSize;
  if ("lineLimit" in p) {
    s.display = "-webkit-box"; s.webkitLineClamp = p.lineLimit; s.webkitBoxOrient = "vertical"; s.overflow = "hidden";
    // The clamped box lays its lines out as a block, so a frame's centring above no longer
    // applies: the lines take the frame's alignment themselves, and one line a frame of a
    // single height is centred in it by its line height.
    if (k === "Text" && ("maxWidth" in p || "minWidth" in p || "width" in p || "height" in p || "minHeight" in p)) {
      const a = (p.frameAlignment || "center").toLowerCase();
      s.textAlign = a.includes("leading") ? "left" : a.includes("trailing") ? "right" : "center";
      const h = "height" in p ? p.height : p.minHeight === p.maxHeight ? p.minHeight : undefined;
      if (p.lineLimit === 1 && typeof h === "number" && !a.includes("top") && !a.includes("bottom")) s.lineHeight = `${h}px`;
    }
  }
  if (p.textAlignment) s.textAlign = { leading: "left", trailing: "right", center: "center" }[p.textAlignment];
  if ("tracking" in p) s.letterSpacing = `${p.tracking}px`;
  if (p.truncation) s.textOverflow = "ellipsis";
  el.classList.toggle("disabled", !!p.disabled);
  if ("disabled" in el) el.disabled = !!p.disabled;
  if (p.hidden) s.visibility = "hidden";
  if (p.accessibilityIdentifier) el.dataset.testid = p.accessibilityIdentifier; else delete el.dataset.testid;
  if (p.accessibilityLabel) el.setAttribute("aria-label", p.accessibilityLabel);
  // What acting on it does beyond its name (a long press): read after the name and role.
  if (p.accessibilityHint) el.setAttribute("aria-description", p.accessibilityHint); else el.removeAttribute("aria-description");
  if (p.navigationTitle) el.dataset.title = p.navigationTitle; else delete el.dataset.title;
  const titleMode = p.navigationBarTitleDisplayMode || "";
  if (p.navigationTitle !== node.barTitle || titleMode !== node.barTitleMode) {
    node.barTitle = p.navigationTitle;
    node.barTitleMode = titleMode;
    if (p.navigationTitle) titled.add(el); else titled.delete(el);
    markBarsDirty();
  }
  // A section's footer (a view given as the footer) is drawn as one, under the rows.
  if (k !== "Section") el.classList.toggle("section-footer", p.footer === true);
  // An ideal size along an axis: the view neither shrinks nor wraps below it.
  if (p.fixedSizeHorizontal) { s.flexShrink = "0"; s.maxWidth = "none"; if (k === "Text") s.whiteSpace = "pre"; }
  if (p.fixedSizeVertical) { s.flexShrink = "0"; s.minHeight = "max-content"; }
  el.classList.toggle("no-content-background", p.scrollContentBackground === "hidden");
  if (k === "ScrollView") el.classList.toggle("horizontal", p.axis === "horizontal");  // scrolls sideways, its content in a row
  if (k === "ScrollView") el.classList.toggle("no-indicators", p.showsIndicators === false);  // scrolls without a scroll bar
  // A view that lets clicks through to what lies under it (confetti over a screen's buttons).
  if (p.allowsHitTesting === false) s.pointerEvents = "none";
}
