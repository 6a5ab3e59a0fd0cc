// The screen sweep: `orvale` on a fresh home, set up through its own pages (the onboarding's
// API key checked against a local stand-in of the OpenAI service, one dictation transcribed by
// it), then every screen reachable by clicking is visited: each tab and the choices of its
// segmented pickers, every row of Settings and the rows one level below, the sheets that the
// visible Add/Create/"+" and filter buttons open, and the menus. The walk finds what to click
// from the page itself (links, buttons named Add…, plus and filter symbols, menus), never from
// coordinates. On each screen it checks that
//   - no visible text or icon lies partly outside the viewport (or is cut by the box that
//     clips it), unless it is inside something that scrolls sideways;
//   - no clickable element's centre is covered by another clickable element;
//   - no symbol is one the page has no icon for;
//   - every clickable element has a name a screen reader can say (its label or its text, an
//     icon's ligature not counted);
//   - every clickable element is in the keyboard's order, and every view that takes clicks
//     without being a button of its own (a card, a row) is one for the keyboard: focusable,
//     with a role and a name, or the backdrop of controls it holds;
// and that every sheet closes through its own visible control and through Escape, and every
// menu closes on Escape, on a click outside it and on a second click of its label. Each sheet
// and menu is also opened with the keyboard alone (Enter on its opener): the focus must be in
// it, Tab and Shift+Tab must go round inside it, the page behind must take no key or click
// (inert), and Escape must close it and give the focus back to its opener. It saves a
// screenshot of each screen in `browser-artifacts/sweep/<size>/` of the build folder, prints
// the number of screens it visited and each defect it found, and fails when it found any.
// SWEEP_DEBUG=1 also prints each thing it opens and where the walk stood.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { launchBrowser, startHost } from "./harness.mjs";
import { settled, until } from "./waits.mjs";

const KEY = "sk-proj-sweep-0123456789abcdef";
// How long a click waits for its element to take it: long, as a loaded machine is slow, while a
// covered element never takes it and fails all the same.
const CLICK_WAIT = 10000;
const SPOKEN = "Notes from the sweep about the quarterly plan";

// 4 s of a quiet 440 Hz tone, 16 kHz 16-bit mono: the microphone of the one dictation.
function toneWAV(file, seconds = 4, rate = 16000) {
  const n = seconds * rate, wav = Buffer.alloc(44 + 2 * n);
  wav.write("RIFF", 0); wav.writeUInt32LE(36 + 2 * n, 4); wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22); wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(2 * rate, 28); wav.writeUInt16LE(2, 32); wav.writeUInt16LE(16, 34); wav.write("data", 36);
  wav.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; ++i) wav.writeInt16LE(Math.round(4000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  writeFileSync(file, wav);
}

// The OpenAI-style service as far as the sweep needs it: the models list for the key, a
// transcription, and chat completions (plain or streamed) that answer with the text; and
// Deepgram's check of the same key, for a provider added by hand.
function startFakeOpenAI() {
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => { body += d; });
    req.on("end", () => {
      const json = (status, value) => res.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(value));
      if (req.url.startsWith("/v1/projects")) {
        if (req.headers.authorization === `Token ${KEY}`) json(200, { projects: [{ project_id: "sweep", name: "Sweep" }] });
        else json(401, { err_code: "INVALID_AUTH", err_msg: "Invalid credentials." });
      } else if (req.headers.authorization !== `Bearer ${KEY}`) {
        json(401, { error: { message: "Incorrect API key provided.", type: "invalid_request_error", code: "invalid_api_key" } });
      } else if (req.method === "GET" && req.url.startsWith("/v1/models")) {
        json(200, { object: "list", data: ["gpt-4o-mini", "gpt-4o", "whisper-1"].map((id) => ({ id, object: "model", created: 1715367049, owned_by: "system" })) });
      } else if (req.method === "POST" && req.url.startsWith("/v1/audio/transcriptions")) {
        json(200, { text: SPOKEN });
      } else if (req.method === "POST" && req.url.startsWith("/v1/chat/completions")) {
        if (body.includes('"stream":true')) {
          res.writeHead(200, { "content-type": "text/event-stream" });
          res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: SPOKEN } }] })}\n\n`);
          res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: {}, finish_reason: "stop" }] })}\n\n`);
          res.end("data: [DONE]\n\n");
        } else {
          json(200, { id: "chatcmpl-sweep", object: "chat.completion", model: "gpt-4o-mini",
            choices: [{ index: 0, message: { role: "assistant", content: SPOKEN }, finish_reason: "stop" }],
            usage: { prompt_tokens: 12, completion_tokens: 9, total_tokens: 21 } });
        }
      } else {
        res.writeHead(404).end();
      }
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// ---- checks that run in the page ----


