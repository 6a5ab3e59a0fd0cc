// The keyboard's page in a browser: `orvale-keyboard` on a fresh home, its page in Debian's
// Chromium. What the user types in the host field reaches the keyboard, Clear empties it, the
// typing face waits one measured width to the right, swipes over the keyboard slide to it and
// back, and a half-second press on the main button toggles edit mode without also tapping it.
// usage: node keyboard.test.mjs <orvale-keyboard> <screenshot.png>
import { rmSync } from "node:fs";
import { check, fail, launchBrowser, slideToTypingFace, startKeyboard } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
const { child, home, exited, url } = await startKeyboard(program);
const id = (name) => `[data-testid="${name}"]`;
let browser;
try {
  check(url.startsWith("http://127.0.0.1:") && url.includes("?token="), `printed address ${url}`);
  browser = await launchBrowser();
  const { page } = browser;
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.locator(id("voice.main")).waitFor();

  // Typing in the host field: the keyboard sees text and shows Clear and Enter.
  const field = page.locator(id("host.field"));
  await field.click();
  await field.pressSequentially("hello world");
  await page.keyboard.press("ArrowLeft");
  await page.locator(id("voice.clear")).waitFor({ timeout: 5000 });
  await page.locator(id("voice.clear")).click();
  await page.waitForFunction((sel) => document.querySelector(sel).value === "", id("host.field"));

  // The page measured the keyboard; the typing face waits one width to the right.
  const width = await page.locator(id("keyboard.root")).evaluate((e) => Math.round(e.getBoundingClientRect().width));
  await page.waitForFunction(([sel, w]) => document.querySelector(sel).style.transform.includes(`translate(${w}px`),
    [id("keyboard.typingFace"), width]);

  // A swipe to the left over the voice face slides to the typing face.
  await slideToTypingFace(page);
  // And a swipe to the right over the typing face goes back; it starts between the toolbar's
  // pills, since a key or a pill keeps its own touches.
  const left = await page.locator(id("toolbar.clipboard")).boundingBox();
  const right = await page.locator(id("toolbar.tethra")).boundingBox();
  const startX = (left.x + left.width + right.x) / 2, barY = right.y + right.height / 2;
  await page.mouse.move(startX, barY);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(startX + i * 15, barY);
  await page.mouse.up();
  await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).opacity === "1", id("keyboard.voiceFace"));

  // Holding the main button half a second turns edit mode on; the release is no tap.
  const main = await page.locator(id("voice.main")).boundingBox();
  await page.mouse.move(main.x + main.width / 2, main.y + main.height / 2);
  await page.mouse.down();
  await page.getByText("Edit text").waitFor({ timeout: 5000 });  // the hold turns it on while held
  await page.mouse.up();

  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  await page.screenshot({ path: screenshot, fullPage: true });
  child.kill("SIGTERM");
  const code = await exited;
  check(code === 0, `orvale-keyboard ended with ${code}`);
  console.log("keyboard browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(String(e));
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
