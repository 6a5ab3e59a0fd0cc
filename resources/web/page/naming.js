// Accessible names: every control a screen reader can reach says what it does
// A control's name is the label its view set (accessibilityLabel), else its own text, else the
// name of the symbol it shows (SYMBOL_NAMES). Kept up to date as the page changes, whoever
// changed it (a patch, a bar's layout, a drawn option).

import { make, nodeOf } from "./node.js";
import { symbolName } from "./symbols.js";

const CONTROLS = "button, summary, a[href], label.toggle, input:not([type=checkbox]):not([type=file]), textarea, [role=button]";
const spokenText = (el) => {
  let text = "";
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const hidden = n.parentElement.closest('[aria-hidden="true"]');
    if (hidden && el.contains(hidden)) continue;
    text += n.textContent;
    if (text.trim()) return text.trim();
  }
  return text.trim();
};
// A switch or a field without a label of its own is named by the row it sits in: the row's
// words, the control's own left out (a switch beside its title and subtitle).
function rowTitleOf(c) {
  for (let row = c.parentElement, depth = 0; row && depth < 3; row = row.parentElement, depth++) {
    let text = "";
    const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (c.contains(n) || n.parentElement.closest("[data-symbol], button, label.toggle, .popup")) continue;
      // Nor another control's words in the row (a key, a card that takes taps).
      const other = n.parentElement.closest("[role=button], [tabindex]:not([tabindex='-1'])");
      if (other && row.contains(other)) continue;
      text += " " + n.textContent;
    }
    text = text.trim().replace(/\s+/g, " ");
    if (text) return text.length > 80 ? text.slice(0, 80).replace(/\s\S*$/, "") : text;
  }
  return "";
}
const setName = (t, name) => { if (t.getAttribute("aria-label") !== name) t.setAttribute("aria-label", name); };
function nameControl(c) {
  // A menu's or picker's button is drawn inside the node the view labelled.
  const owner = nodeOf(c).p ? c : c.parentElement;
  const own = owner && nodeOf(owner).p && nodeOf(owner).p.accessibilityLabel;
  // A menu picker's button says what it chooses and its choice ("Word Autocomplete: System"):
  // the picker's label, else its own title, else the row's words.
  if (c.matches(".picker > .current")) {
    if (c.getAttribute("aria-haspopup") !== "listbox") c.setAttribute("aria-haspopup", "listbox");
    const title = own || (nodeOf(owner).p && nodeOf(owner).p.text) || rowTitleOf(owner);
    const choice = c.textContent.trim();
    if (title) setName(c, choice ? `${title}: ${choice}` : title);
    else c.removeAttribute("aria-label");
    nodeOf(c).autoNamed = false;
    return;
  }
  if (c.matches(".menu > .menu-label") && c.getAttribute("aria-haspopup") !== "menu") c.setAttribute("aria-haspopup", "menu");
  if (own) {
    for (const t of c.matches("label.toggle") && nodeOf(c).input ? [c, nodeOf(c).input] : [c])
      if (t.getAttribute("aria-label") !== own) t.setAttribute("aria-label", own);
    nodeOf(c).autoNamed = false;
    return;
  }
  if (c.hasAttribute("aria-label") && !nodeOf(c).autoNamed) return;
  let name = "";
  const field = c.matches("input, textarea");
  // A switch whose label is hidden is still named by it.
  const hiddenLabel = c.matches("label.toggle") && nodeOf(c).content && nodeOf(c).content.hidden ? spokenText(nodeOf(c).content) : "";
  if (hiddenLabel) name = hiddenLabel;
  else if (field ? !c.placeholder : !spokenText(c)) {
    const named = field ? null : c.querySelector("[aria-label]");
    const symbol = field ? null : c.querySelector("[data-symbol]");
    name = named ? named.getAttribute("aria-label") : symbol ? symbolName(symbol.dataset.symbol) : rowTitleOf(c);
  }
  // Only a change is written: the observer sees its own writes. A switch's name goes on its
  // checkbox too, which is what a screen reader lands on.
  const targets = c.matches("label.toggle") && nodeOf(c).input ? [c, nodeOf(c).input] : [c];
  for (const t of targets) {
    if (name) { if (t.getAttribute("aria-label") !== name) t.setAttribute("aria-label", name); }
    else if (nodeOf(c).autoNamed) t.removeAttribute("aria-label");
  }
  nodeOf(c).autoNamed = !!name;
}
// The work of one batch of changes is in proportion to what changed: each changed element is
// looked at once however many records name it (a patch of a thousand rows into one list is a
// thousand records on that list), and a changed element inside another one is covered by it.
const namingObserver = typeof MutationObserver !== "undefined" ? new MutationObserver((records) => {
  const controls = new Set();
  const changed = new Set();
  for (const r of records) {
    const el = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
    if (el) changed.add(el);
    for (const n of r.addedNodes) if (n.nodeType === Node.ELEMENT_NODE) changed.add(n);
  }
  for (const el of changed) {
    if (!el.isConnected) continue;
    const c = el.closest(CONTROLS);
    if (c) controls.add(c);
    let covered = false;
    for (let a = el.parentElement; a && !covered; a = a.parentElement) covered = changed.has(a);
    if (!covered && el.firstElementChild) for (const d of el.querySelectorAll(CONTROLS)) controls.add(d);
  }
  for (const c of controls) if (c.isConnected) nameControl(c);
}) : null;
if (namingObserver) namingObserver.observe(document.body, { subtree: true, childList: true, characterData: true,
  attributes: true, attributeFilter: ["data-symbol", "aria-label"] });

// What the page itself says to a screen reader (a refresh begun): a polite status out of sight,
// there from the start (a live region made at the moment it speaks is not heard). The same words
// again are said again: the status is emptied first.
const status = typeof document !== "undefined" ? make("div", "page-status") : null;
if (status) {
  status.setAttribute("role", "status");
  document.body.append(status);
}
export function announce(text) {
  if (!status) return;
  status.textContent = "";
  requestAnimationFrame(() => { status.textContent = text; });
}