// The screen on top: the innermost element under the window's centre that covers the whole
// window's column (a sheet's backdrop, a pager laid over the tabs, else the tab view or the page).
function sweepTopScreen() {
  const vw = document.documentElement.clientWidth, vh = window.innerHeight;
  const layers = [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility());
  if (layers.length) return layers[layers.length - 1];
  // The app's column may be narrower than a wide window.
  const column = document.getElementById("root").getBoundingClientRect();
  const left = Math.max(0, column.left), right = Math.min(vw, column.right);
  for (let a = document.elementFromPoint(vw / 2, vh / 2); a && a !== document.body; a = a.parentElement) {
    const b = a.getBoundingClientRect();
    if (b.left <= left && b.top <= 0 && b.right >= right && b.bottom >= vh) return a;
  }
  return document.body;
}

// The three per-screen checks; each finding is [kind, description].
function pageChecks() {
  const found = [];
  const vw = document.documentElement.clientWidth;
  const top = sweepTopScreen();
  const name = (el) => {
    const id = el.closest("[data-testid]");
    const text = (el.textContent || "").trim().replace(/\s+/g, " ").slice(0, 40);
    return `${el.dataset.kind || el.tagName.toLowerCase()}${id ? ` in ${id.dataset.testid}` : ""} "${text}"`;
  };
  const shown = (el) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  // Where an element's ink is: its text's own extent for a text, else its box.
  const extent = (el) => {
    if (el.classList.contains("icon") || el.dataset.kind === "Image") return el.getBoundingClientRect();
    const range = document.createRange();
    let r = null;
    for (const n of el.childNodes) {
      if (n.nodeType !== Node.TEXT_NODE || !n.textContent.trim()) continue;
      range.selectNodeContents(n);
      const b = range.getBoundingClientRect();
      if (!b.width) continue;
      r = r ? { left: Math.min(r.left, b.left), right: Math.max(r.right, b.right), top: Math.min(r.top, b.top), bottom: Math.max(r.bottom, b.bottom) }
            : { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
    }
    return r;
  };
  // Text and icons: inside the viewport, or inside something that scrolls sideways; a text
  // clipped by a box that does not scroll (a label cut inside its button) counts too, except
  // where the text is meant to end in an ellipsis or a line limit.
  const leaves = [...top.querySelectorAll("*"), ...[...document.querySelectorAll(".popup")].flatMap((p) => [...p.querySelectorAll("*")])].filter((el) => {
    if (el.closest(".tabbar") && !top.contains(el.closest(".tabbar"))) return false;
    if (el.classList.contains("icon")) return true;
    return [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
  });
  // What opens over the page on purpose (menus) may cover its texts.
  const POPUPS = ".popup, details[open] > .menu-items, .picker.open .options, .context-menu.open";
  const inks = [];
  for (const el of leaves) {
    if (!shown(el)) continue;
    const r = extent(el);
    if (!r || r.right - r.left < 1) continue;
    // Walks out through the boxes that clip, the text's own first (the lines a line limit
    // hides): a box that scrolls sideways shows what lies within its scrolled extent (not what
    // lies before its start); one that clips cuts what passes it.
    let left = 0, right = vw, meantToEnd = false, hidden = false, cut = null;
    let ink = { left: r.left, right: r.right }, inkTop = r.top, inkBottom = r.bottom;
    for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      if (cs.textOverflow === "ellipsis" || cs.webkitLineClamp !== "none") meantToEnd = true;
      if (a === document.body || (cs.overflowX === "visible" && cs.overflowY === "visible")) continue;
      const b = a.getBoundingClientRect();
      if (cs.overflowY !== "visible") {
        inkTop = Math.max(inkTop, b.top); inkBottom = Math.min(inkBottom, b.bottom);
        if (inkBottom <= inkTop) { hidden = true; break; }
      }
      if (cs.overflowX === "visible") continue;
      if (cs.overflowX === "auto" || cs.overflowX === "scroll") {
        const start = b.left - a.scrollLeft, end = start + a.scrollWidth;
        if (ink.left < start - 1 || ink.right > end + 1) { cut = [start, end]; break; }
        ink = { left: Math.max(ink.left, b.left), right: Math.min(ink.right, b.right) };
        if (ink.right <= ink.left) { hidden = true; break; }  // scrolled out of sight
        continue;
      }
      if (ink.right <= b.left || ink.left >= b.right) { hidden = true; break; }  // clipped away entirely
      left = Math.max(left, b.left); right = Math.min(right, b.right);
    }
    if (hidden) continue;
    if (!el.closest(POPUPS)) inks.push({ el, left: Math.max(ink.left, left), right: Math.min(ink.right, right), top: inkTop, bottom: inkBottom });
    if (cut) {
      found.push(["outside", `${name(el)} spans ${Math.round(r.left)}..${Math.round(r.right)}, before the start of what scrolls it (${Math.round(cut[0])}..${Math.round(cut[1])})`]);
    } else if (ink.left < left - 1 || ink.right > right + 1) {
      if (meantToEnd && ink.left >= -1 && ink.right <= vw + 1) continue;
      found.push(["outside", `${name(el)} spans ${Math.round(r.left)}..${Math.round(r.right)}, shown ${Math.round(left)}..${Math.round(right)}`]);
    } else if (r.top + window.scrollY < -1) {
      found.push(["outside", `${name(el)} starts at y=${Math.round(r.top + window.scrollY)}, above the page`]);
    }
  }
  // Texts drawn over one another (a bar's button over a sheet's first line, a step's text over
  // the page dots): two texts whose shown ink meets by more than a sliver.
  for (let i = 0; i < inks.length; i++) {
    for (let j = i + 1; j < inks.length; j++) {
      const a = inks[i], b = inks[j];
      // The page scrolls under its bars and the tab bar.
      const bars = ".tabbar, .navbar, .bar-bottom";
      if (a.el.contains(b.el) || b.el.contains(a.el) || a.el.closest(bars) !== b.el.closest(bars)) continue;
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left), h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 2 && h > 2) found.push(["overlap", `${name(a.el)} and ${name(b.el)} are drawn over each other`]);
    }
  }
  // Clickable elements: each centre, brought into view, is the element's own.
  const CLICKABLE = "button, summary, input, textarea, select, a[href], label.toggle";
  const clickable = (el) => el && el.closest(CLICKABLE);
  const scrollers = [document.scrollingElement, ...top.querySelectorAll("*")].filter((e) => e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth);
  const kept = scrollers.map((e) => [e, e.scrollLeft, e.scrollTop]);
  for (const el of top.querySelectorAll(CLICKABLE)) {
    if (!shown(el) || el.disabled || (top !== document.body && el.closest(".tabbar"))) continue;
    if (el.tagName === "INPUT" && el.closest("label.toggle")) continue;  // the switch's label is the control
    let b = el.getBoundingClientRect();
    if (b.width < 2 || b.height < 2) continue;
    el.scrollIntoView({ block: "center", inline: "nearest" });
    b = el.getBoundingClientRect();
    const x = b.left + b.width / 2, y = b.top + b.height / 2;
    if (x < 0 || x > vw || y < 0 || y > window.innerHeight) continue;  // out of reach: the text check tells
    const hit = document.elementFromPoint(x, y);
    if (hit && hit.closest(POPUPS)) continue;  // an open menu covers what is under it on purpose
    const other = clickable(hit);
    if (other && other !== el && !el.contains(other) && !other.contains(el))
      found.push(["covered", `${name(el)} at (${Math.round(x)},${Math.round(y)}) is under ${name(other)}`]);
  }
  for (const [e, l, t] of kept) { e.scrollLeft = l; e.scrollTop = t; }
  // Every control has a name a screen reader can say: its label, else its text; an icon's
  // ligature ("close", "more_horiz") is no name, nor a text hidden from the reader.
  const spoken = (el) => {
    let text = "";
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const p = n.parentElement;
      if (p.closest('[aria-hidden="true"]') && el.contains(p.closest('[aria-hidden="true"]'))) continue;
      const icon = p.closest("[data-symbol]");
      if (icon && el.contains(icon)) continue;
      text += n.textContent;
    }
    const labelled = [...el.querySelectorAll("[aria-label]")].filter((d) => !d.closest('[aria-hidden="true"]')).map((d) => d.getAttribute("aria-label"));
    return (text + " " + labelled.join(" ")).trim();
  };
  const nameOf = (el) => {
    const label = (el.getAttribute("aria-label") || "").trim();
    if (label) return label;
    if (el.matches("input, textarea, select")) return (el.placeholder || [...(el.labels || [])].map(spoken).join(" ") || el.title || "").trim();
    return spoken(el) || (el.title || "").trim();
  };
  for (const el of top.querySelectorAll(CLICKABLE)) {
    if (!shown(el) || (top !== document.body && el.closest(".tabbar"))) continue;
    if (el.tagName === "INPUT" && (el.type === "file" || el.closest("label.toggle"))) continue;  // named by its label
    const b = el.getBoundingClientRect();
    if (b.width < 2 || b.height < 2) continue;
    if (!nameOf(el)) {
      const symbols = [...el.querySelectorAll("[data-symbol]")].map((s) => s.dataset.symbol);
      found.push(["unnamed", `${name(el)}${symbols.length ? ` showing ${symbols.join(", ")}` : ""} has no accessible name`]);
    }
    const control = el.matches("label.toggle") ? el.querySelector("input") : el;
    if (!el.disabled && control && (control.tabIndex < 0 || control.closest("[inert]")))
      found.push(["keyboard", `${name(el)} cannot be reached with Tab`]);
  }
  // A view that takes clicks (the page marks it data-taps) is a button for the keyboard, named,
  // unless it is the backdrop of controls of its own or draws nothing (a dimming colour).
  for (const el of top.querySelectorAll("[data-taps]")) {
    if (!shown(el)) continue;
    const b = el.getBoundingClientRect();
    if (b.width < 2 || b.height < 2) continue;
    const holds = el.querySelector('button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])');
    const draws = !!el.textContent.trim() || !!el.querySelector(".icon, .image, svg");
    if (el.getAttribute("role") === "button") {
      if (el.tabIndex < 0) found.push(["keyboard", `${name(el)} takes clicks but not the focus`]);
      if (!nameOf(el)) found.push(["unnamed", `${name(el)} takes clicks and has no accessible name`]);
    } else if (!holds && draws) {
      found.push(["keyboard", `${name(el)} takes clicks but is no control (no role, no focus)`]);
    }
  }
  // Symbols the page has no icon for: marked by the page, or drawn with its stand-in glyph.
  for (const el of top.querySelectorAll("[data-symbol]")) {
    if (!shown(el)) continue;
    if (el.hasAttribute("data-unknown-symbol") || (el.textContent === "help_outline" && !el.dataset.symbol.startsWith("questionmark")))
      found.push(["symbol", `"${el.dataset.symbol}" (${name(el)})`]);
  }
  return found;
}

