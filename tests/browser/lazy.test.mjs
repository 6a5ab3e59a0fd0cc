// End-to-end test of a lazy list in the web renderer: the page builds the first rows, reports
// what it shows as it scrolls, and gets the rows it reaches; taps on built rows work.
// usage: node lazy.test.mjs <demo-server> <screenshot.png>
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);

const { child, url } = await startHost(server, ["--lazy"]);
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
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
    // The rows it reached are built: no filler standing in for rows shows in the view.
    await page.waitForFunction(() => {
      const scroll = document.querySelector('[data-testid="lazy.scroll"]'), filler = scroll.querySelector(".lazy-filler");
      return !filler || filler.hidden || filler.getBoundingClientRect().top >= scroll.getBoundingClientRect().bottom - 1;
    }, null, { timeout: 10000 });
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
}
