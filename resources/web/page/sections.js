// Sections: their rows (through the views that draw no box of their own, such as the rows
// of a ForEach) are drawn as one group: a card per row, separators between them, the group's
// corners rounded. A list's rows outside any section are one group too. And swipe
// actions: a row's buttons for one edge, shown once the row is swiped from that edge.

import { make, nodeOf } from "./node.js";
import { send } from "./socket.js";

export const sectionsDirty = new Set();
export const CONTENTS_KINDS = new Set(["ForEach", "Group", "Empty", "View", "Timeline"]);
const GROUP_KINDS = new Set(["Section", "List", "Form"]);
const drawsNoBox = (el) => CONTENTS_KINDS.has(nodeOf(el).kind) && el.classList.contains("contents");
// The section (or list) whose rows `el` is, holds or is one of.
function groupOf(el) {
  if (GROUP_KINDS.has(nodeOf(el).kind)) return el;
  for (let a = nodeOf(el).up; a; a = nodeOf(a).up) {
    if (GROUP_KINDS.has(nodeOf(a).kind)) return a;
    if (!drawsNoBox(a)) return null;
  }
  return null;
}
export function markSectionOf(el) {
  const group = groupOf(el);
  if (group) sectionsDirty.add(group);
}
function rowsOf(el) {
  const rows = [];
  for (const c of nodeOf(el).children) {
    if (nodeOf(c).slot !== "content" || nodeOf(c).kind === "Section") continue;
    if (drawsNoBox(c)) rows.push(...rowsOf(c));
    else rows.push(c);
  }
  return rows;
}
// After a message: the rows of the sections that changed decorated again.
export function settleSections() { if (sectionsDirty.size) decorateSections(); }
function decorateSections() {
  for (const group of sectionsDirty) {
    if (!group.isConnected) continue;
    const rows = rowsOf(group);
    rows.forEach((row, i) => {
      row.classList.add("row");
      row.classList.toggle("row-first", i === 0);
      row.classList.toggle("row-last", i === rows.length - 1);
      row.classList.toggle("has-row-background", nodeOf(row).children.some((c) => nodeOf(c).slot === "rowBackground"));
    });
  }
  sectionsDirty.clear();
}

// ---- swipe actions: a row's buttons for one edge show once the row is swiped from that edge
// (its content slides aside, so that they sit beside it, not over it); a full swipe runs the
// edge's first button where the row allows it. A click elsewhere, Escape or one of the buttons
// closes them. Without a pointer: the row's Delete key runs its destructive action, and its menu
// (the menu key, a right-click: layers.js) offers all of them. ----
export let swiped = null;  // { row, actions, offset }
function swipeActionsOf(row, edge) {
  return nodeOf(row).children.find((c) => nodeOf(c).kind === "SwipeActions" && (nodeOf(c).p.edge || "trailing") === edge);
}
export function showSwipe() {
  const { row, actions, offset } = swiped;
  row.classList.add("swiped");
  row.style.setProperty("--swipe-offset", `${offset}px`);
  actions.classList.add("swipe-shown");
  actions.style.left = offset > 0 ? "0" : "auto";
  actions.style.right = offset > 0 ? "auto" : "0";
}
// A new tree: no swipe or row of the old one is waited on.
export function reset() {
  closeSwipe();
  sectionsDirty.clear();
}

