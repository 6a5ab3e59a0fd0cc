// Charts: the marks' values drawn as SVG; ticks come computed from the app.

import { css } from "./format.js";
import { SVG, nodeOf } from "./node.js";

const pendingCharts = new Set();
export function queueChart(el) {
  if (!el) return;
  if (!pendingCharts.size) requestAnimationFrame(() => { for (const c of pendingCharts) drawChart(c); pendingCharts.clear(); });
  pendingCharts.add(el);
}
const svgNode = (tag, attrs = {}) => {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
};
let chartGradients = 0;
// A fill as an SVG paint: a colour, or a gradient defined in `defs`.
function chartPaint(defs, fill) {
  if (!fill) return "currentColor";
  if (fill.color) return css(fill.color);
  const g = fill.gradient;
  const id = `chartfill${++chartGradients}`;
  const horizontal = g.start === "leading" || g.start === "trailing";
  const grad = svgNode("linearGradient", { id, x1: 0, y1: 0, x2: horizontal ? 1 : 0, y2: horizontal ? 0 : 1 });
  g.colors.forEach((c, i) => {
    const stop = svgNode("stop", { offset: g.colors.length > 1 ? i / (g.colors.length - 1) : 0 });
    stop.style.stopColor = css(c);
    grad.append(stop);
  });
  defs.append(grad);
  return `url(#${id})`;
}
// A centripetal Catmull-Rom spline (alpha 0.5) through the points, as cubic Bezier segments.
export function catmullRom(pts) {
  if (!pts.length) return "";
  let d = `M${pts[0][0]},${pts[0][1]}`;
  const dist = (a, b) => Math.pow(Math.hypot(b[0] - a[0], b[1] - a[1]), 0.5);
  for (let i = 0; i + 1 < pts.length; i++) {
    const p0 = pts[Math.max(0, i - 1)], p1 = pts[i], p2 = pts[i + 1], p3 = pts[Math.min(pts.length - 1, i + 2)];
    const d1 = dist(p0, p1), d2 = dist(p1, p2), d3 = dist(p2, p3);
    const c1 = d1 && d2 ? [0, 1].map((k) => (d1 * d1 * p2[k] - d2 * d2 * p0[k] + (2 * d1 * d1 + 3 * d1 * d2 + d2 * d2) * p1[k]) / (3 * d1 * (d1 + d2))) : p1;
    const c2 = d3 && d2 ? [0, 1].map((k) => (d3 * d3 * p1[k] - d2 * d2 * p3[k] + (2 * d3 * d3 + 3 * d3 * d2 + d2 * d2) * p2[k]) / (3 * d3 * (d3 + d2))) : p2;
    d += ` C${c1[0]},${c1[1]} ${c2[0]},${c2[1]} ${p2[0]},${p2[1]}`;
  }
  return d;
}
function tickText(x, y, label, anchor, axis) {
  const t = svgNode("text", { x, y, "text-anchor": anchor, "font-size": 10, "data-tick": axis });
  t.style.fill = "var(--c-secondary, gray)";
  t.textContent = label;
  return t;
}
function drawChart(el) {
  const node = nodeOf(el);
  if (!el.isConnected) return;
  const p = node.p || {};
  const marks = (node.children || []).filter((c) => nodeOf(c).kind === "ChartMark");
  const w = Math.max(120, el.clientWidth || 300), h = Number(p.height) || 180;
  let svg = node.svg;
  if (!svg) {
    svg = node.svg = svgNode("svg", { class: "chart-svg" });
    el.prepend(svg);
    // Drawn again whenever the chart's width changes.
    if (typeof ResizeObserver !== "undefined") {
      let lastWidth = el.clientWidth;
      new ResizeObserver(() => { if (el.clientWidth !== lastWidth) { lastWidth = el.clientWidth; queueChart(el); } }).observe(el);
    }
  }
  svg.setAttribute("width", w);
  svg.setAttribute("height", h);
  svg.setAttribute("viewBox", `0 0 ${w} ${h}`);
  svg.replaceChildren();
  const defs = svgNode("defs");
  svg.append(defs);
  const grid = (x1, y1, x2, y2) => {
    const l = svgNode("line", { x1, y1, x2, y2, "stroke-width": 0.5, "data-grid": "" });
    l.style.stroke = "var(--c-secondary, gray)";
    l.style.strokeOpacity = 0.3;
    svg.append(l);
  };
  const xTicks = (p.xTicks || []).map((v, i) => [v, (p.xTickLabels || [])[i] || ""]);
  const yTicks = (p.yTicks || []).map((v, i) => [v, (p.yTickLabels || [])[i] || ""]);
  for (const m of marks) m.style.display = "none";
  const sectors = marks.filter((m) => nodeOf(m).p.mark === "sector");
  const bars = marks.filter((m) => nodeOf(m).p.mark === "bar");
  if (sectors.length) {
    const total = sectors.reduce((a, m) => a + Math.max(0, Number(nodeOf(m).p.angle) || 0), 0) || 1;
    const cx = w / 2, cy = h / 2, r = Math.min(w, h) / 2 - 2;
    let a = -Math.PI / 2;
    for (const m of sectors) {
      const q = nodeOf(m).p;
      const span = (Math.max(0, Number(q.angle) || 0) / total) * 2 * Math.PI;
      const inner = r * (q.innerRadiusRatio ?? 0.5);
      const inset = sectors.length > 1 ? (q.angularInset || 0) / r : 0;
      const a0 = a + inset / 2, a1 = a + span - inset / 2;
      a += span;
      if (a1 <= a0) continue;
      const pt = (rad, ang) => `${cx + rad * Math.cos(ang)},${cy + rad * Math.sin(ang)}`;
      const large = a1 - a0 > Math.PI ? 1 : 0;
      const full = a1 - a0 >= 2 * Math.PI - 1e-6;
      const d = full
        ? `M${pt(r, a0)} A${r},${r} 0 1 1 ${pt(r, a0 + Math.PI)} A${r},${r} 0 1 1 ${pt(r, a0)} M${pt(inner, a0)} A${inner},${inner} 0 1 0 ${pt(inner, a0 + Math.PI)} A${inner},${inner} 0 1 0 ${pt(inner, a0)} Z`
        : `M${pt(r, a0)} A${r},${r} 0 ${large} 1 ${pt(r, a1)} L${pt(inner, a1)} A${inner},${inner} 0 ${large} 0 ${pt(inner, a0)} Z`;
      const path = svgNode("path", { d, "data-mark": "sector", "fill-rule": "evenodd", "stroke-linejoin": "round" });
      path.setAttribute("fill", chartPaint(defs, q.fill));
      svg.append(path);
    }
    return;
  }
  if (bars.length) {
    const rowH = h / bars.length, labelW = Math.min(120, w * 0.32);
    // The annotations' column is wide enough for the longest of them (a large history's count
    // and word count pass 90 px), so the longest bar's note ends inside the chart, not past the
    // card's edge. Judged from the text: the notes sit in overlays, whose boxes are not their
    // text's, and the caption's digits are of one width.
    const longest = Math.max(0, ...bars.map((m) => m.textContent.length));
    const noteW = Math.min(Math.max(90, longest * 7 + 16), Math.max(90, w - labelW - 40));
    const maxV = Math.max(1e-9, ...bars.map((m) => Number(nodeOf(m).p.xValue) || 0), ...xTicks.map((t) => t[0]));
    const plotW = Math.max(10, w - labelW - noteW);
    const xOf = (v) => labelW + (v / maxV) * plotW;
    for (const [v, label] of xTicks) {
      grid(xOf(v), 0, xOf(v), h);
      svg.append(tickText(xOf(v), h + 12, label, "middle", "x"));
    }
    bars.forEach((m, i) => {
      const q = nodeOf(m).p;
      const y = i * rowH + rowH * 0.18, bh = rowH * 0.64;
      const bw = Math.max(1, xOf(Number(q.xValue) || 0) - labelW);
      const rect = svgNode("rect", { x: labelW, y, width: bw, height: bh, rx: Math.min(q.cornerRadius || 0, bh / 2), "data-mark": "bar" });
      rect.setAttribute("fill", chartPaint(defs, q.fill));
      svg.append(rect);
      const label = tickText(labelW - 6, i * rowH + rowH / 2 + 4, q.y || "", "end", "y");
      label.setAttribute("font-size", 11);
      svg.append(label);
      // The annotation (the mark's own child) sits after the bar's end.
      m.style.display = "flex";
      m.style.position = "absolute";
      m.style.left = `${labelW + bw}px`;
      m.style.top = `${i * rowH}px`;
      m.style.height = `${rowH}px`;
      m.style.width = `${noteW}px`;
      m.style.alignItems = "center";
      m.style.justifyContent = "flex-start";
      m.style.background = "none";  // the fill is the bar's, not the annotation's
    });
    return;
  }
  // Marks over dates: an area to the baseline, a line and a point per value.
  const points = marks.filter((m) => nodeOf(m).p.mark === "point");
  const left = 40, bottom = 18, top = 6, right = 8;
  const xs = points.map((m) => Number(nodeOf(m).p.xValue) || 0);
  const minX = Math.min(...xs, ...xTicks.map((t) => t[0])), maxX = Math.max(...xs, ...xTicks.map((t) => t[0]));
  const maxY = Math.max(1e-9, ...points.map((m) => Number(nodeOf(m).p.y) || 0), ...yTicks.map((t) => t[0]));
  const xOf = (v) => (maxX > minX ? left + ((v - minX) / (maxX - minX)) * (w - left - right) : (left + w - right) / 2);
  const yOf = (v) => top + (1 - v / maxY) * (h - top - bottom);
  for (const [v, label] of yTicks) {
    grid(left, yOf(v), w - right, yOf(v));
    svg.append(tickText(left - 4, yOf(v) + 3, label, "end", "y"));
  }
  for (const [v, label] of xTicks) {
    grid(xOf(v), top, xOf(v), h - bottom);
    svg.append(tickText(xOf(v), h - 4, label, "middle", "x"));
  }
  if (!points.length) return;
  const pts = points.map((m) => [xOf(Number(nodeOf(m).p.xValue) || 0), yOf(Number(nodeOf(m).p.y) || 0)]);
  const curve = catmullRom(pts);
  const area = marks.find((m) => nodeOf(m).p.mark === "area"), line = marks.find((m) => nodeOf(m).p.mark === "line");
  if (area) {
    const d = `${curve} L${pts[pts.length - 1][0]},${yOf(0)} L${pts[0][0]},${yOf(0)} Z`;
    const path = svgNode("path", { d, "data-mark": "area" });
    path.setAttribute("fill", chartPaint(defs, nodeOf(area).p.fill));
    svg.append(path);
  }
  if (line) {
    const path = svgNode("path", { d: curve, fill: "none", "stroke-width": nodeOf(line).p.strokeWidth || 2, "data-mark": "line" });
    path.style.stroke = nodeOf(line).p.stroke ? css(nodeOf(line).p.stroke.color || nodeOf(line).p.stroke) : "currentColor";
    svg.append(path);
  }
  points.forEach((m, i) => {
    const radius = Math.sqrt((nodeOf(m).p.symbolSize || 30) / Math.PI);
    const c = svgNode("circle", { cx: pts[i][0], cy: pts[i][1], r: radius, "data-mark": "point" });
    c.setAttribute("fill", chartPaint(defs, nodeOf(m).p.fill));
    svg.append(c);
  });
}