// ---- the walk ----

// `orvale` on a fresh home of its own, with the stand-in service and a microphone; `close()`
// ends it and removes the home.
export { KEY as SWEEP_KEY, SPOKEN as SWEEP_SPOKEN };
export async function startFreshApp(program, label) {
  const fake = await startFakeOpenAI();
  const home = mkdtempSync(join(tmpdir(), `orvale-sweep-${label}-`));
  const bin = join(home, "test-bin");
  mkdirSync(bin);
  // Links out of the app (privacy policy, a provider's console) only leave a note.
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${join(home, "xdg-open.log")}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o700);
  const microphone = join(home, "tone.wav");
  toneWAV(microphone);
  const env = {
    ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), PATH: `${bin}:${process.env.PATH}`,
    ORVALE_PROVIDER_URLS: `openai=http://127.0.0.1:${fake.address().port} deepgram=http://127.0.0.1:${fake.address().port}`,
    ORVALE_AUDIO_INPUT: `file:${microphone}`, BROWSER: "true",
  };
  delete env.ORVALE_CLOUD_FOLDER;
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const { child, url } = await startHost(program, ["--port", "0"], env);
  return {
    home, url: url.replace(/^Orvale is running at /, ""),
    close: () => { child.kill("SIGKILL"); fake.close(); rmSync(home, { recursive: true, force: true }); },
  };
}

