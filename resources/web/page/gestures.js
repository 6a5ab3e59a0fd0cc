// The page's gestures: taps of views that are no button of their own, drags with a minimum
// distance, long presses (a key held too), pull to refresh (and its Refresh button), the touches
// of a node that tracks them, and the frames and widths the app asks to be told.

import { announce } from "./naming.js";
import { make, nodeOf } from "./node.js";
import { send } from "./socket.js";

// The pointer presses a node that tracks touches shares with a drag around it (sharesTouches):
// no other node takes them as its touch, long press or pull.
const sharedTouches = new WeakSet();

// A view that takes taps (a card, a row, a chip) or long presses is a button for the keyboard and
// a screen reader too: focusable, with the button's role, tapped by Enter and Space. Unless it is
// a backdrop: one that holds controls of its own (a screen's background, a card around its
// buttons) or draws no word or picture (a dimming colour); a tap there is a click beside what is
// in front, and its controls (or Escape) are the keyboard's way. Decided after each message, as
// its content may change without its properties.
const tappables = new Set();
export function markTappable(el) { tappables.add(el); }
const CONTROL = "button, [href], input, select, textarea, summary, [tabindex]:not([tabindex='-1']), label.toggle";
export function settleTaps() {
  if (!tappables.size) return;
  // A view that takes taps around another one is that one's backdrop, whichever is drawn first.
  const around = new Set();
  for (const el of tappables) {
    if (!el.isConnected) { tappables.delete(el); continue; }
    for (let a = el.parentElement; a; a = a.parentElement) if (tappables.has(a)) around.add(a);
  }
  for (const el of tappables) {
    const node = nodeOf(el);
    const taps = (node.h.includes("tap") || node.h.includes("longPress")) && !node.p.disabled;
    const button = taps && !around.has(el) && !el.querySelector(CONTROL) && (!!el.textContent.trim() || !!el.querySelector(".icon, .image, svg"));
    if (el.hasAttribute("data-taps") !== taps) el.toggleAttribute("data-taps", taps);  // marked for the tests' checks
    if (button === !!node.tapButton) continue;
    node.tapButton = button;
    if (button) {
      if (!el.hasAttribute("role")) { el.setAttribute("role", "button"); node.tapRole = true; }
      el.tabIndex = 0;
    } else {
      if (node.tapRole) { el.removeAttribute("role"); node.tapRole = false; }
      el.removeAttribute("tabindex");
    }
  }
}
// A long press with the keyboard: Enter or Space held on a control that takes long presses for as
// long as its long press lasts is that long press (the control's hint tells a screen reader what
// it does); let go sooner, it is the control's click, as a shorter press of the pointer is. A node
// that tracks touches times its presses itself: its touch lasts while the key is held.
const LONG_PRESS = 0.5;  // seconds, where the view set no minimum of its own
let keyPress = null;  // { el, key, long, timer } while a key is held on such a control
function endKeyPress() {
  const press = keyPress;
  keyPress = null;
  if (press.timer) clearTimeout(press.timer);
  if (nodeOf(press.el).h.includes("pressUp")) send(nodeOf(press.el).id, "pressUp");
  return press;
}
document.addEventListener("keydown", (e) => {
  if ((e.key !== "Enter" && e.key !== " ") || e.defaultPrevented || !(e.target instanceof Element)) return;
  const el = e.target, node = nodeOf(el);
  if (!node.h || !node.h.includes("longPress") || node.touches || node.p.disabled) return;
  // Neither a button's own click (Enter's comes at once, Space's at its release) nor a tap yet.
  e.preventDefault();
  e.stopPropagation();
  if (e.repeat || keyPress) return;  // the press is timed from the key's first going down
  const start = performance.now();
  const press = { el, key: e.key, long: false, timer: null };
  press.timer = setTimeout(() => {
    press.timer = null;
    press.long = true;
    send(node.id, "longPress", { value: (performance.now() - start) / 1000, dx: 0, dy: 0 });
  }, (node.p.longPressMinimumDuration ?? LONG_PRESS) * 1000);
  keyPress = press;
  if (node.h.includes("pressDown")) send(node.id, "pressDown");
  // The focus going elsewhere ends the press as a pointer's leaving does: no tap.
  el.addEventListener("blur", () => { if (keyPress === press) endKeyPress(); }, { once: true });
});
document.addEventListener("keyup", (e) => {
  if (!keyPress || e.key !== keyPress.key) return;
  e.preventDefault();
  const { el, long } = endKeyPress();
  if (!long && el.isConnected) el.click();
});
document.addEventListener("keydown", (e) => {
  if ((e.key !== "Enter" && e.key !== " ") || e.defaultPrevented || e.repeat || !(e.target instanceof Element)) return;
  const node = nodeOf(e.target);
  if (!node.tapButton || !node.h.includes("tap")) return;
  e.preventDefault();
  e.stopPropagation();
  send(node.id, "tap");
});

