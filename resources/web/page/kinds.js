// The kinds of node the page draws, in one table: for each kind, the classes its element takes
// (`classes`), the element it is built as (`element`, a plain div when none) and what it draws
// of its own properties (`draw`). build.js builds each node's element through it, props.js
// draws through it; a kind the table leaves out is a box with its children.

import { buildTabBar, makeHead, markBarsDirty } from "./bars.js";
import { queueChart } from "./charts.js";
import { buildField, fieldProps } from "./fields.js";
import { buildFileImporter, drawShareSheet } from "./files.js";
import { byteText, paint } from "./format.js";
import { togglePopup } from "./layers.js";
import { lazyLists, sizeFiller } from "./lazy.js";
import { SVG, make, nodeOf } from "./node.js";
import { keepScroll } from "./scroll.js";
import { send, token } from "./socket.js";
import { ASSETS, drawSymbol } from "./symbols.js";

const buttonElement = () => {
  const el = make("button", "button");
  el.addEventListener("click", (e) => { e.stopPropagation(); send(nodeOf(el).id, "tap"); });
  el.addEventListener("pointerdown", () => nodeOf(el).h.includes("pressDown") && send(nodeOf(el).id, "pressDown"));
  el.addEventListener("pointerup", () => nodeOf(el).h.includes("pressUp") && send(nodeOf(el).id, "pressUp"));
  return el;
};

const choiceElement = (k) => {
  const el = make("button", k === "PickerOption" ? "option" : "button plain link");
  el.addEventListener("click", (e) => {
    e.stopPropagation();
    send(nodeOf(el).id, "tap");
    if (k === "PickerOption") el.closest(".picker")?.classList.remove("open");
  });
  return el;
};

// TextField, TextEditor
const field = {
  element: (k) => buildField(k),
  draw: (el, p, h, k, s) => {
    fieldProps(el, p, k);
  },
};

// Sheet, FullScreenCover, Alert, ConfirmationDialog
const modal = {
  element: (k) => {
    let el;
    const alert = k === "Alert" || k === "ConfirmationDialog";
    el = make("div", "modal-backdrop" + (alert ? " alert" : k === "FullScreenCover" ? " cover" : ""));
    const modal = make("div", "modal");
    if (alert) {
      nodeOf(modal).title = make("div", "alert-title");
      nodeOf(modal).message = make("div", "alert-message");
      modal.append(nodeOf(modal).title, nodeOf(modal).message);
    }
    nodeOf(el).modal = modal;
    nodeOf(el).content = modal;
    el.append(modal);
    // Only what the app lets the user dismiss closes on a click beside it (never a cover).
    el.addEventListener("click", (e) => { if (e.target === el && nodeOf(el).h.includes("dismiss")) send(nodeOf(el).id, "dismiss"); });
    return el;
  },
  draw: (el, p, h, k, s) => {
    const node = nodeOf(el);
    if (nodeOf(node.modal).title) { nodeOf(node.modal).title.textContent = p.title || ""; nodeOf(node.modal).message.textContent = p.message || ""; }
    if (k === "Sheet") {
      // The smallest detent sets the height the sheet opens at; a grabber when asked for (or
      // when the sheet can take more than one height, as the platform does).
      const detents = p.detents || [];
      node.modal.classList.toggle("detent-medium", detents.length > 0 && !detents.includes("large"));
      node.modal.classList.toggle("detent-resizable", detents.includes("medium") && detents.includes("large"));
      const grabber = p.dragIndicator === "visible" || (p.dragIndicator !== "hidden" && detents.length > 1);
      if (grabber && !node.grabber) { node.grabber = make("div", "grabber"); node.modal.prepend(node.grabber); }
      if (!grabber && node.grabber) { node.grabber.remove(); node.grabber = null; }
    }
  },
};