export function closeSwipe() {
  if (!swiped) return;
  const { row, actions } = swiped;
  swiped = null;
  row.classList.remove("swiped");
  row.style.removeProperty("--swipe-offset");
  actions.classList.remove("swipe-shown");
}
export function attachSwipe(row) {
  if (nodeOf(row).swipe) return;
  nodeOf(row).swipe = true;
  let start = null, moved = false;
  row.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || (swiped && swiped.row === row && swiped.actions.contains(e.target))) return;
    start = { x: e.clientX, y: e.clientY, id: e.pointerId };
    moved = false;
  });
  const move = (e) => {
    if (!start || start.id !== e.pointerId) return;
    const dx = e.clientX - start.x, dy = e.clientY - start.y;
    if (!moved && (Math.abs(dx) < 12 || Math.abs(dx) < 2 * Math.abs(dy))) return;
    const actions = swipeActionsOf(row, dx < 0 ? "trailing" : "leading");
    if (!actions) return;
    if (swiped && swiped.row !== row) closeSwipe();
    moved = true;
    swiped = { row, actions, offset: dx };
    showSwipe();
  };
  const end = (e) => {
    if (!start || start.id !== e.pointerId) return;
    start = null;
    if (!moved || !swiped || swiped.row !== row) return;
    const { actions, offset } = swiped;
    const width = actions.offsetWidth, full = Math.abs(offset) >= row.offsetWidth * 0.6;
    const first = nodeOf(actions).children.find((c) => nodeOf(c).kind === "Button");
    if (full && nodeOf(actions).p.allowsFullSwipe !== false && first) {
      closeSwipe();
      send(nodeOf(first).id, "tap");
    } else if (Math.abs(offset) >= Math.min(40, width / 2)) {
      swiped.offset = offset < 0 ? -width : width;
      showSwipe();
    } else {
      closeSwipe();
    }
    // The release that ends the swipe taps nothing under it.
    const swallow = (c) => { c.stopPropagation(); c.preventDefault(); };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, true), 0);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
  const previous = nodeOf(row).cleanup;
  nodeOf(row).cleanup = () => {
    if (previous) previous();
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
  };
}
document.addEventListener("click", (e) => {
  if (!swiped || swiped.actions.contains(e.target)) { if (swiped) setTimeout(closeSwipe, 0); return; }
  // A tap on the swiped row closes its buttons and does nothing else.
  if (swiped.row.contains(e.target)) { e.stopPropagation(); e.preventDefault(); }
  closeSwipe();
}, true);
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || !swiped) return;
  e.preventDefault();
  e.stopPropagation();
  closeSwipe();
}, true);

// The row with swipe actions that `el` is or is inside.
function swipeRowOf(el) {
  for (let a = el; a && a !== document.body; a = a.parentElement) if (nodeOf(a).swipe) return a;
  return null;
}
const swipeButtons = (row) => nodeOf(row).children.filter((c) => nodeOf(c).kind === "SwipeActions")
  .sort((a, b) => ((nodeOf(a).p.edge || "trailing") === "leading") - ((nodeOf(b).p.edge || "trailing") === "leading"))
  .flatMap((actions) => nodeOf(actions).children.filter((c) => nodeOf(c).kind === "Button" && !c.disabled));
// The swipe actions of the row `el` is in as a menu: a copy of each button (the leading edge's
// after the trailing's) that taps the row's own. Null for a row without them.
export function swipeMenu(el) {
  const row = swipeRowOf(el);
  const buttons = row ? swipeButtons(row) : [];
  if (!buttons.length) return null;
  const box = make("div", "swipe-menu");
  for (const b of buttons) {
    const item = b.cloneNode(true);
    item.classList.remove("n");
    item.removeAttribute("data-kind");
    item.removeAttribute("data-testid");
    item.addEventListener("click", (e) => { e.stopPropagation(); send(nodeOf(b).id, "tap"); });
    box.append(item);
  }
  return { row, box };
}
const editable = (el) => el instanceof Element && !!el.closest("input, textarea, select, [contenteditable]");
document.addEventListener("keydown", (e) => {
  if ((e.key !== "Delete" && e.key !== "Backspace") || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || editable(e.target)) return;
  const row = swipeRowOf(e.target);
  const remove = row && swipeButtons(row).find((b) => nodeOf(b).p.role === "destructive");
  if (!remove) return;
  e.preventDefault();
  closeSwipe();
  send(nodeOf(remove).id, "tap");
});
