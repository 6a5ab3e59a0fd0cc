// Typing on the keyboard's page in a browser: `orvale-keyboard` on a fresh home, its page in
// Debian's Chromium, the typing face shown. Clicking keys types into the host field, a held
// letter offers its accents, a held delete key repeats, a held and dragged space bar moves the
// caret, the host field keeps its focus all along, and quick settings change the spoken
// language and hide the prediction row. It reports how long a letter takes from
// the pointer's release to the host field showing it (a figure, not a pass mark).
// usage: node keyboard_typing.test.mjs <orvale-keyboard> <screenshot.png>
import { rmSync } from "node:fs";
import { check, dragPath, fail, launchBrowser, startKeyboard, touch } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
// No app runs and none may start: the keyboard's URLs have nowhere to go.
const { child, home, exited, url } = await startKeyboard(program, "orvale-keyboard-typing-");
const id = (name) => `[data-testid="${name}"]`;
let browser;
let step = "starting";
try {
  browser = await launchBrowser();
  const { page } = browser;
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // Each message from the keyboard is looked at once the page has applied it: the first one
  // that changes the host field after a pointer's release gives that key's time.
  await page.addInitScript(() => {
    const seen = { up: 0, last: null, times: [] };
    window.__typing = seen;
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener("message", () => setTimeout(() => {
          const field = document.querySelector('[data-testid="host.field"]');
          if (!field || field.value === seen.last) return;
          if (seen.up) seen.times.push(performance.now() - seen.up);
          seen.up = 0;
          seen.last = field.value;
        }, 0));
      }
    };
    document.addEventListener("pointerup", () => { seen.up = performance.now(); }, true);
  });
  await page.goto(url);
  await page.locator(id("voice.main")).waitFor();
  await page.locator(id("voice.keyboardSwitch")).click();
  await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).opacity === "1", id("keyboard.typingFace"));

  const field = page.locator(id("host.field"));
  await field.click();
  const focused = () => page.evaluate(() => document.activeElement?.dataset?.testid);
  const value = () => field.inputValue();
  const waitForValue = (expected) => page.waitForFunction(([sel, v]) => document.querySelector(sel).value === v,
    [id("host.field"), expected], { timeout: 5000 });
  // Holds a key down until `reached` resolves, then lets it go: a loaded machine can take
  // longer than a person's hold to answer it.
  const holdUntil = (name, reached) => touch(page, id(name), { hold: reached });

  step = "typing hello";
  // Clicking "hello", one key at a time as a person does.
  let typed = "";
  for (const letter of "hello") {
    await page.locator(id(`key.${letter}`)).click();
    typed += letter;
    await waitForValue(typed);
  }
  check((await focused()) === "host.field", `the host field lost its focus to ${await focused()}`);

  step = "the accent";
  // Holding "e" offers its accents; clicking "é" inserts it as it is.
  // The key measures the hold at its release: a hold is a length of time, past the key's 0.4 s,
  // and nothing on the page shows it before the release.
  await holdUntil("key.e", () => page.waitForTimeout(600));
  await page.locator(id("accentPopup")).waitFor({ timeout: 5000 });
  await page.locator(id("accent.0")).click();
  await waitForValue("helloé");
  await page.locator(id("accentPopup")).waitFor({ state: "detached", timeout: 5000 });

  step = "the delete repeat";
  // More text, then a held delete key: it repeats after 0.4 s, faster and faster.
  // (No space: the space bar would correct the word.)
  const longer = "helloéworldagain";
  for (const key of "worldagain") await page.locator(id(`key.${key}`)).click();
  await waitForValue(longer);
  await holdUntil("key.delete", () => page.waitForFunction(([sel, n]) => document.querySelector(sel).value.length <= n,
    [id("host.field"), longer.length - 4], { timeout: 10000 }).catch(() => {}));
  // Let go, it stops: once the keyboard has taken the release (a loaded machine takes it later
  // than a hand lets go), the text settles, and then it stays as it is.
  // The keyboard shows nothing of having taken the release but the text's standing still: the
  // test waits for a spell of time with no change, as often as the text still moved.
  let afterDelete = await value();
  for (const settleBy = Date.now() + 10000; Date.now() < settleBy; ) {
    await page.waitForTimeout(700);
    const now = await value();
    if (now === afterDelete) break;
    afterDelete = now;
  }
  check(afterDelete.length > 0 && afterDelete.length <= longer.length - 4 && longer.startsWith(afterDelete),
    `a held delete key left "${afterDelete}"`);
  // Nothing to wait for: a let-go key must not repeat, so the test gives a repeat a second.
  await page.waitForTimeout(1000);
  check((await value()) === afterDelete, `the delete key went on after it was let go: "${await value()}"`);

  step = "the cursor drag";
  // Holding the space bar half a second enters cursor mode; dragging left moves the caret.
  const caret = () => field.evaluate((e) => e.selectionStart);
  const before = await caret();
  await touch(page, id("key.space"), {
    hold: () => page.locator(id("cursorModeOverlay")).waitFor({ timeout: 5000 }),  // shown while held
    path: dragPath(6, -10),
  });
  await page.waitForFunction(([sel, was]) => document.querySelector(sel).selectionStart < was, [id("host.field"), before],
    { timeout: 5000 });
  check((await value()) === afterDelete, `cursor mode typed: "${await value()}"`);
  check((await focused()) === "host.field", `the host field lost its focus to ${await focused()}`);

  // Quick settings: a language picked from its menu, the prediction row switched off; once
  // closed the keys come back without the row and the keyboard is lower.
  step = "quick settings";
  const times = await page.evaluate(() => window.__typing.times);
  const height = async () => (await page.locator(id("keyboard")).boundingBox()).height;
  const tall = await height();
  await page.locator(id("predictionRow.settings")).click();
  await page.locator(id("quickSettings")).waitFor({ timeout: 5000 });
  const language = page.locator(id("quickSettings.spokenLanguage"));
  await language.locator(".current").click();
  await page.locator(".popup").getByText("Polish").click();  // the options open above the page
  await page.waitForFunction((sel) => document.querySelector(sel).textContent.includes("Polish"),
    `${id("quickSettings.spokenLanguage")} .current`, { timeout: 5000 });
  await page.locator(id("quickSettings.showPredictionRow")).locator("input").click();
  await page.locator(id("quickSettings.close")).click();
  await page.locator(id("qwerty")).waitFor({ timeout: 5000 });
  await page.waitForFunction(([sel, was]) => document.querySelector(sel).getBoundingClientRect().height < was,
    [id("keyboard"), tall], { timeout: 5000 });
  check((await page.locator(id("predictionRow")).count()) === 0, "the prediction row is still shown");

  step = "keys after a long paste";
  // A 100 KB paste with emoji in it, then a key at its end, one in its middle and a delete: each
  // reaches the field as an edit at the caret (offsets past the emoji count them right) and the
  // rest of the text stays as it was. (The page's own text area lays out its whole text on every
  // change, so the paste is kept to a size the browser redraws quickly.)
  const piece = "so the meeting moves to thursday ".repeat(30) + "\u{1F600} ";
  const pasted = piece.repeat(100);
  await field.evaluate((e, text) => {
    e.focus();
    e.value = text;
    e.setSelectionRange(text.length, text.length);
    e.dispatchEvent(new Event("input", { bubbles: true }));
  }, pasted);
  const waitLong = (expected) => page.waitForFunction(([sel, v]) => document.querySelector(sel).value === v,
    [id("host.field"), expected], { timeout: 30000, polling: 100 });
  await page.locator(id("key.a")).click();
  await waitLong(pasted + "a");
  const middle = piece.length * 50;  // after an emoji and its space
  await field.evaluate((e, at) => {
    e.setSelectionRange(at, at);
    e.dispatchEvent(new KeyboardEvent("keyup", { bubbles: true }));
  }, middle);
  const started = Date.now();
  await page.locator(id("key.b")).click();
  await waitLong(pasted.slice(0, middle) + "b" + pasted.slice(middle) + "a");
  const midKey = Date.now() - started;
  check((await caret()) === middle + 1, `after the key in the middle the caret is at ${await caret()}, not ${middle + 1}`);
  await page.locator(id("key.delete")).click();
  await waitLong(pasted + "a");
  console.log(`a key in the middle of a 100 KB field: ${midKey} ms from the click to the field showing it`);

  if (times.length) {
    const mean = times.reduce((a, b) => a + b, 0) / times.length;
    console.log(`pointer-up to letter shown: mean ${mean.toFixed(1)} ms, slowest ${Math.max(...times).toFixed(1)} ms over ${times.length} keys`);
  }
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  await page.screenshot({ path: screenshot, fullPage: true });
  child.kill("SIGTERM");
  const code = await exited;
  check(code === 0, `orvale-keyboard ended with ${code}`);
  console.log("keyboard typing browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(`${step}: ${e}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