// A pointer held on an element that takes drags or long presses; one at a time per element.
export function attachGestures(el) {
  const node = nodeOf(el);
  if (node.gestures) return;
  node.gestures = true;
  let start = null, samples = [], dragging = false, pressTimer = null, moved = 0, suppressClick = false;
  el.addEventListener("pointerdown", (e) => {
    const longPress = node.h.includes("longPress");
    if (!node.p.dragMinimumDistance && !longPress) return;
    if (sharedTouches.has(e) && !node.p.dragMinimumDistance) return;  // a shared touch: only a drag sees it
    start = { x: e.clientX, y: e.clientY, t: performance.now() };
    samples = [{ x: 0, y: 0, t: start.t }];
    dragging = false; moved = 0;
    if (longPress && !sharedTouches.has(e)) {
      const ms = (node.p.longPressMinimumDuration ?? LONG_PRESS) * 1000;
      pressTimer = setTimeout(() => {
        pressTimer = null;
        if (!start) return;
        suppressClick = true;
        send(node.id, "longPress", { value: (performance.now() - start.t) / 1000, dx: moved, dy: 0 });
      }, ms);
    }
  });
  const move = (e) => {
    if (!start) return;
    const dx = e.clientX - start.x, dy = e.clientY - start.y;
    moved = Math.max(moved, Math.hypot(dx, dy));
    if (pressTimer && moved > (node.p.longPressMaximumDistance ?? 10)) { clearTimeout(pressTimer); pressTimer = null; }
    samples.push({ x: dx, y: dy, t: performance.now() });
    if (samples.length > 8) samples.shift();
    if (!node.p.dragMinimumDistance || !node.h.includes("drag")) return;
    if (!dragging && Math.hypot(dx, dy) >= node.p.dragMinimumDistance) dragging = true;
    if (dragging) send(node.id, "drag", { dx, dy });
  };
  const end = (e) => {
    if (!start) return;
    if (pressTimer) { clearTimeout(pressTimer); pressTimer = null; }
    if (dragging) {
      const dx = e.clientX - start.x, dy = e.clientY - start.y;
      // the release speed over the last samples carries the drag on for a quarter second
      const first = samples[0], dt = Math.max(1, performance.now() - first.t) / 1000;
      const vx = (dx - first.x) / dt, vy = (dy - first.y) / dt;
      send(node.id, "dragEnd", { dx, dy, pdx: dx + vx * 0.25, pdy: dy + vy * 0.25 });
      suppressClick = true;
    }
    start = null; dragging = false;
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
  node.cleanup = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
  };
  // A drag or a long press is not also a tap of what was under the pointer.
  el.addEventListener("click", (e) => { if (suppressClick) { suppressClick = false; e.stopImmediatePropagation(); e.preventDefault(); } }, true);
}

