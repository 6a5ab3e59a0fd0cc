// Every key on the keyboard's page is kept, in order, at any rate: `orvale-keyboard` on a fresh
// home, its page in Debian's Chromium, the typing face shown. 200 keys typed into the host field
// with no delay between them give exactly those 200 characters; 10 Backspaces as fast remove 10;
// Ctrl+A then Delete empties the field, also when the keyboard has answered the selection before
// the Delete comes; 200 taps on the on-screen keys with no pause give those 200 letters.
// usage: node keyboard_keys.test.mjs <orvale-keyboard> <screenshot.png>
import { rmSync } from "node:fs";
import { centerOf, check, fail, launchBrowser, startKeyboard, touch } from "./harness.mjs";
import { followMessages } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);
const { child, home, exited, url } = await startKeyboard(program, "orvale-keyboard-keys-");
const id = (name) => `[data-testid="${name}"]`;
let browser;
let step = "starting";
try {
  browser = await launchBrowser();
  const { page } = browser;
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const messages = await followMessages(page);
  await page.goto(url);
  await page.locator(id("voice.main")).waitFor();
  await page.locator(id("voice.keyboardSwitch")).click();
  await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).opacity === "1", id("keyboard.typingFace"));
  const field = page.locator(id("host.field"));
  await field.click();
  const value = () => field.inputValue();
  // The field reaches `expected`, and once the keyboard has answered everything sent it stays so:
  // a late answer that overwrote keys typed since would change it again.
  const settlesAt = async (expected, what) => {
    await page.waitForFunction(([sel, v]) => document.querySelector(sel).value === v, [id("host.field"), expected],
      { timeout: 20000 }).catch(() => {});
    // Nothing to wait for: what must not come is a late answer, so the test gives one the time
    // of a loaded machine's answers before it looks again.
    await page.waitForTimeout(1500);
    const now = await value();
    check(now === expected, `${what}: the field holds ${JSON.stringify(now)} (${now.length} characters), not ${JSON.stringify(expected)} (${expected.length})`);
  };

  step = "200 keys";
  // Letters, digits, spaces and punctuation, typed as fast as the browser takes them.
  const words = "the quick brown fox jumps over 13 lazy dogs, then back again; ";
  let text = "";
  while (text.length < 200) text += words;
  text = text.slice(0, 200);
  await page.keyboard.type(text);
  await settlesAt(text, "200 keys with no delay");

  step = "10 Backspaces";
  for (let i = 0; i < 10; i++) await page.keyboard.press("Backspace");
  await settlesAt(text.slice(0, 190), "10 rapid Backspaces");

  step = "Ctrl+A then Delete";
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await settlesAt("", "Ctrl+A then Delete");
  // Again once the keyboard has had the time to answer the selection: its answer leaves the
  // selection whole, and Delete removes all of it.
  await page.keyboard.type("select all of this");
  await settlesAt("select all of this", "typing again");
  const beforeSelect = await messages.mark();
  await page.keyboard.press("Control+A");
  // The keyboard's answer to the selection: the caret it reports back at the start.
  await messages.fieldAnswer(beforeSelect, "host.field", { selection: 0 });
  const selected = await field.evaluate((e) => [e.selectionStart, e.selectionEnd]);
  check(selected[0] === 0 && selected[1] === "select all of this".length, `the selection became ${selected}`);
  await page.keyboard.press("Delete");
  await settlesAt("", "Ctrl+A, a pause, then Delete");

  step = "200 taps";
  // The on-screen keys, tapped one after another with no pause; the field is empty, so the
  // first letter is a capital (a sentence starts).
  const letters = "abcdefghijklmnopqrstuvwxyz";
  const centers = {};
  for (const c of letters) centers[c] = await centerOf(page, `${id(`key.${c}`)}, ${id(`key.${c.toUpperCase()}`)}`);
  let tapped = "";
  for (let i = 0; i < 200; i++) {
    const c = letters[(i * 7) % letters.length];
    tapped += c;
    await touch(page, centers[c]);
  }
  await settlesAt(tapped[0].toUpperCase() + tapped.slice(1), "200 taps with no pause");
  check((await page.evaluate(() => document.activeElement?.dataset?.testid)) === "host.field", "the host field lost its focus");
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  if (screenshot) await page.screenshot({ path: screenshot });
  child.kill("SIGTERM");
  const code = await exited;
  check(code === 0, `orvale-keyboard ended with ${code}`);
  console.log("keyboard keys browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(`${step}: ${e}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
