// What the page keeps about each element it draws: the node of the app's tree it stands for (its
// id, kind, properties, handlers, children, parent and slot), the parts it is built of, and what
// the page's gestures, fields and layout note on it, in a record beside the element rather than
// on it. And the two ways the page makes an element.

const records = new WeakMap();
// The record of `el`, made empty the first time it is asked for.
export function nodeOf(el) {
  let record = records.get(el);
  if (record === undefined) {
    record = {};
    records.set(el, record);
  }
  return record;
}

export const SVG = "http://www.w3.org/2000/svg";
export function make(tag, cls) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  return e;
}
