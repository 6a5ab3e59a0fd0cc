// Text fields and editors: what the user types goes to the app as it is typed, the app's changes
// come back without undoing typing that is ahead of them, a secure field never gets its secret
// back, and a field over a long text follows it by small edits.

import { SECRET_MASK, charCount, utf16Offset } from "./format.js";
import { make, nodeOf } from "./node.js";
import { send } from "./socket.js";

// A field over a long text that the app changes by small edits (the keyboard's host field):
// the app sends the whole text only when it must ("value"), otherwise the edits since the last
// revision, each [revision, at, removed] with its inserted text, offsets in UTF-16 code units, and
// the cursor ("selection") in the same units, so a key costs the same however long the text.
// A page that cannot follow (it came late, or missed an edit) asks for the whole text again.
function followEdits(el, p) {
  const node = nodeOf(el);
  let textChanged = false;
  if (typeof p.value === "string") {
    // As any field: an echo of what this page typed is not applied again.
    const at = node.pending.indexOf(p.value);
    if (at >= 0) node.pending.splice(0, at + 1);
    else if (el.value !== p.value) { el.value = p.value; node.pending = []; textChanged = true; }
    node.rev = p.revision;
  } else if (node.rev !== p.revision) {
    const places = p.edits || [], inserts = p.inserts || [];
    let next = 0;
    while (next < inserts.length && places[3 * next] <= node.rev) next++;
    const follows = node.rev !== undefined && node.pending.length === 0 && next < inserts.length &&
      places[3 * next] === node.rev + 1 && places[3 * (inserts.length - 1)] === p.revision;
    if (!follows) {
      // What this page typed and the app has not answered yet is on its way: the app's answer
      // brings the whole text. Otherwise this page is behind and asks for it.
      if (node.pending.length === 0) send(node.id, "text", { flag: true });
      return;
    }
    for (let i = next; i < inserts.length; i++) el.setRangeText(inserts[i], places[3 * i + 1], places[3 * i + 1] + places[3 * i + 2], "preserve");
    node.rev = p.revision;
    textChanged = true;
  }
  // The caret this page last reported coming back over an unchanged text is its echo: the
  // user's selection stays whole (Ctrl+A then Delete removed one character when the echo of the
  // select-all's caret collapsed the selection first).
  const echo = !textChanged && p.selection === node.selection;
  if (node.pending.length === 0 && typeof p.selection === "number" && !echo) {
    // The app moved the cursor (an insertion, a deletion): put the caret there.
    const at = Math.min(p.selection, el.value.length);
    if (el.selectionStart !== at || el.selectionEnd !== at) el.setSelectionRange(at, at);
    node.selection = at;
  }
  if (p.focused === true && document.activeElement !== el) el.focus();
}

// A field with a line range: as high as its text, between its fewest and most lines, then it scrolls.
function fitLines(el) {
  const p = nodeOf(el).p || {};
  if (!("maxLines" in p)) return;
  el.rows = p.minLines || 1;
  if (!el.isConnected) { requestAnimationFrame(() => el.isConnected && fitLines(el)); return; }
  const cs = getComputedStyle(el);
  const line = parseFloat(cs.lineHeight) || parseFloat(cs.fontSize) * 1.2;
  const padding = parseFloat(cs.paddingTop) + parseFloat(cs.paddingBottom);
  const border = parseFloat(cs.borderTopWidth) + parseFloat(cs.borderBottomWidth);
  el.style.height = "auto";
  const lowest = line * (p.minLines || 1) + padding, highest = line * p.maxLines + padding;
  const wanted = Math.max(lowest, el.scrollHeight);
  el.style.height = `${Math.min(wanted, highest) + border}px`;
  el.style.overflowY = wanted > highest + 1 ? "auto" : "hidden";
}

