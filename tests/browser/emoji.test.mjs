// The emoji panel in a browser: `orvale-keyboard` on a fresh home, its page in Debian's
// Chromium. The emoji key opens the panel, a tap on 😀 puts it in the host field, and "cat"
// typed on the search's own keys, then "Done", narrows the grid to the cats.
// usage: node emoji.test.mjs <orvale-keyboard> <screenshot.png>
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, fail, launchBrowser, startHost } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-emoji-"));
mkdirSync(join(home, "bin"));
// No app runs and none may start.
const env = { ...process.env, ORVALE_HOME: home, PATH: join(home, "bin") };
const started = await startHost(program, ["--port", "0"], env);
const child = started.child;
const url = started.url.replace(/^Orvale Keyboard is running at /, "");
const exited = new Promise((resolve) => child.on("exit", (code, sig) => resolve(code ?? sig)));
const id = (name) => `[data-testid="${name}"]`;
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.locator(id("voice.main")).waitFor();

  // A swipe to the left over the voice face slides to the typing face.
  const box = await page.locator(id("keyboard.root")).boundingBox();
  const y = box.y + 30;
  await page.mouse.move(box.x + box.width - 20, y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(box.x + box.width - 20 - i * 25, y);
  await page.mouse.up();
  await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).opacity === "1", id("keyboard.typingFace"));

  // The emoji key opens the panel; a tap on 😀 reaches the host field.
  await page.locator(id("key.emoji")).click();
  await page.locator(id("panel.emoji")).waitFor();
  await page.locator(id("emoji.cell.😀")).click();
  await page.waitForFunction((sel) => document.querySelector(sel).value === "😀", id("host.field"));

  // "cat" on the search keys, then "Done": the grid holds the cats and no longer the smileys.
  await page.locator(id("emoji.search")).click();
  await page.locator(id("emoji.searchKeyboard")).waitFor();
  for (const letter of "cat") await page.locator(id(`search.key.${letter}`)).click();
  await page.getByText("cat", { exact: true }).waitFor();
  await page.locator(id("search.done")).click();
  await page.locator(id("emoji.cell.🐱")).waitFor();
  await page.locator(id("emoji.cell.😃")).waitFor({ state: "detached", timeout: 10000 });
  check(await page.locator(id("emoji.searchKeyboard")).count() === 0, "the search keys are still shown");
  check(await page.locator(id("host.field")).inputValue() === "😀", "the search keys typed into the host field");

  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  await page.screenshot({ path: screenshot, fullPage: true });
  child.kill("SIGTERM");
  const code = await exited;
  check(code === 0, `orvale-keyboard ended with ${code}`);
  console.log("emoji browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(String(e));
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
