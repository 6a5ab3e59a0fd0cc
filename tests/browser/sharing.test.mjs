// End-to-end test of the secret field, the share sheet and the drawn properties in the web
// renderer: the stored secret never reaches the page, a keystroke starts a new one; the share
// sheet copies through the app and downloads its text and file as attachments, and its Close
// leaves it after a save.
// usage: node sharing.test.mjs <demo-server> <screenshot.png>
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), "orvale-sharing-"));
const { child, url } = await startHost(server, ["--sharing", work]);
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 430, height: 860 });
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const key = byId("sharing.key");
  await key.waitFor();

  // The stored secret: a mask in a password field, the secret nowhere in the page.
  check((await key.getAttribute("type")) === "password", "the secret field is not a password field");
  check((await key.inputValue()) === "\u2022".repeat(8), `the field shows "${await key.inputValue()}"`);
  check(!(await page.content()).includes("sk-stored-secret"), "the stored secret reached the page");
  check(!(await page.evaluate(() => document.body.innerText + JSON.stringify([...document.querySelectorAll("input")].map((i) => i.value)))).includes("sk-stored"),
    "the stored secret is in the page's text or fields");

  // A keystroke in the masked field starts a new value; what is typed goes to the app only.
  await key.click();
  await page.keyboard.type("ab", { delay: 30 });
  await page.waitForFunction(() => document.querySelector('[data-testid="sharing.keyState"]').textContent === "Key of 2 characters");
  check((await key.inputValue()) === "ab", `after typing the field holds "${await key.inputValue()}"`);
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.waitForFunction(() => document.querySelector('[data-testid="sharing.keyState"]').textContent === "No key");

  // The drawn properties.
  check(await byId("sharing.selectable").evaluate((el) => getComputedStyle(el).userSelect === "text"), "text not selectable");
  check((await byId("sharing.pulse").evaluate((el) => getComputedStyle(el).animationName)) === "orvale-symbol-pulse", "no symbol pulse");
  const dot = await byId("sharing.dot").evaluate((el) => {
    const s = getComputedStyle(el);
    return [s.animationName, s.animationDuration, s.animationDirection, s.animationIterationCount, s.getPropertyValue("--pulse-to").trim()];
  });
  check(JSON.stringify(dot) === JSON.stringify(["orvale-scale-pulse", "0.8s", "alternate", "infinite", "1.2"]), `scale pulse ${dot}`);
  const caption = page.locator('[data-kind="PickerOption"] .option-caption', { hasText: "(Default)" });
  check(await caption.count() === 1, "the option's caption is not drawn");

  // The share sheet: a grabber, Copy through the app, and both downloads.
  await byId("sharing.share").click();
  const sheet = page.locator(".share-sheet");
  await sheet.waitFor();
  check(await page.locator(".modal > .grabber").count() === 1, "the sheet has no grabber");
  check((await sheet.textContent()).includes("Report.txt") && !(await sheet.textContent()).includes(work), "the file shows its path");
  await page.screenshot({ path: screenshot, fullPage: true });
  const save = async (row) => {
    const [download] = await Promise.all([page.waitForEvent("download"), sheet.locator(".share-item").nth(row).locator(".share-download").click()]);
    return { name: download.suggestedFilename(), body: readFileSync(await download.path(), "utf8") };
  };
  const text = await save(0);
  check(text.name === "Shared Text.txt" && text.body === "Meeting summary", `text download ${JSON.stringify(text)}`);
  const file = await save(1);
  check(file.name === "Report.txt" && file.body === "The report\n", `file download ${JSON.stringify(file)}`);
  // A save leaves the sheet open; its own Close leaves it, and it opens again.
  check(await sheet.isVisible(), "the sheet closed on a save");
  await sheet.locator(".share-close", { hasText: "Close" }).click();
  await page.waitForFunction(() => !document.querySelector(".share-sheet"));
  await byId("sharing.share").click();
  await sheet.waitFor();
  const href = await sheet.locator(".share-download").nth(1).getAttribute("href");
  await sheet.locator(".share-copy").click();
  await page.waitForFunction(() => document.querySelector('[data-testid="sharing.copied"]').textContent === "Copied: Meeting summary");
  await page.waitForFunction(() => !document.querySelector(".share-sheet"));
  // Closed, its file is no longer served.
  check((await fetch(new URL(href, url))).status === 404, "a closed sheet's file is still served");
  console.log("sharing browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(work, { recursive: true, force: true });
}
