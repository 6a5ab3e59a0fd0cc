// The way between the keyboard's faces and the Full Access notice, through the page in Chromium:
// `orvale-keyboard` on a fresh home (Full Access off, no app). On the typing face the mic shows
// the Full Access notice and asks the app nothing; a swipe to the right that begins on the keys
// goes back to the voice face and types nothing, and the voice face is what a reload shows; the
// voice face's main button shows the notice too, and switching Full Access on takes it away. At
// 390 the voice face's arches lie inside the keyboard and clear of its top row. The typing face
// is worked with the desktop's keys too: Tab from the field goes round the toolbar, the
// prediction row and every key, each a button with a name (none of the voice face slid aside),
// Enter or Space on a key types it, and a picker opened from the toolbar holds the keyboard
// until Escape closes it. A key held with Enter offers its accents as a menu the arrows go
// through: Enter or Space types the one chosen, Escape closes it typing nothing, and the focus
// goes back to the key. Enter held on the voice face's main button is its long press (edit
// mode), and a shorter press its tap.
// usage: node keyboard_faces.test.mjs <orvale-keyboard> <screenshot.png>
import { rmSync } from "node:fs";
import { check, dragPath, fail, launchBrowser, slideToTypingFace, startKeyboard, touch } from "./harness.mjs";
import { settled } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);
const { child, home, exited, url } = await startKeyboard(program, "orvale-keyboard-faces-");
const id = (name) => `[data-testid="${name}"]`;
let browser;
let step = "starting";
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 390, height: 844 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const shown = (name) => page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).opacity === "1", id(name),
    { timeout: 10000 });
  await page.goto(url);
  await page.locator(id("voice.main")).waitFor();

  // At a phone's width the voice face's arches lie inside the keyboard and clear of the top
  // row's pills (the Power arch was cut at the top, Translate/Context drawn over the pills).
  step = "the voice face's layout at 390";
  // The face's spring settles: the app has answered the frames the page reported and nothing
  // moves any more.
  await settled(page, { quiet: 300, most: 10000 });
  const layout = await page.evaluate(() => {
    const box = (el) => { const b = el.getBoundingClientRect(); return { l: b.left, t: b.top, r: b.right, b: b.bottom }; };
    const keyboard = box(document.querySelector('[data-testid="keyboard"]'));
    const arches = [...document.querySelectorAll('[data-testid^="arch."]')].map((e) => ({ name: e.dataset.testid, ...box(e) }));
    const pills = [...document.querySelectorAll('[data-testid="voice.topRow"] button')].map((e) => ({ name: e.textContent.trim(), ...box(e) }));
    const meet = (a, b) => Math.min(a.r, b.r) - Math.max(a.l, b.l) > 1 && Math.min(a.b, b.b) - Math.max(a.t, b.t) > 1;
    return { outside: arches.filter((a) => a.t < keyboard.t - 1 || a.l < keyboard.l - 1 || a.r > keyboard.r + 1).map((a) => a.name),
      over: arches.flatMap((a) => pills.filter((p) => meet(a, p)).map((p) => `${a.name} over ${p.name}`)), count: arches.length };
  });
  check(layout.count === 3, `the voice face shows ${layout.count} arches`);
  check(layout.outside.length === 0, `arches cut by the keyboard's edge: ${layout.outside.join(", ")}`);
  check(layout.over.length === 0, `arches drawn over the top row: ${layout.over.join(", ")}`);

  // Enter held past the main button's long press switches edit mode and taps nothing when let
  // go (the Full Access notice is the tap's; the second hold's answer comes after the first
  // release's); a shorter press is the tap.
  step = "the main button's long press with the keyboard";
  const main = page.locator(id("voice.main"));
  const notice = page.locator(id("fullAccessNotice"));
  await main.focus();
  check((await main.getAttribute("aria-description")) === "Hold for edit mode", `${step}: its hint is ${await main.getAttribute("aria-description")}`);
  for (const state of ["attached", "detached"]) {
    await page.keyboard.down("Enter");
    await main.getByText("Edit text").waitFor({ state, timeout: 10000 });
    await page.keyboard.up("Enter");
  }
  check((await notice.count()) === 0, `${step}: letting go of the held main button tapped it`);
  await page.keyboard.press("Enter");
  await notice.waitFor({ timeout: 10000 });
  await page.locator(id("fullAccessNotice.dismiss")).click();
  await notice.waitFor({ state: "detached", timeout: 10000 });

  await slideToTypingFace(page);

  step = "the typing face with the desktop's keys";
  const field = page.locator(id("host.field"));
  await field.focus();
  const stops = [];
  for (let i = 0; i < 90; i++) {
    await page.keyboard.press("Tab");
    const where = await page.evaluate(() => {
      const a = document.activeElement;
      return { id: a?.closest("[data-testid]")?.dataset.testid || a?.tagName || "", voice: !!a?.closest('[data-testid="keyboard.voiceFace"]') };
    });
    if (where.id === "host.field") break;  // round the page once
    if (where.id === "BODY") continue;  // past the page's end, before its start again
    stops.push({ ...where, said: where.id.startsWith("host.") ? "" : await page.locator(":focus").ariaSnapshot() });
  }
  const ids = stops.map((s) => s.id);
  check(!stops.some((s) => s.voice), `Tab reaches the voice face behind the typing face: ${stops.filter((s) => s.voice).map((s) => s.id).join(", ")}`);
  for (const want of ["toolbar.translation", "toolbar.clipboard", "toolbar.transcribe", "predictionRow.settings", "predictionRow.programmable",
    "letter.q", "letter.p", "letter.m", "key.shift", "key.delete", "key.space", "key.return"])
    check(ids.includes(want), `Tab never reaches ${want} (it went ${ids.join(" ")})`);
  check(ids.indexOf("toolbar.translation") < ids.indexOf("predictionRow.settings") && ids.indexOf("predictionRow.settings") < ids.indexOf("letter.q"),
    `Tab goes toolbar, prediction row, keys: ${ids.join(" ")}`);
  const unnamed = stops.filter((s) => s.said && !/^- (button|switch) "[^"]+"/.test(s.said));
  check(unnamed.length === 0, `stops without a button's role and name: ${unnamed.map((s) => `${s.id} ${s.said}`).join("; ")}`);
  for (const [key, said] of [["key.space", "Space"], ["key.delete", "Delete"], ["toolbar.clipboard", "Clipboard"], ["letter.q", "q"]]) {
    const got = stops.find((s) => s.id === key)?.said || "";
    check(got.startsWith(`- button "${said}"`), `${key} is read as ${got}`);
  }
  for (const [key, press] of [["letter.h", "Enter"], ["letter.i", " "], ["key.space", "Enter"]]) {
    await page.locator(id(key)).focus();
    await page.keyboard.press(press);
  }
  await page.waitForFunction((sel) => document.querySelector(sel).value === "hi ", id("host.field"), { timeout: 10000 })
    .catch(async () => fail(`Enter and Space on the keys typed "${await field.inputValue()}", not "hi "`));
  await page.locator(id("key.delete")).focus();
  for (let i = 0; i < 3; i++) await page.keyboard.press("Enter");
  await page.waitForFunction((sel) => document.querySelector(sel).value === "", id("host.field"), { timeout: 10000 })
    .catch(async () => fail(`Enter on Delete left "${await field.inputValue()}"`));

  // A key held with Enter or Space offers its accents (the key measures the hold, 0.4 s, at its
  // release, as the app receives the two: it is held until the page's clock says 0.7 s, the input
  // itself, not a wait for an answer); the focus goes to the first, the arrows, Home and End go
  // through them, each read as a menu's item; Enter or Space types the one chosen, Escape none;
  // the focus is back on the key.
  step = "the accents with the keyboard";
  const popup = page.locator(id("accentPopup"));
  const holdKey = async (key) => {
    await page.locator(id("letter.e")).focus();
    await page.keyboard.down(key);
    const since = await page.evaluate(() => performance.now());
    await page.waitForFunction((t) => performance.now() - t >= 700, since);
    await page.keyboard.up(key);
    await popup.waitFor({ timeout: 10000 });
    await page.waitForFunction(() => document.activeElement?.dataset.testid === "accent.0", null, { timeout: 5000 })
      .catch(async () => fail(`${step}: the focus is not on the first accent: ${await page.locator(":focus").ariaSnapshot()}`));
  };
  const focusSaid = async () => (await page.locator(":focus").ariaSnapshot()).split("\n")[0];
  const typed = (want) => page.waitForFunction(([sel, w]) => document.querySelector(sel).value === w, [id("host.field"), want], { timeout: 10000 })
    .catch(async () => fail(`${step}: the field holds "${await field.inputValue()}", not "${want}"`));
  const backOnKey = async () => {
    await popup.waitFor({ state: "detached", timeout: 10000 });
    await page.waitForFunction(() => document.activeElement?.dataset.testid === "letter.e", null, { timeout: 5000 })
      .catch(async () => fail(`${step}: the focus went to ${await page.evaluate(() => document.activeElement?.dataset.testid || document.activeElement?.tagName)}`));
  };
  // A first letter, so that the shift is off: the accents are lower case.
  await page.locator(id("letter.h")).focus();
  await page.keyboard.press("Enter");
  await typed("H");
  await holdKey("Enter");
  check((await page.locator('[role="menu"]').ariaSnapshot()).startsWith('- menu "Variants of e"'), `${step}: the accents are no menu named for their key: ${await page.locator('[role="menu"]').ariaSnapshot()}`);
  for (const [key, want] of [["ArrowRight", "è"], ["ArrowRight", "ê"], ["ArrowRight", "ë"], ["ArrowLeft", "ê"]]) {
    await page.keyboard.press(key);
    check((await focusSaid()) === `- menuitem "${want}"`, `${step}: ${key} went to ${await focusSaid()}, not ${want}`);
  }
  await page.keyboard.press("Enter");
  await typed("Hê");
  await backOnKey();
  await holdKey(" ");
  await page.keyboard.press("Escape");
  await backOnKey();
  check((await field.inputValue()) === "Hê", `${step}: Escape typed "${await field.inputValue()}"`);
  await holdKey("Enter");
  await page.keyboard.press("End");
  check((await focusSaid()) === '- menuitem "ė"', `${step}: End went to ${await focusSaid()}`);
  await page.keyboard.press(" ");
  await typed("Hêė");
  await backOnKey();
  await page.locator(id("key.delete")).focus();
  for (let i = 0; i < 3; i++) await page.keyboard.press("Enter");
  await typed("");

  // A picker opened from the toolbar holds the keyboard: Tab reaches its controls and no key
  // under it, and Escape closes it.
  await page.locator(id("toolbar.translation")).focus();
  await page.keyboard.press("Enter");
  await page.locator(id("picker.cancel")).waitFor({ timeout: 10000 });
  const underPicker = [];
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press("Tab");
    underPicker.push(await page.evaluate(() => document.activeElement?.closest("[data-testid]")?.dataset.testid || document.activeElement?.tagName));
  }
  check(underPicker.includes("picker.cancel") && !underPicker.some((s) => /^(letter|key|toolbar|prediction)/.test(s)),
    `Tab with the picker open went ${underPicker.join(" ")}`);
  await page.keyboard.press("Escape");
  await page.locator(id("picker.cancel")).waitFor({ state: "detached", timeout: 10000 });

  step = "the typing face's mic";
  await page.locator(id("toolbar.transcribe")).click();
  await notice.waitFor({ timeout: 10000 });
  const title = await page.locator(id("fullAccessNotice.title")).textContent();
  const message = await page.locator(id("fullAccessNotice.message")).textContent();
  check(title === "Keyboard Full Access Required", `the notice's title is "${title}"`);
  check(message === "Voice dictation won't work without Full Access", `the notice's message is "${message}"`);
  if (screenshot) await page.screenshot({ path: screenshot.replace(/\.png$/, "-notice.png") });
  await page.locator(id("fullAccessNotice.dismiss")).click();
  await notice.waitFor({ state: "detached", timeout: 10000 });

  step = "a swipe to the right over the keys";
  await touch(page, `${id("key.a")}, ${id("key.A")}`, { path: dragPath(8, 20) });
  await shown("keyboard.voiceFace");
  // Nothing to wait for: the key under the swipe's start must type nothing, so the test gives its
  // release, sent with the swipe's end, the time of an answer before it looks.
  await page.waitForTimeout(500);
  check((await field.inputValue()) === "", `the swipe typed "${await field.inputValue()}"`);

  step = "a reload";
  await page.reload();
  await page.locator(id("voice.main")).waitFor();
  await shown("keyboard.voiceFace");

  step = "the voice face's main button";
  await page.locator(id("voice.main")).click();
  await notice.waitFor({ timeout: 10000 });
  await page.locator(id("host.fullAccess")).locator("input").check();
  await notice.waitFor({ state: "detached", timeout: 10000 });

  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  if (screenshot) await page.screenshot({ path: screenshot });
  child.kill("SIGTERM");
  const code = await exited;
  check(code === 0, `orvale-keyboard ended with ${code}`);
  console.log("keyboard faces browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(`${step}: ${e}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