export const KINDS = {
  Empty: { classes: "contents" },
  View: { classes: "contents" },
  Group: { classes: "contents" },
  VStack: { classes: "vstack" },
  HStack: { classes: "hstack" },
  ZStack: { classes: "zstack" },
  Spacer: { classes: "spacer" },
  Divider: { element: () => make("hr", "divider") },
  ScrollView: { classes: "scroll" },
  List: { classes: "list" },
  Section: {
    classes: "section",
    draw: (el, p, h, k, s) => {
      const node = nodeOf(el);
      if (p.footer && typeof p.footer === "string") {
        if (!node.footer) { node.footer = make("div", "section-footer"); el.append(node.footer); }
        node.footer.textContent = p.footer;
      }
    },
  },
  Form: { classes: "form" },
  Grid: { classes: "grid" },
  Text: {
    element: () => make("span", "text"),
    draw: (el, p, h, k, s) => {
      // A styled text draws its runs (child spans, each with its own font); a run its own text.
      if (p.styledRuns) return;
      if ("run" in p) { if (el.textContent !== p.run) el.textContent = p.run; return; }
      if (el.textContent !== (p.text || "")) el.textContent = p.text || "";
    },
  },
  Image: {
    element: () => make("span", "image"),
    draw: (el, p, h, k, s) => {
      const node = nodeOf(el);
      if (p.systemName) { el.className = "n image icon" + (node.slot !== "content" ? " slot-" + node.slot : ""); drawSymbol(el, p.systemName); }
      else if (p.assetName && ASSETS.has(p.assetName)) {
        // A template image is the asset's shape filled with the foreground colour (its tint).
        el.textContent = "";
        el.dataset.asset = p.assetName;
        const src = `url("/${p.assetName}.svg?token=${encodeURIComponent(token)}")`;
        if (p.renderingMode === "template") {
          s.backgroundColor = "currentColor";
          for (const pre of ["mask", "webkitMask"]) {
            s[pre + "Image"] = src; s[pre + "Size"] = "contain"; s[pre + "Repeat"] = "no-repeat"; s[pre + "Position"] = "center";
          }
        } else {
          s.backgroundImage = src; s.backgroundSize = "contain"; s.backgroundRepeat = "no-repeat"; s.backgroundPosition = "center";
        }
      }
      else if (p.assetName) { el.textContent = p.assetName.slice(0, 2).toUpperCase(); el.dataset.asset = p.assetName; }
    },
  },
  Label: { classes: "hstack" },
  Progress: {
    element: () => make("div", "progress"),
    draw: (el, p, h, k, s) => {
      const node = nodeOf(el);
      el.classList.toggle("circular", p.progressStyle === "circular");
      el.classList.toggle("small", p.controlSize === "small" || p.controlSize === "mini");
      if (p.progressStyle === "linear") {
        if (!node.bar) { node.bar = make("progress"); el.prepend(node.bar); }
        node.bar.max = p.total; node.bar.value = p.value;
      }
    },
  },
  Shape: { classes: "shape" },
  ColorFill: { classes: "shape" },
  GradientFill: { classes: "shape" },
  Material: { classes: "shape" },
  Canvas: {
    element: () => {
      const el = document.createElementNS(SVG, "svg");
      el.classList.add("canvas");
      return el;
    },
    draw: (el, p, h, k, s) => {
      if (p.canvasSize) { el.setAttribute("viewBox", `0 0 ${p.canvasSize[0]} ${p.canvasSize[1]}`); el.setAttribute("width", p.width || p.canvasSize[0]); el.setAttribute("height", p.height || p.canvasSize[1]); }
    },
  },
  Path: {
    element: () => document.createElementNS(SVG, "path"),
    draw: (el, p, h, k, s) => {
      const pts = p.points || [];
      let d = "";
      for (let i = 0; i + 1 < pts.length; i += 2) d += `${i ? "L" : "M"}${pts[i]} ${pts[i + 1]} `;
      if (p.closed) d += "Z";
      el.setAttribute("d", d);
      el.setAttribute("fill", p.fill ? paint(p.fill) : "none");
      el.setAttribute("stroke", p.stroke ? paint(p.stroke) : "none");
      el.setAttribute("stroke-width", p.lineWidth || 1);
    },
  },
  Timeline: { classes: "contents" },
  Chart: {
    classes: "chart",
    draw: (el, p, h, k, s) => {
      queueChart(el);
    },
  },
  ChartMark: {
    classes: "mark",
    draw: (el, p, h, k, s) => {
      queueChart(el.parentElement && el.parentElement.closest(".chart"));
    },
  },
  Button: {
    element: buttonElement,
    draw: (el, p, h, k, s) => {
      for (const c of ["bordered", "borderedProminent", "plain", "borderless", "destructive"]) el.classList.remove(c);
      if (p.buttonStyle && ["bordered", "borderedProminent", "plain"].includes(p.buttonStyle)) el.classList.add(p.buttonStyle);
      if (p.role === "destructive") el.classList.add("destructive");
    },
  },
  Toggle: {
    element: () => {
      const el = make("label", "toggle");
      nodeOf(el).content = make("span", "label");
      nodeOf(el).input = make("input");
      nodeOf(el).input.type = "checkbox";
      nodeOf(el).input.setAttribute("role", "switch");
      nodeOf(el).input.addEventListener("change", () => send(nodeOf(el).id, "toggle", { flag: nodeOf(el).input.checked }));
      el.append(nodeOf(el).content, nodeOf(el).input);
      return el;
    },
    draw: (el, p, h, k, s) => {
      const node = nodeOf(el);
      node.input.checked = !!p.isOn; node.input.disabled = !!p.disabled;
    },
  },
  Picker: {
    element: () => {
      const el = make("div", "picker");
      nodeOf(el).label = make("span", "label");
      // A menu picker shows its choice; the options open below it on a click.
      nodeOf(el).current = make("button", "current");
      nodeOf(el).current.type = "button";
      nodeOf(el).current.addEventListener("click", (e) => { e.stopPropagation(); togglePopup(el, nodeOf(el).content, { anchor: nodeOf(el).current }); });
      nodeOf(el).content = make("span", "options");
      el.append(nodeOf(el).label, nodeOf(el).current, nodeOf(el).content);
      return el;
    },
    draw: (el, p, h, k, s) => {
      const node = nodeOf(el);
      node.label.textContent = p.text || "";
      el.classList.toggle("wheel", p.pickerStyle === "wheel");
      el.classList.toggle("menu", p.pickerStyle === "menu");
      for (const o of node.children) o.classList.toggle("selected", nodeOf(o).p && nodeOf(o).p.tag === p.selection);
      if (p.pickerStyle === "menu") {
        const chosen = node.children.find((o) => nodeOf(o).p && nodeOf(o).p.tag === p.selection);
        node.current.textContent = (chosen && nodeOf(chosen).p.text) || "Choose";
      }
    },
  },
  PickerOption: {
    element: choiceElement,
    draw: (el, p, h, k, s) => {
      const node = nodeOf(el);
      if (!node.children.length && (p.caption || p.symbolColor)) {
        // A rich option: its symbol (in its own colour), its label and a caption line under it.
        const drawn = JSON.stringify([p.systemName, p.symbolColor, p.text, p.caption]);
        if (node.drawn !== drawn) {
          node.drawn = drawn;
          el.classList.add("rich");
          const parts = [];
          if (p.systemName) {
            const icon = make("span", "icon");
            drawSymbol(icon, p.systemName);
            if (p.symbolColor) icon.style.color = paint(p.symbolColor);
            parts.push(icon);
          }
          const texts = make("span", "option-texts");
          const label = make("span", "option-label");
          label.textContent = p.text || "";
          texts.append(label);
          if (p.caption) { const caption = make("span", "option-caption"); caption.textContent = p.caption; texts.append(caption); }
          parts.push(texts);
          el.replaceChildren(...parts);
        }
      } else if (!node.children.length && el.textContent !== (p.text || "")) { node.drawn = undefined; el.classList.remove("rich"); el.textContent = p.text || ""; }
      el.classList.toggle("selected", !!p.selected);
      if (p.selected && el.parentNode && el.parentNode.parentNode && nodeOf(el.parentNode.parentNode).p && nodeOf(el.parentNode.parentNode).p.pickerStyle === "wheel")
        requestAnimationFrame(() => el.scrollIntoView({ block: "center" }));
    },
  },
  Menu: {
    element: () => {
      let el;
      // The label opens the items as a popup; a choice, a click outside or Escape closes it.
      el = make("div", "menu");
      nodeOf(el).summary = make("button", "menu-label");
      nodeOf(el).summary.type = "button";
      nodeOf(el).summary.addEventListener("click", (e) => { e.stopPropagation(); togglePopup(el, nodeOf(el).content, { anchor: nodeOf(el).summary }); });
      nodeOf(el).content = make("div", "menu-items");
      el.append(nodeOf(el).summary, nodeOf(el).content);
      return el;
    },
  },
  NavigationLink: { element: choiceElement },
  TextField: field,
  TextEditor: field,
  Slider: {
    element: () => {
      const el = make("input", "slider");
      el.type = "range";
      el.addEventListener("input", () => send(nodeOf(el).id, "setValue", { value: Number(el.value) }));
      return el;
    },
    draw: (el, p, h, k, s) => {
      el.min = p.minimum; el.max = p.maximum; el.step = p.step || "any";
      if (document.activeElement !== el) el.value = p.value;
    },
  },
  Stepper: {
    element: () => {
      const el = make("div", "stepper");
      nodeOf(el).content = make("span", "label");
      const steps = make("span", "steps");
      const minus = make("button"); minus.textContent = "−"; minus.setAttribute("aria-label", "Decrease");
      const plus = make("button"); plus.textContent = "+"; plus.setAttribute("aria-label", "Increase");
      minus.addEventListener("click", () => send(nodeOf(el).id, "decrement"));
      plus.addEventListener("click", () => send(nodeOf(el).id, "increment"));
      steps.append(minus, plus);
      el.append(nodeOf(el).content, steps);
      return el;
    },
  },
  DisclosureGroup: { classes: "vstack" },
  NavigationStack: { classes: "navstack" },
  Page: {
    classes: "page",
    element: () => {
      let el;
      // Its bar, large title and search field above its content, its bottom bar under it.
      el = make("div");
      nodeOf(el).head = makeHead();
      nodeOf(el).content = make("div", "page-body");
      el.append(nodeOf(el).head.bar, nodeOf(el).head.title, nodeOf(el).head.search, nodeOf(el).content, nodeOf(el).head.bottom);
      return el;
    },
    draw: (el, p, h, k, s) => {
      const node = nodeOf(el);
      keepScroll(el, !!p.covered);
      el.classList.toggle("covered", !!p.covered);
      const canGoBack = h.includes("back");
      if (canGoBack && !node.back) {
        node.back = make("button", "button back");
        node.back.textContent = "‹ Back";
        node.back.addEventListener("click", (e) => { e.stopPropagation(); send(node.id, "back"); });
        markBarsDirty();
      } else if (!canGoBack && node.back) {
        node.back.remove();
        node.back = null;
        markBarsDirty();
      }
    },
  },
  ToolbarItem: { classes: "hstack" },
  TabView: {
    element: () => {
      const el = make("div", "tabview");
      nodeOf(el).content = make("div", "tabs-content");
      nodeOf(el).bar = make("div", "tabbar");
      el.append(nodeOf(el).content, nodeOf(el).bar);
      return el;
    },
  },
  Tab: {
    classes: "tab",
    draw: (el, p, h, k, s) => {
      keepScroll(el, !!p.inactive);
      if (el.classList.contains("inactive") !== !!p.inactive) markBarsDirty();
      el.classList.toggle("inactive", !!p.inactive);
      const bar = el.parentNode && el.parentNode.parentNode;
      if (bar && nodeOf(bar).kind === "TabView") buildTabBar(bar);
    },
  },
  Sheet: modal,
  FullScreenCover: modal,
  Alert: modal,
  ConfirmationDialog: modal,
  AlertButton: { element: buttonElement },
  ContextMenu: { classes: "contents" },
  SwipeActions: { classes: "hstack swipe" },
  ForEach: {
    classes: "contents",
    element: () => {
      let el;
      // The built rows between two spacers standing in for the rows before and after them.
      el = make("div");
      nodeOf(el).head = make("div", "lazy-filler");
      nodeOf(el).content = make("div", "contents");
      nodeOf(el).filler = make("div", "lazy-filler");
      el.append(nodeOf(el).head, nodeOf(el).content, nodeOf(el).filler);
      lazyLists.add(el);
      return el;
    },
    draw: (el, p, h, k, s) => {
      // The rows' height as the last frame measured it (a patch reads no layout); the next
      // frame measures again and sizes the filler to it.
      sizeFiller(el);
    },
  },
  ShareSheet: {
    draw: (el, p, h, k, s) => {
      drawShareSheet(el, p);
    },
  },
  FileImporter: {
    element: () => buildFileImporter(),
    draw: (el, p, h, k, s) => {
      const node = nodeOf(el);
      node.input.accept = (p.accept || []).join(","); node.maximumBytes = p.maximumBytes || 0;
      node.limitLine.textContent = node.maximumBytes ? `Files up to ${byteText(node.maximumBytes, true)}.` : "";
    },
  },
};
