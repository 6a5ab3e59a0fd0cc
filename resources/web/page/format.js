// Pure helpers the page draws with: colours and paints as CSS, lengths, font sizes, byte counts,
// characters and UTF-16 offsets, named animations as CSS transitions. Nothing here touches the
// page, so node's tests load this module as it is.

export const FONT_SIZES = { largeTitle: 34, title: 28, title2: 22, title3: 20, headline: 17, body: 17, callout: 16,
  subheadline: 15, footnote: 13, caption: 12, caption2: 11 };

// A colour is opaque unless it gives its alpha.
export function css(c) {
  if (!c) return "";
  const a = c.a ?? 1;
  if (c.name) {
    const base = `var(--c-${c.name}, ${c.name})`;
    return a >= 1 ? base : `color-mix(in srgb, ${base} ${Math.round(a * 100)}%, transparent)`;
  }
  const [r, g, b] = c.rgb.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255));
  return `rgba(${r}, ${g}, ${b}, ${a})`;
}
export function paint(v) {
  if (v && v.color) return css(v.color);
  if (v && v.gradient) {
    const dir = { top: "bottom", bottom: "top", leading: "right", trailing: "left", topLeading: "bottom right",
      bottomTrailing: "top left" }[v.gradient.start] || "bottom";
    // A stop sits at a distance in points from the start, or back from the end.
    const stops = v.gradient.stops || [];
    const at = (i) => {
      const s = stops[i];
      if (!s) return "";
      return s.fromEnd ? ` calc(100% - ${s.points}px)` : ` ${s.points}px`;
    };
    return `linear-gradient(to ${dir}, ${v.gradient.colors.map((c, i) => css(c) + at(i)).join(", ")})`;
  }
  return "";
}
export const px = (v) => (v === "inf" ? "100%" : `${v}px`);
// What a secure field shows while the app holds a secret: always the same, so it tells nothing.
export const SECRET_MASK = "\u2022".repeat(8);

// A size as the app writes it: "893 KB", "4.3 GB" (decimal units).
// `binary`: in units of 1024 (KiB, MiB…), as the limits the app sets are counted.
export function byteText(n, binary = false) {
  const units = binary ? ["bytes", "KiB", "MiB", "GiB", "TiB"] : ["bytes", "KB", "MB", "GB", "TB"];
  const step = binary ? 1024 : 1000;
  let i = 0;
  while (n >= step && i < units.length - 1) { n /= step; i++; }
  return i === 0 ? `${n} bytes` : `${n >= 100 ? Math.round(n) : n.toFixed(1).replace(/\.0$/, "")} ${units[i]}`;
}

// Characters (grapheme clusters) and UTF-16 offsets, for cursors the app counts in characters.
const segmenter = typeof Intl !== "undefined" && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;
export function charCount(text) {
  if (!segmenter) return [...text].length;
  let n = 0;
  for (const _ of segmenter.segment(text)) n++;
  return n;
}
export function utf16Offset(text, chars) {
  if (!segmenter) return [...text].slice(0, chars).join("").length;
  let n = 0;
  for (const seg of segmenter.segment(text)) { if (n === chars) return seg.index; n++; }
  return text.length;
}

// A view's named animation as a CSS transition. A spring is drawn as the curve of a damped
// spring (its response and damping fraction), sampled into linear() and as long as the spring
// takes to settle; the ease curves keep their duration. Anything else eases for a quarter second.
const transitionCache = new Map();
export function transitionFor(name) {
  let transition = transitionCache.get(name);
  if (transition) return transition;
  const kind = (name.match(/^\w+/) || [""])[0];
  const inner = (name.match(/^\w+\(([^)]*)\)/) || ["", ""])[1];
  const labelled = (label) => { const m = inner.match(new RegExp(`${label}\\s*:\\s*([\\d.]+)`)); return m ? parseFloat(m[1]) : undefined; };
  const plain = inner.split(",").filter((a) => a.trim() !== "" && !a.includes(":")).map(Number);
  if (kind === "spring" || kind === "interactiveSpring") {
    const response = labelled("response") ?? plain[0] ?? 0.5;
    const damping = labelled("dampingFraction") ?? labelled("damping") ?? plain[1] ?? 0.825;
    transition = `all ${springCurve(response, damping)}`;
  } else if (["easeIn", "easeOut", "easeInOut", "linear"].includes(kind)) {
    const duration = labelled("duration") ?? plain[0] ?? 0.35;
    const curve = { easeIn: "ease-in", easeOut: "ease-out", easeInOut: "ease-in-out", linear: "linear" }[kind];
    transition = `all ${duration}s ${curve}`;
  } else {
    transition = "all .25s ease";
  }
  transitionCache.set(name, transition);
  return transition;
}

export function springCurve(response, dampingFraction) {
  const w = (2 * Math.PI) / Math.max(response, 0.01);
  const z = Math.max(dampingFraction, 0.05);
  const at = (t) => {
    if (z >= 1) return 1 - Math.exp(-w * t) * (1 + w * t);  // no overshoot: critically damped
    const wd = w * Math.sqrt(1 - z * z);
    return 1 - Math.exp(-z * w * t) * (Math.cos(wd * t) + ((z * w) / wd) * Math.sin(wd * t));
  };
  let end = 0.05;  // when it stays within 0.1 % of its end, at most two seconds
  for (let t = 2; t > 0; t -= 0.005) if (Math.abs(1 - at(t)) > 0.001) { end = Math.min(2, t + 0.005); break; }
  const points = [];
  for (let i = 0; i <= 40; i++) points.push(i === 40 ? 1 : +at((end * i) / 40).toFixed(4));
  return `${end.toFixed(3)}s linear(${points.join(", ")})`;
}
