// The keyboard's clipboard panel in a browser: `orvale-keyboard` on a fresh home, its page in
// Debian's Chromium. On the typing face the toolbar opens the clipboard; "+" opens the form,
// whose field takes what is typed on the desktop keyboard; the saved text heads the pinned
// items and a tap types it into the host field and closes the panel.
// usage: node keyboard_clipboard.test.mjs <orvale-keyboard> <screenshot.png>
import { rmSync } from "node:fs";
import { check, fail, launchBrowser, slideToTypingFace, startKeyboard } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
const { child, home, exited, url } = await startKeyboard(program, "orvale-keyboard-clipboard-");
const id = (name) => `[data-testid="${name}"]`;
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.locator(id("voice.main")).waitFor();

  const field = page.locator(id("host.field"));
  await field.click();
  await field.pressSequentially("Note: ");

  // A swipe to the left over the voice face slides to the typing face.
  await slideToTypingFace(page);

  await page.locator(id("toolbar.clipboard")).click();
  await page.locator(id("panel.clipboard")).waitFor();
  await page.getByText("No clipboard items").waitFor();
  await page.locator(id("clipboard.add")).click();
  // The form's field takes the focus, so the desktop keyboard types into it.
  await page.waitForFunction((sel) => document.activeElement === document.querySelector(sel), id("clipboard.field"));
  const height = () => page.locator(id("clipboard.field")).evaluate((e) => Math.round(e.getBoundingClientRect().height));
  const oneLine = await height();
  await page.keyboard.type("Meet at noon");
  await page.keyboard.press("Enter");
  await page.keyboard.type("by the gate");
  // The field grows a line for the second line of text, and no further than five.
  const customField = id("clipboard.field");
  await page.waitForFunction(([sel, h]) => document.querySelector(sel).getBoundingClientRect().height > h, [customField, oneLine + 2],
    { timeout: 5000 }).catch(() => {});
  const twoLines = await height();
  check(twoLines > oneLine && twoLines < oneLine * 2.5, `the field's height went from ${oneLine} to ${twoLines}`);
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  const capped = await height();
  check(capped < oneLine * 5.5, `five lines at most: ${capped} for a line of ${oneLine}`);
  for (let i = 0; i < 5; i++) await page.keyboard.press("Backspace");
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-form.png"), fullPage: true });
  const save = page.locator(id("clipboard.form.save"));
  await save.click();
  await page.getByText("PINNED").waitFor();
  const row = page.locator(`[data-testid^="clipboard.pinned."]`).first();
  await row.waitFor();
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-list.png"), fullPage: true });
  await row.click();
  await page.waitForFunction((sel) => document.querySelector(sel).value === "Note: Meet at noon\nby the gate", id("host.field"),
    { timeout: 5000 });
  await page.locator(id("panel.clipboard")).waitFor({ state: "detached" });

  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  await page.screenshot({ path: screenshot, fullPage: true });
  child.kill("SIGTERM");
  const code = await exited;
  check(code === 0, `orvale-keyboard ended with ${code}`);
  console.log("keyboard clipboard browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(String(e));
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
