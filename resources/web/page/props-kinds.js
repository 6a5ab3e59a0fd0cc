// The properties a node of one kind draws itself: a text's words, an image's symbol or asset, a
// control's value, a page's back button, a tab, a sheet's detents, a path, a chart.

import { buildTabBar, markBarsDirty } from "./bars.js";
import { queueChart } from "./charts.js";
import { fieldProps } from "./fields.js";
import { drawShareSheet } from "./files.js";
import { byteText, paint } from "./format.js";
import { sizeFiller } from "./lazy.js";
import { make, nodeOf } from "./node.js";
import { keepScroll } from "./scroll.js";
import { send, token } from "./socket.js";
import { ASSETS, drawSymbol } from "./symbols.js";

export function kindProps(el, p, h, k, s) {
  const node = nodeOf(el);
  switch (k) {
    case "Text":
      // A styled text draws its runs (child spans, each with its own font); a run its own text.
      if (p.styledRuns) break;
      if ("run" in p) { if (el.textContent !== p.run) el.textContent = p.run; break; }
      if (el.textContent !== (p.text || "")) el.textContent = p.text || "";
      break;
    case "Image":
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
      break;
    case "Button":
      for (const c of ["bordered", "borderedProminent", "plain", "borderless", "destructive"]) el.classList.remove(c);
      if (p.buttonStyle && ["bordered", "borderedProminent", "plain"].includes(p.buttonStyle)) el.classList.add(p.buttonStyle);
      if (p.role === "destructive") el.classList.add("destructive");
      break;
    case "Toggle": node.input.checked = !!p.isOn; node.input.disabled = !!p.disabled; break;
    case "TextField": case "TextEditor": fieldProps(el, p, k); break;
    case "Slider":
      el.min = p.minimum; el.max = p.maximum; el.step = p.step || "any";
      if (document.activeElement !== el) el.value = p.value;
      break;
    case "Picker":
      node.label.textContent = p.text || "";
      el.classList.toggle("wheel", p.pickerStyle === "wheel");
      el.classList.toggle("menu", p.pickerStyle === "menu");
      for (const o of node.children) o.classList.toggle("selected", nodeOf(o).p && nodeOf(o).p.tag === p.selection);
      if (p.pickerStyle === "menu") {
        const chosen = node.children.find((o) => nodeOf(o).p && nodeOf(o).p.tag === p.selection);
        node.current.textContent = (chosen && nodeOf(chosen).p.text) || "Choose";
      }
      break;
    case "PickerOption":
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
      break;
    case "Progress":
      el.classList.toggle("circular", p.progressStyle === "circular");
      el.classList.toggle("small", p.controlSize === "small" || p.controlSize === "mini");
      if (p.progressStyle === "linear") {
        if (!node.bar) { node.bar = make("progress"); el.prepend(node.bar); }
        node.bar.max = p.total; node.bar.value = p.value;
      }
      break;
    case "Page": {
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
      break;
    }
    case "Tab": {
      keepScroll(el, !!p.inactive);
      if (el.classList.contains("inactive") !== !!p.inactive) markBarsDirty();
      el.classList.toggle("inactive", !!p.inactive);
      const bar = el.parentNode && el.parentNode.parentNode;
      if (bar && nodeOf(bar).kind === "TabView") buildTabBar(bar);
      break;
    }
    case "Sheet": case "FullScreenCover": case "Alert": case "ConfirmationDialog":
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
      break;
    case "ShareSheet": drawShareSheet(el, p); break;
    case "FileImporter": node.input.accept = (p.accept || []).join(","); node.maximumBytes = p.maximumBytes || 0;
      node.limitLine.textContent = node.maximumBytes ? `Files up to ${byteText(node.maximumBytes, true)}.` : ""; break;
    case "Section":
      if (p.footer && typeof p.footer === "string") {
        if (!node.footer) { node.footer = make("div", "section-footer"); el.append(node.footer); }
        node.footer.textContent = p.footer;
      }
      break;
    case "Canvas":
      if (p.canvasSize) { el.setAttribute("viewBox", `0 0 ${p.canvasSize[0]} ${p.canvasSize[1]}`); el.setAttribute("width", p.width || p.canvasSize[0]); el.setAttribute("height", p.height || p.canvasSize[1]); }
      break;
    case "Path": {
      const pts = p.points || [];
      let d = "";
      for (let i = 0; i + 1 < pts.length; i += 2) d += `${i ? "L" : "M"}${pts[i]} ${pts[i + 1]} `;
      if (p.closed) d += "Z";
      el.setAttribute("d", d);
      el.setAttribute("fill", p.fill ? paint(p.fill) : "none");
      el.setAttribute("stroke", p.stroke ? paint(p.stroke) : "none");
      el.setAttribute("stroke-width", p.lineWidth || 1);
      break;
    }
    case "Chart": queueChart(el); break;
    case "ChartMark": queueChart(el.parentElement && el.parentElement.closest(".chart")); break;
    case "Menu": break;
    case "ForEach": {
      // The rows' height as the last frame measured it (a patch reads no layout); the next
      // frame measures again and sizes the filler to it.
      sizeFiller(el);
      break;
    }
  }
}