// The first run as a new user makes it: the onboarding's pages with the OpenAI key checked,
// then one dictation transcribed by the service, so that History has a record. `visit(name)`
// is called on each screen on the way.
export async function firstRun(page, visit) {
  await onboard(page, visit);
  const byId = (id) => page.locator(`[data-testid="${id}"]`).first();
  await byId("home.record").click();
  await byId("recording.screen").waitFor({ timeout: 15000 });
  // A second and a half of the tone recorded, by the dictation's own clock.
  await page.waitForFunction(() => {
    const clock = document.querySelector('[data-testid="recording.duration"]')?.textContent.match(/(\d+):(\d+\.\d)/);
    return clock && Number(clock[1]) * 60 + Number(clock[2]) >= 1.5;
  }, null, { timeout: 15000 });
  await visit("Record › Dictation");
  await byId("recording.status").click();
  await page.waitForFunction(() => document.querySelector('[data-testid="recording.status"]')?.textContent === "Done!", null, { timeout: 60000 });
  await visit("Record › Dictation done");
  await byId("recording.card").click();  // a tap on the finished card closes the screen
  await byId("recording.screen").waitFor({ state: "detached", timeout: 15000 });
}

// The onboarding's pages, the OpenAI key checked against the stand-in; ends on the home screen.
export async function onboard(page, visit = async () => {}) {
  const byId = (id) => page.locator(`[data-testid="${id}"]`).first();
  await byId("onboarding").waitFor({ timeout: 30000 });
  await visit("Onboarding › Welcome");
  await byId("welcome.getStarted").click();
  await byId("howItWorks.continue").waitFor();
  await visit("Onboarding › How It Works");
  await byId("howItWorks.continue").click();
  await byId("keyboardSetup.skip").waitFor();
  await visit("Onboarding › Keyboard Setup");
  await byId("keyboardSetup.skip").click();
  await byId("apiKey.field").waitFor();
  await visit("Onboarding › API Key");
  await byId("apiKey.field").fill(KEY);
  await byId("apiKey.test").click();
  await byId("apiKey.validMark").waitFor({ timeout: 30000 });
  await byId("apiKey.next").click();
  await byId("allSet.getStarted").waitFor();
  await page.waitForFunction(() => {
    const b = document.querySelector('[data-testid="allSet.getStarted"]');
    return b && getComputedStyle(b).opacity === "1";
  }, null, { timeout: 10000 });
  await visit("Onboarding › All Set");
  await byId("allSet.getStarted").click();
  await byId("home").waitFor({ timeout: 15000 });
}

