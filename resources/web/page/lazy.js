// Lazy lists: the app builds a window of a long list's rows around the ones in view; the page
// stands a spacer in for the rows before the window and one for the rows after it, each as high
// as those rows would be, and tells the app which rows are in view whenever it scrolls, resizes
// or changes.

import { nodeOf } from "./node.js";
import { send } from "./socket.js";

export const lazyLists = new Set();

// A row's box (its top and bottom); a row that draws no box of its own spans what it holds.
function boxOf(row) {
  const r = row.getBoundingClientRect();
  if (r.height > 0 || !row.classList.contains("contents")) return { top: r.top, bottom: r.bottom };
  let top = Infinity, bottom = -Infinity;
  for (const c of row.children) {
    const b = boxOf(c);
    if (b.bottom > b.top) { top = Math.min(top, b.top); bottom = Math.max(bottom, b.bottom); }
  }
  return bottom > top ? { top, bottom } : { top: r.top, bottom: r.top };
}
const heightOf = (row) => { const b = boxOf(row); return b.bottom - b.top; };

// The rows' height: as the list said (or 44 points) until the page has drawn some, then what
// the first of them measured. It stays that from then on: the spacer before a window deep in
// the list is that height times thousands of rows, and a new measure would move the rows in
// view by as much. The rows themselves keep their own heights; when a window moves, the page's
// scroll anchoring keeps the rows in view where they were.
function rowHeightOf(el) {
  const node = nodeOf(el);
  if (node.rowHeight) return node.rowHeight;
  const estimate = node.p && node.p.estimatedRowHeight;
  return typeof estimate === "number" && estimate >= 1 ? estimate : 44;
}
// The height the spacers give a row: the rows' height, unless the list is so long that its
// spacers would pass what the browser can lay out (a box is at most some 33 million pixels
// high): then less, the same for every row, so that a million rows still end within reach.
const kLongestSpacers = 16_000_000;
function spacerRowHeight(el, count) {
  const h = rowHeightOf(el);
  return count * h > kLongestSpacers ? kLongestSpacers / count : h;
}
function measure(el) {
  const node = nodeOf(el);
  if (node.rowHeight || !node.children.length) return;
  const heights = node.children.slice(0, 20).map(heightOf).filter((h) => h > 0);
  if (!heights.length) return;
  node.rowHeight = heights.reduce((a, b) => a + b, 0) / heights.length;
  sizeFiller(el);
}
// A spacer for no rows is not drawn: it would add its stack's spacing.
const setHeight = (spacer, px) => {
  const height = px > 0 ? `${px}px` : "0";
  if (spacer.style.height !== height) spacer.style.height = height;
  spacer.hidden = !(px > 0);
};
// Where a spacer is; one not drawn is where the rows beside it meet it.
function edgesOf(spacer, row, atTop) {
  if (!spacer.hidden) return spacer.getBoundingClientRect();
  const b = row ? boxOf(row) : { top: 0, bottom: 0 };
  const y = atTop ? b.top : b.bottom;
  return { top: y, bottom: y };
}
// The rows of the list in the app's tree: how many, the first built and how many are built.
function rowsOf(el) {
  const p = nodeOf(el).p || {};
  const count = Math.max(0, p.count || 0);
  const first = Math.min(Math.max(0, p.first || 0), count);
  return { count, first, built: Math.min(Math.max(0, p.built || 0), count - first) };
}
// The spacers: each row they stand for at the spacers' row height. A window that reaches an end
// of the list leaves the list as tall as all its rows at that height, whatever the height of the
// rows built (once measured): the spacer on the other side takes the difference. So a jump to
// the end, which lands at the foot of the list, stays there when the last rows are built, and a
// jump back to the top finds the first rows at the top.
export function sizeFiller(el) {
  const node = nodeOf(el);
  const { count, first, built } = rowsOf(el);
  const h = spacerRowHeight(el, count);
  const key = `${count}/${first}/${built}`;
  const builtHeight = node.measuredWindow === key ? node.builtHeight : built * h;
  let head = first * h, tail = (count - first - built) * h;
  if (first > 0 && tail === 0) head = Math.max(0, count * h - builtHeight);
  else if (first === 0 && tail > 0) tail = Math.max(0, count * h - builtHeight);
  node.headRowHeight = first ? head / first : h;
  node.tailRowHeight = count - first - built ? tail / (count - first - built) : h;
  setHeight(node.head, head);
  setHeight(node.filler, tail);
}