// Pull to refresh: a pointer pulled down over a refreshable node while what scrolls it is at its
// top shows the indicator; let go past the threshold and the node's action runs, the spinner
// turning until the app says the action ended ("refreshed"). A pull while one runs starts none.
// The keyboard's and a screen reader's way is the node's Refresh button, first inside it and out
// of sight until it has the focus (the pointer pulls instead), which starts the same refresh; a
// refresh begun either way tells a screen reader so.
const PULL_THRESHOLD = 60;
export const refreshing = new Map();  // node id -> { spinner, control }, while the app's action runs
function scrollerOf(el) {
  for (let e = el; e && e !== document.body; e = e.parentElement) {
    const o = getComputedStyle(e).overflowY;
    if ((o === "auto" || o === "scroll") && e.scrollHeight > e.clientHeight) return e;
  }
  return document.scrollingElement;
}
const refreshIndicator = () => {
  const indicator = make("div", "refresh-indicator");
  indicator.append(make("div", "refresh-spinner"));
  return indicator;
};
function beginRefresh(el, indicator) {
  const node = nodeOf(el);
  indicator.style.height = "";
  indicator.classList.add("spinning");
  if (!indicator.isConnected) el.prepend(indicator);
  const control = node.refreshControl;
  control.textContent = "Refreshing…";
  control.setAttribute("aria-disabled", "true");
  refreshing.set(node.id, { spinner: indicator, control });
  send(node.id, "refresh");
  announce("Refreshing");
}
export function attachRefresh(el) {
  const node = nodeOf(el);
  if (!node.refresh) {
    node.refresh = true;
    const control = make("button", "refresh-control");
    control.type = "button";
    control.textContent = "Refresh";
    control.addEventListener("click", (e) => {
      e.stopPropagation();
      if (node.h.includes("refresh") && !refreshing.has(node.id)) beginRefresh(el, refreshIndicator());
    });
    node.refreshControl = control;
    el.prepend(control);
    attachPull(el);
  }
  node.refreshControl.hidden = !node.h.includes("refresh");
}
function attachPull(el) {
  const node = nodeOf(el);
  let start = null, indicator = null, suppressClick = false;
  const drop = () => { if (indicator) indicator.remove(); indicator = null; start = null; };
  el.addEventListener("pointerdown", (e) => {
    if (!node.h.includes("refresh") || refreshing.has(node.id) || e.button !== 0 || sharedTouches.has(e)) return;
    if (scrollerOf(el).scrollTop > 0) return;
    start = { x: e.clientX, y: e.clientY };
  });
  const move = (e) => {
    if (!start) return;
    const dy = e.clientY - start.y;
    if (!indicator) {
      if (dy < 8 || Math.abs(e.clientX - start.x) > dy) return;
      indicator = refreshIndicator();
      el.prepend(indicator);
    }
    indicator.style.height = `${Math.max(0, Math.min(dy, PULL_THRESHOLD * 1.5)) * 0.6}px`;
    indicator.classList.toggle("armed", dy >= PULL_THRESHOLD);
  };
  const end = (e) => {
    if (!start) return;
    const dy = e.clientY - start.y;
    if (indicator) suppressClick = true;
    if (indicator && dy >= PULL_THRESHOLD && e.type === "pointerup") {
      beginRefresh(el, indicator);
      indicator = null;
      start = null;
      return;
    }
    drop();
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
  const previous = node.cleanup;
  node.cleanup = () => {
    if (previous) previous();
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
  };
  // The pull is not also a tap of what was under the pointer.
  el.addEventListener("click", (e) => { if (suppressClick) { suppressClick = false; e.stopImmediatePropagation(); e.preventDefault(); } }, true);
}
// A new page of the app: no action of the old one is waited for.
export function reset() { refreshing.clear(); }

export function refreshEnded(id) {
  const run = refreshing.get(id);
  refreshing.delete(id);
  if (!run) return;
  run.spinner.remove();
  run.control.textContent = "Refresh";
  run.control.removeAttribute("aria-disabled");
}

// A node that tracks touches: every pointer on it is one touch (several may overlap), captured
// so its moves and release come back to the node wherever the finger goes. The pointer's
// default is prevented so the host field keeps its focus and caret.
function pageFrame(el) {
  const r = el.getBoundingClientRect();
  return { fx: r.left + window.scrollX, fy: r.top + window.scrollY, fw: r.width, fh: r.height };
}
export function attachTouches(el) {
  if (nodeOf(el).touches) return;
  nodeOf(el).touches = new Map();
  el.classList.add("tracks-touches");
  const report = (e, phase) => {
    const start = nodeOf(el).touches.get(e.pointerId);
    if (!start) return;
    const f = pageFrame(el), px = e.clientX + window.scrollX, py = e.clientY + window.scrollY;
    if (phase === "ended" || phase === "cancelled") nodeOf(el).touches.delete(e.pointerId);
    send(nodeOf(el).id, "touch", { phase, pointer: e.pointerId, x: px - f.fx, y: py - f.fy, px, py, sx: start.x, sy: start.y, ...f });
  };
  el.addEventListener("pointerdown", (e) => {
    if (!nodeOf(el).p.tracksTouches || sharedTouches.has(e)) return;
    e.preventDefault();
    // A node that shares its touches ("sharesTouches") lets a drag gesture around it see them
    // too, as a drag over the whole of the keyboard does over its keys (the swipe between its
    // faces); no other node takes them as its touch, long press or pull.
    if (nodeOf(el).p.sharesTouches) sharedTouches.add(e);
    else e.stopPropagation();
    try { el.setPointerCapture(e.pointerId); } catch (_) { /* a synthetic pointer cannot be captured */ }
    const f = pageFrame(el);
    nodeOf(el).touches.set(e.pointerId, { x: e.clientX + window.scrollX - f.fx, y: e.clientY + window.scrollY - f.fy });
    report(e, "began");
  });
  el.addEventListener("pointermove", (e) => report(e, "changed"));
  el.addEventListener("pointerup", (e) => report(e, "ended"));
  el.addEventListener("pointercancel", (e) => report(e, "cancelled"));
  el.addEventListener("contextmenu", (e) => e.preventDefault());
  // The keyboard presses it too (a key of the keyboard's page, a toolbar button): focusable, a
  // button for a screen reader, and Enter or Space is a touch at its middle, down while the key
  // is held (a key held long shows its accents, as a finger held on it does).
  if (!el.hasAttribute("role")) el.setAttribute("role", "button");
  el.tabIndex = 0;
  const KEYBOARD_POINTER = -1;
  const keyTouch = (phase) => {
    const f = pageFrame(el), x = f.fw / 2, y = f.fh / 2;
    if (phase === "began") nodeOf(el).touches.set(KEYBOARD_POINTER, { x, y });
    else nodeOf(el).touches.delete(KEYBOARD_POINTER);
    send(nodeOf(el).id, "touch", { phase, pointer: KEYBOARD_POINTER, x, y, px: f.fx + x, py: f.fy + y, sx: x, sy: y, ...f });
  };
  el.addEventListener("keydown", (e) => {
    if ((e.key !== "Enter" && e.key !== " ") || e.target !== el || !nodeOf(el).p.tracksTouches) return;
    e.preventDefault();
    e.stopPropagation();
    if (!e.repeat && !nodeOf(el).touches.has(KEYBOARD_POINTER)) keyTouch("began");
  });
  el.addEventListener("keyup", (e) => {
    if ((e.key !== "Enter" && e.key !== " ") || !nodeOf(el).touches.has(KEYBOARD_POINTER)) return;
    e.preventDefault();
    keyTouch("ended");
  });
  el.addEventListener("blur", () => { if (nodeOf(el).touches.has(KEYBOARD_POINTER)) keyTouch("cancelled"); });
}

export const frameObserver = typeof ResizeObserver !== "undefined" ? new ResizeObserver((entries) => {
  for (const entry of entries) reportFrame(entry.target);
}) : null;
export function reportFrame(el) {
  const node = nodeOf(el);
  const f = pageFrame(el), key = `${f.fx},${f.fy},${f.fw},${f.fh}`;
  if (node.reportedFrame !== key) { node.reportedFrame = key; send(node.id, "frame", f); }
}

export const widthObserver = typeof ResizeObserver !== "undefined" ? new ResizeObserver((entries) => {
  for (const entry of entries) {
    const el = entry.target, w = Math.round(entry.contentRect.width);
    if (nodeOf(el).reportedWidth !== w) { nodeOf(el).reportedWidth = w; send(nodeOf(el).id, "geometry", { value: w }); }
  }
}) : null;
