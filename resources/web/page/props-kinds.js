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
  switch (k) {
    case "Text":
      // A styled text draws its runs (child spans, each with its own font); a run its own text.
      if (p.styledRuns) break;
      if ("run" in p) { if (el.textContent !== p.run) el.textContent = p.run; break; }
      if (el.textContent !== (p.text || "")) el.textContent = p.text || "";
      break;
    case "Image":
      if (p.systemName) { el.className = "n image icon" + (nodeOf(el).slot !== "content" ? " slot-" + nodeOf(el).slot : ""); drawSymbol(el, p.systemName); }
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
    case "Toggle": nodeOf(el).input.checked = !!p.isOn; nodeOf(el).input.disabled = !!p.disabled; break;
    case "TextField": case "TextEditor": fieldProps(el, p, k); break;
    case "Slider":
      el.min = p.minimum; el.max = p.maximum; el.step = p.step || "any";
      if (document.activeElement !== el) el.value = p.value;
      break;
    case "Picker":
      nodeOf(el).label.textContent = p.text || "";
      el.classList.toggle("wheel", p.pickerStyle === "wheel");
      el.classList.toggle("menu", p.pickerStyle === "menu");
      for (const o of nodeOf(el).children) o.classList.toggle("selected", nodeOf(o).p && nodeOf(o).p.tag === p.selection);
      if (p.pickerStyle === "menu") {
        const chosen = nodeOf(el).children.find((o) => nodeOf(o).p && nodeOf(o).p.tag === p.selection);
        nodeOf(el).current.textContent = (chosen && nodeOf(chosen).p.text) || "Choose";
      }
      break;
    case "PickerOption":
      if (!nodeOf(el).children.length && (p.caption || p.symbolColor)) {
        // A rich option: its symbol (in its own colour), its label and a caption line under it.
        const drawn = JSON.stringify([p.systemName, p.symbolColor, p.text, p.caption]);
        if (nodeOf(el).drawn !== drawn) {
          nodeOf(el).drawn = drawn;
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
      } else if (!nodeOf(el).children.length && el.textContent !== (p.text || "")) { nodeOf(el).drawn = undefined; el.classList.remove("rich"); el.textContent = p.text || ""; }
      el.classList.toggle("selected", !!p.selected);
      if (p.selected && el.parentNode && el.parentNode.parentNode && nodeOf(el.parentNode.parentNode).p && nodeOf(el.parentNode.parentNode).p.pickerStyle === "wheel")
        requestAnimationFrame(() => el.scrollIntoView({ block: "center" }));
      break;
    case "Progress":
      el.classList.toggle("circular", p.progressStyle === "circular");
      el.classList.toggle("small", p.controlSize === "small" || p.controlSize === "mini");
      if (p.progressStyle === "linear") {
        if (!nodeOf(el).bar) { nodeOf(el).bar = make("progress"); el.prepend(nodeOf(el).bar); }
        nodeOf(el).bar.max = p.total; nodeOf(el).bar.value = p.value;
      }
      break;
    case "Page": {
      keepScroll(el, !!p.covered);
      el.classList.toggle("covered", !!p.covered);
      const canGoBack = h.includes("back");
      if (canGoBack && !nodeOf(el).back) {
        nodeOf(el).back = make("button", "button back");
        nodeOf(el).back.textContent = "‹ Back";
        nodeOf(el).back.addEventListener("click", (e) => { e.stopPropagation(); send(nodeOf(el).id, "back"); });
        markBarsDirty();
      } else if (!canGoBack && nodeOf(el).back) {
        nodeOf(el).back.remove();
        nodeOf(el).back = null;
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
      if (nodeOf(nodeOf(el).modal).title) { nodeOf(nodeOf(el).modal).title.textContent = p.title || ""; nodeOf(nodeOf(el).modal).message.textContent = p.message || ""; }
      if (k === "Sheet") {
        // The smallest detent sets the height the sheet opens at; a grabber when asked for (or
        // when the sheet can take more than one height, as the platform does).
        const detents = p.detents || [];
        nodeOf(el).modal.classList.toggle("detent-medium", detents.length > 0 && !detents.includes("large"));
        nodeOf(el).modal.classList.toggle("detent-resizable", detents.includes("medium") && detents.includes("large"));
        const grabber = p.dragIndicator === "visible" || (p.dragIndicator !== "hidden" && detents.length > 1);
        if (grabber && !nodeOf(el).grabber) { nodeOf(el).grabber = make("div", "grabber"); nodeOf(el).modal.prepend(nodeOf(el).grabber); }
        if (!grabber && nodeOf(el).grabber) { nodeOf(el).grabber.remove(); nodeOf(el).grabber = null; }
      }
      break;
    case "ShareSheet": drawShareSheet(el, p); break;
    case "FileImporter": nodeOf(el).input.accept = (p.accept || []).join(","); nodeOf(el).maximumBytes = p.maximumBytes || 0;
      nodeOf(el).limitLine.textContent = nodeOf(el).maximumBytes ? `Files up to ${byteText(nodeOf(el).maximumBytes)}.` : ""; break;
    case "Section":
      if (p.footer && typeof p.footer === "string") {
        if (!nodeOf(el).footer) { nodeOf(el).footer = make("div", "section-footer"); el.append(nodeOf(el).footer); }
        nodeOf(el).footer.textContent = p.footer;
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