// The rows in view of each list: where the visible part of its scroll container (or the window)
// meets the list, in rows: through the spacers by the height they give a row, through the built
// rows by their own.
function reportVisible() {
  for (const el of lazyLists) {
    const node = nodeOf(el);
    if (!el.isConnected || !node.p) continue;
    const { count, first, built } = rowsOf(el);
    if (first === 0 && built >= count) continue;  // every row is built
    // A list the page does not draw (a hidden tab, a covered page) shows none of its rows: its
    // spacers have no box, whose zero rectangle would read as rows in view.
    if (!(node.head.hidden ? node.filler : node.head).getClientRects().length) continue;
    measure(el);
    let top = 0, bottom = window.innerHeight;
    for (let a = el.parentElement; a; a = a.parentElement) {
      const o = getComputedStyle(a).overflowY;
      if (o === "auto" || o === "scroll") {
        const r = a.getBoundingClientRect();
        top = Math.max(top, r.top);
        bottom = Math.min(bottom, r.bottom);
        break;
      }
    }
    const rows = node.children;
    let head = edgesOf(node.head, rows[0], true), tail = edgesOf(node.filler, rows[rows.length - 1], false);
    const builtHeight = tail.top - head.bottom;
    const key = `${count}/${first}/${built}`;
    if (built && (node.measuredWindow !== key || Math.abs(node.builtHeight - builtHeight) > 1)) {
      // The window's rows as drawn: the spacer across from an end of the list follows them.
      node.measuredWindow = key;
      node.builtHeight = builtHeight;
      sizeFiller(el);
      head = edgesOf(node.head, rows[0], true);
      tail = edgesOf(node.filler, rows[rows.length - 1], false);
    }
    const from = Math.max(top, head.top), to = Math.min(bottom, tail.bottom);
    if (to <= from) continue;  // the list is not in view
    const rowAt = (y) => {
      if (y < head.bottom || !built) return Math.floor((y - head.top) / node.headRowHeight);
      if (y >= tail.top) return first + built + Math.floor((y - tail.top) / node.tailRowHeight);
      return first + Math.floor(((y - head.bottom) / builtHeight) * built);
    };
    // How many rows a stretch of spacer in view stands for: the rows' own height, which the
    // spacers' may be well under in a long list, so a jump into a spacer asks for the rows a
    // window of that height shows, not for all the places it spans.
    const rowsIn = (px) => Math.ceil(px / rowHeightOf(el));
    // A view at the foot of the list (a jump to the end) shows its last rows.
    const clamp = (i) => Math.max(0, Math.min(count, i));
    let shownFirst = clamp(rowAt(from)), shownEnd;
    if (built && from >= tail.top && to >= tail.bottom - 1) {
      shownEnd = count;
      shownFirst = Math.max(first + built, count - rowsIn(to - from));
    } else if (!built || to <= head.bottom) shownEnd = shownFirst + rowsIn(to - from);
    else if (to > tail.top) shownEnd = (from >= tail.top ? shownFirst : first + built) + rowsIn(to - Math.max(from, tail.top));
    else shownEnd = rowAt(to - 0.5) + 1;
    shownEnd = Math.max(shownFirst, clamp(shownEnd));
    if (shownFirst === node.reportedFirst && shownEnd === node.reportedEnd) continue;
    node.reportedFirst = shownFirst;
    node.reportedEnd = shownEnd;
    send(node.id, "visible", { value: shownEnd, first: shownFirst });
  }
}
let visibleQueued = false;
export function queueVisible() {
  if (visibleQueued) return;
  visibleQueued = true;
  requestAnimationFrame(() => { visibleQueued = false; reportVisible(); });
}
document.addEventListener("scroll", queueVisible, { capture: true, passive: true });
window.addEventListener("resize", queueVisible, { passive: true });
