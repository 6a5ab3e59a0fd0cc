// The page's pure helpers (colours, lengths, sizes, text offsets, animations, symbol names, style
// names, chart curves), run in node; and the import map that lets every module through the
// server's token check.
// usage: node --test tests/page/helpers.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { byteText, charCount, css, paint, px, springCurve, transitionFor, utf16Offset } from "../../resources/web/page/format.js";
import { glyphOf, symbolName } from "../../resources/web/page/symbols.js";
import { cssName } from "../../resources/web/page/styles.js";
import { catmullRom } from "../../resources/web/page/charts.js";

const web = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../resources/web");

test("colours and paints as CSS", () => {
  const cases = [
    [css({ name: "red" }), "var(--c-red, red)"],
    [css({ name: "accentColor", a: 0.25 }), "color-mix(in srgb, var(--c-accentColor, accentColor) 25%, transparent)"],
    // channels outside 0...1 are clamped; no alpha is opaque
    [css({ rgb: [1.2, -0.1, 0.5] }), "rgba(255, 0, 128, 1)"],
    [css({ rgb: [0, 0, 0], a: 0 }), "rgba(0, 0, 0, 0)"],
    [css(undefined), ""],
    [paint({ color: { name: "blue" } }), "var(--c-blue, blue)"],
    [paint({ gradient: { start: "leading", colors: [{ name: "red" }, { name: "blue" }] } }),
      "linear-gradient(to right, var(--c-red, red), var(--c-blue, blue))"],
    // stops at points from the start, or back from the end
    [paint({ gradient: { start: "top", colors: [{ name: "red" }, { name: "blue" }], stops: [{ points: 0 }, { points: 12, fromEnd: true }] } }),
      "linear-gradient(to bottom, var(--c-red, red) 0px, var(--c-blue, blue) calc(100% - 12px))"],
    // a start the page has no direction for runs from the top
    [paint({ gradient: { start: "somewhere", colors: [{ name: "red" }, { name: "blue" }] } }), "linear-gradient(to bottom, var(--c-red, red), var(--c-blue, blue))"],
    [paint({}), ""],
    [px("inf"), "100%"],
    [px(12.5), "12.5px"],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test("sizes read as the app writes them", () => {
  const cases = [[0, "0 bytes"], [999, "999 bytes"], [1000, "1 KB"], [1500, "1.5 KB"], [99_949, "99.9 KB"],
    [150_000, "150 KB"], [893_000, "893 KB"], [4_300_000_000, "4.3 GB"], [2e15, "2000 TB"]];
  for (const [n, want] of cases) assert.equal(byteText(n), want, `${n}`);
  // a limit counted in units of 1024 reads as it was set
  const binary = [[10 * 1024 * 1024, "10 MiB"], [1536, "1.5 KiB"], [1000, "1000 bytes"], [11_010_048, "10.5 MiB"]];
  for (const [n, want] of binary) assert.equal(byteText(n, true), want, `${n}`);
});

test("characters and UTF-16 offsets agree on grapheme clusters", () => {
  // a thumb with a skin tone is one character of four code units; a family joined by ZWJ is one
  const text = "a\u{1F44D}\u{1F3FD}b\u{1F468}\u200D\u{1F469}\u200D\u{1F467}c e\u0301";
  assert.equal(charCount(text), 7);
  const cases = [[0, 0], [1, 1], [2, 5], [3, 6], [4, 14], [5, 15], [6, 16], [7, text.length], [99, text.length]];
  for (const [chars, units] of cases) assert.equal(utf16Offset(text, chars), units, `${chars} characters`);
  // round trip: the characters before each offset count back to it
  for (let chars = 0; chars <= 7; chars++) assert.equal(charCount(text.slice(0, utf16Offset(text, chars))), chars);
  assert.equal(charCount(""), 0);
});

test("named animations as CSS transitions", () => {
  const cases = [
    ["easeInOut(duration: 0.2)", "all 0.2s ease-in-out"],
    ["easeOut(0.5)", "all 0.5s ease-out"],
    ["linear", "all 0.35s linear"],
    ["easeIn", "all 0.35s ease-in"],
    ["bouncy", "all .25s ease"],
    ["", "all .25s ease"],
  ];
  for (const [name, want] of cases) assert.equal(transitionFor(name), want, name);
  // a spring is its curve sampled into linear(), labelled or plain arguments alike
  assert.equal(transitionFor("spring(response: 0.4, dampingFraction: 0.7)"), `all ${springCurve(0.4, 0.7)}`);
  assert.equal(transitionFor("spring(0.4, 0.7)"), `all ${springCurve(0.4, 0.7)}`);
  assert.equal(transitionFor("interactiveSpring(response: 0.3, damping: 1)"), `all ${springCurve(0.3, 1)}`);
  assert.equal(transitionFor("spring"), `all ${springCurve(0.5, 0.825)}`);
});

test("a spring's curve settles at its end, overshooting only when underdamped", () => {
  const parse = (curve) => {
    const m = curve.match(/^([\d.]+)s linear\((.*)\)$/);
    assert.ok(m, curve);
    return { seconds: Number(m[1]), points: m[2].split(", ").map(Number) };
  };
  for (const [response, damping, overshoots] of [[0.5, 1, false], [0.3, 2, false], [0.5, 0.3, true], [0.55, 0.825, true], [5, 0.5, true]]) {
    const { seconds, points } = parse(springCurve(response, damping));
    const label = `response ${response}, damping ${damping}`;
    assert.equal(points.length, 41, label);
    assert.equal(points[0], 0, label);
    assert.equal(points[40], 1, label);
    assert.ok(seconds > 0 && seconds <= 2, `${label}: ${seconds}s`);
    assert.equal(points.some((v) => v > 1.0001), overshoots, label);
    if (!overshoots) for (let i = 1; i < points.length; i++) assert.ok(points[i] >= points[i - 1], `${label}: falls back at ${i}`);
  }
  // a stiffer spring settles sooner
  assert.ok(parse(springCurve(0.2, 1)).seconds < parse(springCurve(0.8, 1)).seconds);
});

test("symbol names: the icon and the words a screen reader says", () => {
  const words = [["xmark", "Close"], ["plus.circle.fill", "Add"], ["person.2.fill", "People"],
    // a name not in the table is its own words, without its last .fill, .circle or .square
    ["paintbrush.fill", "Paintbrush"], ["trash.circle.fill", "Trash"], ["text.word.spacing", "Text word spacing"], ["", ""], [undefined, ""]];
  for (const [name, want] of words) assert.equal(symbolName(name), want, String(name));
  assert.ok(glyphOf("mic"));
  // the icon of a name with a last .fill, .circle or .square the table lacks is that of the name without it
  assert.equal(glyphOf("pencil.circle"), glyphOf("pencil"));
  assert.equal(glyphOf("no.such.symbol"), undefined);
});

test("style property names as CSS names", () => {
  const cases = [["backgroundColor", "background-color"], ["gap", "gap"], ["--pulse-from", "--pulse-from"],
    ["webkitLineClamp", "-webkit-line-clamp"], ["webkitBackgroundClip", "-webkit-background-clip"], ["maskImage", "mask-image"]];
  for (const [key, want] of cases) assert.equal(cssName(key), want, key);
});

test("a chart's curve passes through every point", () => {
  assert.equal(catmullRom([]), "");
  assert.equal(catmullRom([[1, 2]]), "M1,2");
  const pts = [[0, 10], [10, 0], [20, 8], [30, 8], [40, 2]];
  const d = catmullRom(pts);
  const segments = d.split(" C").slice(1);
  assert.equal(segments.length, pts.length - 1);
  segments.forEach((s, i) => assert.equal(s.split(" ")[2], `${pts[i + 1][0]},${pts[i + 1][1]}`));
  // points on a line give control points on it
  const line = catmullRom([[0, 0], [1, 1], [2, 2], [3, 3]]);
  for (const pair of line.replace(/[MC]/g, "").trim().split(/\s+/)) {
    const [x, y] = pair.split(",").map(Number);
    assert.ok(Math.abs(x - y) < 1e-9, pair);
  }
  // repeated points draw no NaN
  assert.ok(!catmullRom([[0, 0], [0, 0], [5, 5], [5, 5]]).includes("NaN"));
});

test("the page's import map lets every module through the token check", () => {
  const html = fs.readFileSync(path.join(web, "index.html"), "utf8");
  const map = JSON.parse(html.match(/<script type="importmap"[^>]*>([\s\S]*?)<\/script>/)[1]).imports;
  const modules = fs.readdirSync(path.join(web, "page")).filter((f) => f.endsWith(".js")).sort();
  assert.deepEqual(Object.keys(map).sort(), modules.map((m) => `/page/${m}`));
  for (const [from, to] of Object.entries(map)) assert.equal(to, `${from}?token={{TOKEN}}`);
  // every import names a module of page/ by a path the map has
  for (const file of ["app.js", ...modules.map((m) => `page/${m}`)]) {
    const source = fs.readFileSync(path.join(web, file), "utf8");
    for (const [, spec] of source.matchAll(/^import [^;]* from "([^"]+)";$/gm)) {
      const target = new URL(spec, `http://page/${file}`).pathname;
      assert.ok(target in map, `${file} imports ${spec}, which the import map does not let through`);
    }
  }
  // the entry module comes after the map
  assert.ok(html.indexOf('type="importmap"') < html.indexOf('<script type="module" src="/app.js?token={{TOKEN}}">'));
});
