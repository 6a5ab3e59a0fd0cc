// What the browser tests share: failing with a message, starting a host that prints its
// address on its first line, and Debian's Chromium, headless, on a throw-away profile.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const fail = (msg) => { console.error("FAIL:", msg); process.exitCode = 1; throw new Error(msg); };
export const check = (cond, msg) => { if (!cond) fail(msg); };

// Starts `program` and resolves with the child and the address it printed.
export async function startHost(program, args = [], env = process.env) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "inherit"], env });
  const url = await new Promise((resolve, reject) => {
    let buf = "";
    child.stdout.on("data", (d) => { buf += d; const line = buf.split("\n")[0]; if (buf.includes("\n")) resolve(line.trim()); });
    child.on("exit", (code) => reject(new Error(`server exited ${code}`)));
  });
  return { child, url };
}

// A browser context with its first page; close() also removes the profile. Every symbol a page
// drew without an icon (the page marks it data-unknown-symbol) fails the test at close(), by the
// exit code rather than a throw, unless the test shows one on purpose (`allowUnknownSymbols`).
// `keepPolicy` keeps the page's content security policy, as a user's browser does.
export async function launchBrowser({ allowUnknownSymbols = false, keepPolicy = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "orvale-chromium-"));
  try {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      bypassCSP: !keepPolicy,  // lets the test evaluate its wait conditions; the page itself keeps the policy
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    const unknownSymbols = new Set();
    await context.exposeBinding("__orvaleUnknownSymbol", (_source, name) => { unknownSymbols.add(name); });
    await context.addInitScript(() => {
      const note = (el) => {
        if (el.nodeType !== 1) return;
        for (const e of [el, ...el.querySelectorAll("[data-unknown-symbol]")])
          if (e.hasAttribute("data-unknown-symbol")) window.__orvaleUnknownSymbol(e.dataset.symbol || "");
      };
      new MutationObserver((records) => {
        for (const r of records) {
          if (r.type === "attributes") note(r.target);
          else for (const n of r.addedNodes) note(n);
        }
      }).observe(document.documentElement || document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-unknown-symbol"] });
    });
    const page = context.pages()[0] || await context.newPage();
    return {
      context, page, unknownSymbols,
      close: async () => {
        await context.close();
        rmSync(profile, { recursive: true, force: true });
        // Failing without a throw lets the caller's clean-up after close() still run.
        if (unknownSymbols.size && !allowUnknownSymbols) {
          console.error("FAIL:", `symbols drawn without an icon: ${[...unknownSymbols].join(", ")}`);
          process.exitCode = 1;
        }
      },
    };
  } catch (e) {
    rmSync(profile, { recursive: true, force: true });
    throw e;
  }
}

// Counts the sockets every page of `context` opens (window.__sockets): a page that stays
// connected opens one, one dropped by the app and reconnecting opens more.
export async function countSockets(context) {
  await context.addInitScript(() => {
    const Native = window.WebSocket;
    window.__sockets = 0;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        window.__sockets += 1;
      }
    };
  });
}

// `orvale-keyboard` on a fresh home whose PATH finds no app (the keyboard's URLs have nowhere
// to go); resolves with the child, its page address, the home and a promise of its exit.
export async function startKeyboard(program, prefix = "orvale-keyboard-") {
  const home = mkdtempSync(join(tmpdir(), prefix));
  mkdirSync(join(home, "bin"));
  const env = { ...process.env, ORVALE_HOME: home, PATH: join(home, "bin") };
  const { child, url } = await startHost(program, ["--port", "0"], env);
  const exited = new Promise((resolve) => child.on("exit", (code, sig) => resolve(code ?? sig)));
  return { child, home, exited, url: url.replace(/^Orvale Keyboard is running at /, "") };
}

// The middle of what `selector` finds first (a key), in page coordinates.
export async function centerOf(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

// A touch on the keyboard's page with the pointer, as a finger gives one: down at `at` (a point,
// or the middle of what a selector finds), `hold` awaited while it stays there, then through
// each of `path`'s offsets from `at` ([dx, dy]), and up (also when `hold` fails).
export async function touch(page, at, { hold, path = [] } = {}) {
  const start = typeof at === "string" ? await centerOf(page, at) : at;
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  try {
    if (hold) await hold();
    for (const [dx, dy] of path) await page.mouse.move(start.x + dx, start.y + dy);
  } finally {
    await page.mouse.up();
  }
}

// The offsets of a straight drag of `steps` steps of (dx, dy) each.
export const dragPath = (steps, dx, dy = 0) => Array.from({ length: steps }, (_, i) => [(i + 1) * dx, (i + 1) * dy]);

// A swipe to the left over the keyboard's voice face, which slides to the typing face.
export async function slideToTypingFace(page) {
  const root = `[data-testid="keyboard.root"]`, face = `[data-testid="keyboard.typingFace"]`;
  const box = await page.locator(root).boundingBox();
  await touch(page, { x: box.x + box.width - 20, y: box.y + 30 }, { path: dragPath(8, -25) });
  await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).opacity === "1", face);
}