export async function sweep({ program, screenshot, width, height }) {
  const label = `${width}x${height}`;
  const artifacts = join(dirname(screenshot), "browser-artifacts", "sweep", label);
  rmSync(artifacts, { recursive: true, force: true });
  mkdirSync(artifacts, { recursive: true });
  const app = await startFreshApp(program, label);
  const defects = [];
  const visited = [];
  let browser;
  const started = Date.now();
  const note = (kind, screen, what) => { defects.push({ kind, screen, what }); };
  let cutShort = false;
  const debug = process.env.SWEEP_DEBUG ? (...a) => console.log("sweep:", ...a) : () => {};
  try {
    browser = await launchBrowser({ allowUnknownSymbols: true });  // the sweep counts them itself
    const { page } = browser;
    await page.setViewportSize({ width, height });
    const byId = (id) => page.locator(`[data-testid="${id}"]`).first();

    // The page has settled once no render came for a while and what just appeared has stopped
    // moving.
    const settle = (quiet = 200, most = 4000) => settled(page, { quiet, most });
    // An action the app answers (a click that pushes, presents or dismisses), then the settling:
    // the answer may come later than a quiet spell on a busy machine.
    const renders = () => page.evaluate(() => document.body.dataset.renders || "0");
    const answered = async (action) => {
      const before = await renders();
      await action();
      await page.waitForFunction((b) => (document.body.dataset.renders || "0") !== b, before, { timeout: 1500 }).catch(() => {});
      await settle();
    };
    const layerCount = () => page.evaluate(() => [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility()).length);
    // Whether the layers come down to `depth`: on two busy cores a dismissal is answered and
    // animated out later than any quiet spell, so the sweep waits for it before calling it a defect.
    const layersDropTo = (depth) => page.waitForFunction(
      (d) => [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility()).length <= d,
      depth, { timeout: 10000 }).then(() => true, () => false);

    // One screen: its checks and its screenshot.
    const visit = async (screen) => {
      await settle();
      for (const [kind, what] of await page.evaluate(`(() => { ${sweepTopScreen}; return (${pageChecks})(); })()`)) note(kind, screen, what);
      const n = String(visited.length + 1).padStart(3, "0");
      const file = join(artifacts, `${n}-${screen.replace(/[^A-Za-z0-9.&+-]+/g, "_").slice(0, 80)}.png`);
      await page.screenshot({ path: file, fullPage: (await layerCount()) === 0 });
      visited.push(screen);
    };

    // What is on top now, to tell whether a click opened something: the top layer and the title
    // of the page shown in it.
    const where = () => page.evaluate(() => {
      const layers = [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility());
      const top = layers.length ? layers[layers.length - 1] : document.body;
      const pages = [...top.querySelectorAll(".page")].filter((p) => p.checkVisibility());
      const titled = [...top.querySelectorAll("[data-title]")].filter((p) => p.checkVisibility());
      const title = titled.length ? titled[titled.length - 1].dataset.title : "";
      return { layers: layers.length, pages: pages.length, stack: top.querySelectorAll(".page").length, title,
        backs: [...top.querySelectorAll(".back")].filter((b) => b.checkVisibility()).length };
    });

    // The things on the current screen worth opening, each with a way to find it again.
    const candidates = () => page.evaluate(() => {
      const layers = [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility());
      const top = layers.length ? layers[layers.length - 1] : document.body;
      const shown = (el) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) && !el.disabled;
      const out = [];
      const seen = new Map();
      const add = (el, kind) => {
        if (!shown(el) || el.closest(".tabbar")) return;
        // A menu is named by its label, not by its items.
        const labelled = kind === "menu" ? el.querySelector("summary, .current, .menu-label, .label") || el : el;
        const text = (labelled.textContent || "").trim().replace(/\s+/g, " ").slice(0, 60);
        const key = el.dataset.testid ? `#${el.dataset.testid}` : `${kind}:${text}`;
        const nth = seen.get(key) || 0;
        seen.set(key, nth + 1);
        if (nth > 0 && el.dataset.testid) return;  // one of a repeated row
        out.push({ kind, key, nth, testid: el.dataset.testid || "", text, symbol: el.querySelector("[data-symbol]")?.dataset.symbol || "" });
      };
      for (const el of top.querySelectorAll('[data-kind="NavigationLink"]')) add(el, "link");
      for (const el of top.querySelectorAll('button[data-kind="Button"]')) {
        const text = (el.textContent || "").trim();
        const symbols = [...el.querySelectorAll("[data-symbol]")].map((s) => s.dataset.symbol);
        if (/^(add|new|create)\b/i.test(text.replace(/^[a-z_]+(?=[A-Z])/, "")) || symbols.some((s) => /^plus(\.circle|\.app)?(\.fill)?$/.test(s)))
          add(el, "add");
        else if (symbols.some((s) => s.startsWith("line.3.horizontal.decrease"))) add(el, "filter");
      }
      for (const el of top.querySelectorAll('[data-kind="Menu"]')) add(el, "menu");
      for (const el of top.querySelectorAll('[data-kind="Picker"]')) {
        if (el.classList.contains("menu")) add(el, "menu");
      }
      return out;
    });
    const locate = (c) => page.locator(c.testid ? `[data-testid="${c.testid}"]` :
      c.kind === "link" ? '[data-kind="NavigationLink"]' : c.kind === "menu" ? '[data-kind="Menu"], [data-kind="Picker"].menu' : 'button[data-kind="Button"]',
      c.testid ? {} : { hasText: c.text }).filter({ visible: true }).nth(c.testid ? 0 : c.nth);
    const opener = (c) => (c.kind === "menu" ? locate(c).locator("summary, .current, .menu-label").first() : locate(c));

    // A sheet's own way out: a visible Cancel, Done or Close, or a close symbol.
    const closeControl = () => page.evaluate(() => {
      const layers = [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility());
      const top = layers[layers.length - 1];
      if (!top) return null;
      const buttons = [...top.querySelectorAll("button")].filter((b) => b.checkVisibility() && !b.disabled);
      const score = (b) => {
        const t = (b.textContent || "").trim();
        const s = [...b.querySelectorAll("[data-symbol]")].map((e) => e.dataset.symbol);
        if (/^(Cancel|Close)$/.test(t)) return 3;
        if (s.some((x) => x === "xmark" || x.startsWith("xmark.circle"))) return 2;
        if (/^Done$/.test(t)) return 1;
        return 0;
      };
      const best = buttons.map((b, i) => [score(b), i]).filter(([s]) => s > 0).sort((a, b) => b[0] - a[0])[0];
      if (!best) return null;
      buttons[best[1]].setAttribute("data-sweep-close", "");
      return (buttons[best[1]].textContent || "").trim();
    });
    // Closes whatever sheets are open above `depth` layers, however it can.
    const closeLayersTo = async (depth) => {
      for (let i = 0; i < 6 && (await layerCount()) > depth; i++) {
        await answered(async () => {
          if (i < 3) await page.keyboard.press("Escape");
          else if (await closeControl()) await page.locator("[data-sweep-close]").last().click({ timeout: CLICK_WAIT }).catch(() => {});
        });
      }
    };
    const goBack = async () => {
      const back = page.locator(".back").filter({ visible: true });
      if (!(await back.count())) return false;
      await answered(() => back.last().click({ timeout: CLICK_WAIT }).catch(() => {}));
      return true;
    };

    // ---- the keyboard alone ----
    // Focuses `handle`, which must be in the keyboard's order, marks it as the opener and presses
    // Enter on it; false (and a defect) when it cannot take the focus.
    const pressOpener = async (screen, handle) => {
      const ok = await handle.evaluate((el) => {
        for (const e of document.querySelectorAll("[data-sweep-opener]")) e.removeAttribute("data-sweep-opener");
        el.setAttribute("data-sweep-opener", el.dataset.testid || (el.textContent || "").trim());
        el.focus();
        return document.activeElement === el && el.tabIndex >= 0 && !el.closest("[inert]");
      }).catch(() => false);
      if (!ok) { note("keyboard", screen, "what opens it cannot take the focus"); return false; }
      await page.keyboard.press("Enter");
      return true;
    };
    // Where the focus is: in the layer in front (the open popup, else the top sheet), whether what
    // lies under the top sheet is inert, and on its opener (or what draws the opener's view again).
    const focusState = () => page.evaluate(() => {
      const popup = document.querySelector("#layers > .popup");
      const layers = [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility());
      const sheet = layers[layers.length - 1] || null, front = popup || sheet;
      const a = document.activeElement;
      const behind = sheet ? [document.getElementById("root"), ...document.getElementById("layers").children]
        .filter((e) => e !== sheet && e !== popup && !e.inert).map((e) => e.id || e.className) : [];
      const opener = document.querySelector("[data-sweep-opener]");
      const was = opener ? opener.getAttribute("data-sweep-opener") : null;
      const same = !!a && a !== document.body && (a === opener || (was !== null && !opener?.isConnected &&
        (a.dataset.testid || (a.textContent || "").trim()) === was));
      const what = a ? `${a.dataset?.kind || a.tagName.toLowerCase()} "${(a.getAttribute("aria-label") || a.textContent || "").trim().slice(0, 30)}"` : "nothing";
      return { inside: !!front && !!a && front.contains(a), behind, onOpener: a === opener || same, what };
    });
    // Tab and Shift+Tab go round the controls of the layer in front: three steps stay inside it,
    // and from its last control Tab comes to its first, Shift+Tab back to its last.
    const tabsGoRound = async (screen) => {
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press("Tab");
        const st = await focusState();
        if (!st.inside) { note("keyboard", screen, `Tab took the focus out of it, to ${st.what}`); return; }
      }
      const ends = await page.evaluate(() => {
        const popup = document.querySelector("#layers > .popup");
        const layers = [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility());
        const front = popup || layers[layers.length - 1];
        const items = [...front.querySelectorAll("button, [href], input, select, textarea, summary, [tabindex]")].filter((el) =>
          el.tabIndex >= 0 && !el.disabled && !el.closest("[inert]") && el.checkVisibility({ visibilityProperty: true }));
        for (const e of document.querySelectorAll("[data-sweep-end]")) e.removeAttribute("data-sweep-end");
        if (!items.length) return 0;
        items[items.length - 1].setAttribute("data-sweep-end", "last");
        items[0].setAttribute("data-sweep-end", items.length > 1 ? "first" : "last");  // one control: the focus stays on it
        items[items.length - 1].focus();
        return items.length;
      });
      if (!ends) return;
      const at = () => page.evaluate(() => document.activeElement?.getAttribute("data-sweep-end") || "");
      await page.keyboard.press("Tab");
      if ((await at()) !== (ends > 1 ? "first" : "last")) note("keyboard", screen, `Tab from its last control does not come to its first (${(await focusState()).what})`);
      await page.keyboard.press("Shift+Tab");
      if ((await at()) !== "last") note("keyboard", screen, `Shift+Tab from its first control does not come to its last (${(await focusState()).what})`);
    };
    // A layer just opened with the keyboard: the focus in it, the page behind inert, Tab going
    // round; then Escape must close it (`closed()`) and give the focus back to its opener.
    const keyboardWalk = async (screen, closed) => {
      const st = await focusState();
      if (!st.inside) note("keyboard", screen, `the focus is not in it when it opens (it is on ${st.what})`);
      if (st.behind.length) note("keyboard", screen, `what lies behind it still takes keys and clicks: ${st.behind.join(", ")}`);
      await tabsGoRound(screen);
      await answered(() => page.keyboard.press("Escape"));
      if (!(await closed())) { note("sheet", screen, "Escape did not close it"); return; }
      await settle();
      const back = await focusState();
      if (!back.onOpener) note("keyboard", screen, `closed, the focus is not back on what opened it (it is on ${back.what})`);
    };

    // A sheet opened by `open`: visited, closed by its own control, opened again with the keyboard
    // and walked with it (keyboardWalk), which closes it with Escape.
    const sheet = async (screen, open, opener, depth) => {
      await visit(screen);
      const control = await closeControl();
      if (!control) note("sheet", screen, "no visible Cancel, Done, Close or close symbol");
      else {
        await answered(() => page.locator("[data-sweep-close]").last().click({ timeout: CLICK_WAIT }).catch(() => {}));
        if (!(await layersDropTo(depth))) note("sheet", screen, `"${control}" did not close it`);
      }
      await closeLayersTo(depth);
      const opened = () => page.waitForFunction((d) => [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility()).length > d,
        depth, { timeout: 5000 }).catch(() => {});
      if (!(await pressOpener(screen, opener))) await open();
      await opened();
      await settle();
      if ((await layerCount()) <= depth) note("sheet", screen, "it did not open again with the keyboard");
      else await keyboardWalk(screen, () => layersDropTo(depth));
      await closeLayersTo(depth);
    };

    // A menu: open, Escape; open, a click outside; open, its label again.
    const menuOpen = (c) => locate(c).evaluate((el) => (el.tagName === "DETAILS" ? el.open : el.classList.contains("open"))).catch(() => false);
    // A point of the top screen that nothing clickable covers, for a click beside a menu.
    const besides = () => page.evaluate(() => {
      const layers = [...document.querySelectorAll(".modal-backdrop")].filter((l) => l.checkVisibility());
      const top = layers.length ? layers[layers.length - 1].querySelector(".modal") : document.body;
      const b = top.getBoundingClientRect(), vw = document.documentElement.clientWidth, vh = window.innerHeight;
      for (let y = Math.max(b.top, 0) + 4; y < Math.min(b.bottom, vh) - 4; y += 12) {
        for (let x = Math.max(b.left, 0) + 4; x < Math.min(b.right, vw) - 4; x += 24) {
          const hit = document.elementFromPoint(x, y);
          if (hit && top.contains(hit) && !hit.closest("button, summary, input, textarea, select, a, label, details, .popup, [data-kind=PickerOption], .tabbar, .menu-items, .options"))
            return { x, y };
        }
      }
      return { x: 2, y: 2 };
    });
    const menu = async (screen, c) => {
      const o = opener(c);
      await o.click({ timeout: CLICK_WAIT });
      await settle();
      if (!(await menuOpen(c))) { note("menu", screen, "a click on its label does not open it"); return; }
      await visit(screen);
      await page.keyboard.press("Escape");
      await settle();
      if (await menuOpen(c)) note("menu", screen, "Escape does not close it");
      if (!(await menuOpen(c))) await o.click({ timeout: CLICK_WAIT });
      await settle();
      const { x, y } = await besides();
      await page.mouse.click(x, y);
      await settle();
      if (await menuOpen(c)) note("menu", screen, "a click outside does not close it");
      if (!(await menuOpen(c))) await o.click({ timeout: CLICK_WAIT });
      await settle();
      await o.click({ timeout: CLICK_WAIT, force: true }).catch(() => {});
      await settle();
      if (await menuOpen(c)) {
        note("menu", screen, "a second click on its label does not close it");
        await locate(c).evaluate((el) => { if (el.tagName === "DETAILS") el.open = false; el.classList.remove("open"); });
        return;
      }
      // The keyboard alone: Enter on its label opens it, the focus is on an item, Tab goes round
      // its items, Escape closes it and the focus is on its label again.
      if (!(await pressOpener(screen, o))) return;
      await settle();
      if (!(await menuOpen(c))) { note("menu", screen, "Enter on its label does not open it"); return; }
      await keyboardWalk(screen, async () => !(await menuOpen(c)));
    };

    // The screen shown now and what opens from it: links (while `links` levels remain), the
    // sheets of its Add and filter buttons, its menus.
    const explore = async (screen, links, opened = new Set()) => {
      const here = await where();
      for (const c of await candidates()) {
        if (opened.has(c.key)) continue;
        if (c.kind === "link" && links <= 0) continue;
        opened.add(c.key);
        debug(`${screen}: ${c.kind} ${c.key}`, JSON.stringify(here));
        if (Date.now() - started > budget) { cutShort = true; return; }
        if (c.kind === "menu") {
          await menu(`${screen} › menu ${c.text || c.testid}`, c).catch((e) => note("menu", screen, `${c.key}: ${e.message.split("\n")[0]}`));
          await restore(screen, here);
          continue;
        }
        try {
          await locate(c).scrollIntoViewIfNeeded({ timeout: CLICK_WAIT });
          await answered(() => locate(c).click({ timeout: CLICK_WAIT }));
        } catch (e) {
          note("covered", screen, `${c.key} cannot be clicked: ${e.message.split("\n")[0]}`);
          continue;
        }
        const now = await ledTo(here);
        if (now.layers > here.layers) {
          const title = now.title || c.text;
          await sheet(`${screen} › sheet ${title}`, async () => {
            await locate(c).click({ timeout: CLICK_WAIT }).catch(() => {});
          }, locate(c), here.layers);
        } else if (now.pages > here.pages || now.stack > here.stack || now.title !== here.title || now.backs > here.backs) {
          const title = now.title || c.text;
          await visit(`${screen} › ${title}`);
          if (links > 1) await explore(`${screen} › ${title}`, links - 1);
          else await exploreSheetsOnly(`${screen} › ${title}`);
        }
        await restore(screen, here);
      }
    };
    // Where a click on a link or an Add button led: a sheet or page may be drawn well after the
    // click on a loaded machine, so the walk waits a while for one before it takes the click to
    // have opened nothing.
    const ledTo = async (here) => {
      let now = here;
      await until(async () => JSON.stringify(now = await where()) !== JSON.stringify(here), "a screen the click led to", 5000)
        .catch(() => {});
      if (JSON.stringify(now) !== JSON.stringify(here)) { await settle(); now = await where(); }
      return now;
    };
    // Back to the screen the walk was on: sheets closed, pushed pages left, menus shut.
    const restore = async (screen, here) => {
      if (await page.locator(".popup").count()) await page.keyboard.press("Escape");
      for (let i = 0; i < 6; i++) {
        const now = await where();
        if (JSON.stringify(now) === JSON.stringify(here)) return;
        if (now.layers > here.layers) await closeLayersTo(here.layers);
        else if (!(await goBack())) break;
      }
      if (JSON.stringify(await where()) !== JSON.stringify(here)) note("walk", screen, `could not get back to it: ${JSON.stringify(await where())} instead of ${JSON.stringify(here)}`);
    };
    const exploreSheetsOnly = (screen) => explore(screen, 0);

    // The walk stops opening more once this long has gone (well inside the test's timeout); the
    // summary says so.
    const budget = 420000;
    await page.goto(app.url);
    await firstRun(page, visit);

    // ---- the tabs ----
    const tabs = await page.locator(".tabbar button").allTextContents();
    for (const tabText of tabs) {
      const tab = tabText.replace(/^[a-z_]+/, "");
      await answered(() => page.locator(".tabbar button", { hasText: tab }).click());
      // A segmented picker at the top of the tab chooses what it shows: each choice is a screen.
      const segments = await page.evaluate(() => [...document.querySelectorAll(".tab:not(.inactive) .picker:not(.menu):not(.wheel) .option")]
        .filter((o) => o.checkVisibility()).slice(0, 6).map((o) => o.textContent.trim()));
      const choices = segments.length ? segments : [""];
      for (const choice of choices) {
        if (choice) {
          await page.locator(".tab:not(.inactive) .picker .option", { hasText: choice }).first().click();
          await settle();
        }
        const screen = choice ? `${tab} › ${choice}` : tab;
        await visit(screen);
        await explore(screen, tab === "Settings" ? 2 : 1);
      }
      // History's rows: a tap shows no swipe buttons over the card.
      if (tab === "History") {
        const row = page.locator('[data-testid="history.row"]').first();
        if (await row.count()) {
          await row.click({ position: { x: 40, y: 20 } }).catch(() => {});
          await settle();
          await visit("History › row tapped");
          await closeLayersTo(0);
        }
      }
    }
  } catch (e) {
    note("walk", visited[visited.length - 1] || "start", e.message.split("\n")[0]);
    if (browser) await browser.page.screenshot({ path: join(artifacts, "failure.png") }).catch(() => {});
  } finally {
    if (browser) await browser.close();
    app.close();
  }
  const kinds = {};
  for (const d of defects) kinds[d.kind] = (kinds[d.kind] || 0) + 1;
  const lines = defects.map((d) => `DEFECT ${d.kind} on ${d.screen}: ${d.what}`);
  for (const line of lines) console.log(line);
  writeFileSync(join(artifacts, "defects.txt"), lines.join("\n") + "\n");
  console.log(`sweep at ${label}: ${visited.length} screens visited in ${Math.round((Date.now() - started) / 1000)} s${cutShort ? " (cut short by its time budget)" : ""}; ` +
    `defects ${JSON.stringify(kinds)}; screenshots in ${artifacts}`);
  if (defects.length) {
    console.error(`FAIL: the sweep at ${label} found ${defects.length} defects`);
    process.exitCode = 1;
  }
  return { visited, defects };
}
