// An element's inline style as applyProps draws it: every property collected first and written
// as one declaration text, and only when that text (or what is set on the element since) changed,
// so an unchanged view costs no style work and a new one one parse instead of one per property.
// A property set again moves to the end, so a later shorthand or longhand wins as it would in
// the element's own style. After flush() the draft writes to the element directly.

import { nodeOf } from "./node.js";

const cssNames = new Map();
export function cssName(key) {
  let name = cssNames.get(key);
  if (name === undefined) {
    name = key.startsWith("--") ? key : key.replace(/[A-Z]/g, (m) => "-" + m.toLowerCase());
    if (name.startsWith("webkit-")) name = "-" + name;
    cssNames.set(key, name);
  }
  return name;
}
const serializedStyles = new Map();  // declaration text -> what a style given it reads as
export function styleDraft(el) {
  const node = nodeOf(el);
  const values = new Map();
  let flushed = false;
  const set = (key, value) => {
    if (flushed) { if (key.startsWith("--")) el.style.setProperty(key, value); else el.style[key] = value; return; }
    values.delete(key);
    values.set(key, value);
  };
  const draft = {
    setProperty: set,
    flush() {
      if (flushed) return;
      flushed = true;
      let text = "";
      for (const [key, value] of values)
        if (value !== undefined && value !== null && value !== "") text += `${cssName(key)}: ${value}; `;
      // What another part of the page set on the element since (a field's height) is reset as before.
      if (node.styleText !== text || el.style.cssText !== node.styleSerialized) {
        el.style.cssText = text;
        node.styleText = text;
        return true;
      }
      return false;
    },
    // Called once applyProps is done: what the element's style reads as now.
    settle() { node.styleSerialized = el.style.cssText; },
    // flush() and settle() at once. What an element's style reads as after a declaration text is
    // set depends on the text alone, so it is read once per text: the rows of a list repeat a few.
    finish() {
      if (flushed) { draft.settle(); return; }  // written to directly since an earlier flush
      if (!draft.flush()) return;  // unchanged: it reads as it did
      let serialized = serializedStyles.get(node.styleText);
      if (serialized === undefined) {
        serialized = el.style.cssText;
        if (serializedStyles.size >= 4096) serializedStyles.clear();
        serializedStyles.set(node.styleText, serialized);
      }
      node.styleSerialized = serialized;
    },
  };
  return new Proxy(draft, {
    get: (t, key) => (key in t ? t[key] : flushed ? el.style[key] : values.get(key)),
    set: (t, key, value) => { set(key, value); return true; },
  });
}