// A text field or editor: what the user types goes to the app as it is typed, and an echo of it
// coming back is not applied again (typing stays ahead of the app's answers).
export function buildField(k) {
  const el = k === "TextField" ? make("input", "field") : make("textarea", "editor");
  nodeOf(el).pending = [];
  nodeOf(el).pendingMask = [];
  const cursorOf = () => (el.selectionStart === null ? undefined : charCount(el.value.slice(0, el.selectionStart)));
  // A field that follows a long text by its edits ("revision") tracks the cursor too.
  const tracksCursor = () => "cursor" in nodeOf(el).p || "revision" in nodeOf(el).p;
  // A secure field never gets its secret back: it shows a mask, and the first keystroke in a
  // masked field starts a new value (a deletion: an empty one).
  el.addEventListener("beforeinput", (e) => {
    if (!nodeOf(el).masked) return;
    nodeOf(el).masked = false;
    el.value = "";
    if (e.inputType.startsWith("delete")) {
      e.preventDefault();
      nodeOf(el).pendingMask.push(false);
      send(nodeOf(el).id, "text", { text: "" });
    }
  });
  el.addEventListener("focus", () => { if (nodeOf(el).masked) el.select(); });
  el.addEventListener("input", () => {
    if (nodeOf(el).p.fieldKind === "secure") {
      nodeOf(el).pendingMask.push(el.value !== "");
      send(nodeOf(el).id, "text", { text: el.value });
      return;
    }
    fitLines(el);
    nodeOf(el).pending.push(el.value);
    const extra = { text: el.value };
    if (tracksCursor()) {
      extra.cursor = cursorOf();
      // The cursor goes with the text: the key's release is no move to report again. A
      // second report would come back as a whole text that is not among the pending ones
      // and overwrite the keys typed since (rapid Backspaces lost some).
      nodeOf(el).lastCursor = extra.cursor;
      nodeOf(el).selection = el.selectionStart;
    }
    send(nodeOf(el).id, "text", extra);
  });
  // A cursor move without typing is reported too, for fields that track the cursor.
  const moved = () => {
    if (!tracksCursor() || document.activeElement !== el) return;
    if ("revision" in nodeOf(el).p && el.selectionStart === nodeOf(el).selection) return;  // where the app put it
    nodeOf(el).selection = el.selectionStart;
    const c = cursorOf();
    if (c !== undefined && c !== nodeOf(el).lastCursor) { nodeOf(el).lastCursor = c; send(nodeOf(el).id, "text", { text: el.value, cursor: c }); }
  };
  el.addEventListener("keyup", moved);
  el.addEventListener("pointerup", moved);
  el.addEventListener("select", moved);
  el.addEventListener("keydown", (e) => { if (e.key === "Enter" && k === "TextField") send(nodeOf(el).id, "submit"); });
  el.addEventListener("focus", () => nodeOf(el).h.includes("focus") && send(nodeOf(el).id, "focus"));
  el.addEventListener("blur", () => nodeOf(el).h.includes("blur") && send(nodeOf(el).id, "blur"));
  return el;
}

// A field's properties: its kind of input, its placeholder and the browser's help with typing, and
// its text, changed only where the app changed it (an echo of what was typed is not applied again).
export function fieldProps(el, p, k) {
  const node = nodeOf(el);
  if (k === "TextField") {
    el.type = p.fieldKind === "secure" ? "password" : p.fieldKind === "search" ? "search" : "text";
    el.classList.toggle("roundedBorder", p.textFieldStyle === "roundedBorder");
    el.classList.toggle("search", p.fieldKind === "search");
    if (p.keyboardType === "numberPad" || p.keyboardType === "decimalPad") el.inputMode = "decimal";
  }
  el.placeholder = p.placeholder || "";
  el.spellcheck = !p.autocorrectionDisabled;
  if (p.autocorrectionDisabled) el.setAttribute("autocorrect", "off"); else el.removeAttribute("autocorrect");
  el.autocapitalize = p.autocapitalization === "never" ? "off" : p.autocapitalization || "";
  // A field for a password: the browser's password handling, never its suggestions of text.
  if (p.textContentType === "password") el.autocomplete = "current-password"; else el.removeAttribute("autocomplete");
  // What the on-screen keyboard's Enter key says ("search", "done", "go", "send", "next").
  if (p.submitLabel) el.enterKeyHint = p.submitLabel === "return" ? "enter" : p.submitLabel; else el.removeAttribute("enterkeyhint");
  if ("revision" in p) {
    followEdits(el, p);
    if (k === "TextEditor") { el.classList.toggle("lines", "maxLines" in p); el.classList.toggle("editor", !("maxLines" in p)); fitLines(el); }
    return;
  }
  const v = p.value || "";
  // An echo of what this page typed is not applied again: the field already shows it (and
  // maybe more that was typed since); only a change made by the app replaces the text.
  const at = node.pending.indexOf(v);
  if (p.fieldKind === "secure") {
    // Only whether the app holds a secret comes back: the app's own change (a stored secret,
    // a cleared one) shows the mask or empties the field; the echo of typing changes nothing.
    const masked = !!p.masked;
    if (masked !== node.maskProp) {
      node.maskProp = masked;
      const echo = node.pendingMask.indexOf(masked);
      if (echo >= 0) node.pendingMask.splice(0, echo + 1);
      else { node.pendingMask = []; node.masked = masked; el.value = masked ? SECRET_MASK : ""; }
    }
  } else if (at >= 0) node.pending.splice(0, at + 1);
  else if (el.value !== v) {
    const focused = document.activeElement === el;
    const start = el.selectionStart;
    el.value = v;
    node.pending = [];
    if (focused && start !== null) el.setSelectionRange(Math.min(start, v.length), Math.min(start, v.length));
  }
  if (k === "TextEditor") { el.classList.toggle("lines", "maxLines" in p); el.classList.toggle("editor", !("maxLines" in p)); fitLines(el); }
  if (p.focused === true && document.activeElement !== el) el.focus();
  if ("cursor" in p && node.pending.length === 0) {
    // The app moved the cursor (an insertion, a deletion): put the caret there.
    const at = utf16Offset(el.value, p.cursor);
    if (el.selectionStart !== at || el.selectionEnd !== at) el.setSelectionRange(at, at);
    node.lastCursor = p.cursor;
  }
}
