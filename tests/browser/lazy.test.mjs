// End-to-end test of a lazy list in the web renderer: the page builds the first rows, reports
// what it shows as it scrolls, and gets the rows it reaches; taps on built rows work.
// usage: node lazy.test.mjs <demo-server> <screenshot.png>
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const [server, screenshot] = process.argv.slice(2);
const fail = (msg) => { console.error("FAIL:", msg); process.exitCode = 1; throw new Error(msg); };
const check = (cond, msg) => { if (!cond) fail(msg); };

const child = spawn(server, ["--lazy"], { stdio: ["ignore", "pipe", "inherit"] });
const url = await new Promise((resolve, reject) => {
  let buf = "";
  child.stdout.on("data", (d) => { buf += d; const line = buf.split("\n")[0]; if (buf.includes("\n")) resolve(line.trim()); });
  child.on("exit", (code) => reject(new Error(`server exited ${code}`)));
});
const profile = mkdtempSync(join(tmpdir(), "orvale-chromium-"));
let browser;
try {
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    bypassCSP: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const page = browser.pages()[0] || await browser.newPage();
  await page.goto(url);
  const rows = () => page.locator('[data-testid^="lazy.row."]').count();
  await page.locator('[data-testid="lazy.row.0"]').waitFor();
  const first = await rows();
  check(first > 0 && first < 200, `first page built ${first} rows`);

  await page.locator('[data-testid="lazy.row.3"]').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="lazy.picked"]').textContent === "Picked Item 3");

  // Scroll the list down a page at a time: the page reports what it shows and gets more rows.
  for (let i = 0; i < 8; ++i) {
    await page.locator('[data-testid="lazy.scroll"]').evaluate((el) => { el.scrollTop += el.clientHeight; });
    await page.waitForTimeout(150);
  }
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid^="lazy.row."]').length > n, first);
  const later = await rows();
  check(later > first && later < 5000, `after scrolling ${later} rows (first ${first})`);
  const last = later - 1;
  await page.locator(`[data-testid="lazy.row.${last}"]`).scrollIntoViewIfNeeded();
  await page.locator(`[data-testid="lazy.row.${last}"]`).click();
  await page.waitForFunction((n) => document.querySelector('[data-testid="lazy.picked"]').textContent === `Picked Item ${n}`, last);
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`lazy list test passed: ${first} rows at first, ${later} after scrolling; screenshot at`, screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(profile, { recursive: true, force: true });
}
