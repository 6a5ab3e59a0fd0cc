// End-to-end test of a lazy list in the web renderer: the page builds the first rows, reports
// what it shows as it scrolls, and gets the rows it reaches (a window of them: the rows passed
// go, a jump to the end builds the end); taps on built rows work.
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

  // Scroll the list down a page at a time: the page reports what it shows and gets the rows it
  // reaches, while the rows it passed go.
  const builtRange = () => page.evaluate(() => {
    const ids = [...document.querySelectorAll('[data-testid^="lazy.row."]')].map((e) => Number(e.dataset.testid.slice("lazy.row.".length)));
    return { n: ids.length, min: Math.min(...ids), max: Math.max(...ids) };
  });
  for (let i = 0; i < 8; ++i)
    await page.locator('[data-testid="lazy.scroll"]').evaluate((el) => { el.scrollTop += el.clientHeight; });
  await page.waitForFunction((n) => Math.max(...[...document.querySelectorAll('[data-testid^="lazy.row."]')]
    .map((e) => Number(e.dataset.testid.slice("lazy.row.".length)))) >= n, first);
  const later = await builtRange();
  check(later.max >= first && later.min > 0 && later.n < 200, `after scrolling rows ${later.min}-${later.max} (${later.n}) are built`);
  const last = later.max;
  await page.locator(`[data-testid="lazy.row.${last}"]`).scrollIntoViewIfNeeded();
  await page.locator(`[data-testid="lazy.row.${last}"]`).click();
  await page.waitForFunction((n) => document.querySelector('[data-testid="lazy.picked"]').textContent === `Picked Item ${n}`, last);

  // A jump to the end builds the last rows (not every row on the way), a jump back the first.
  await page.locator('[data-testid="lazy.scroll"]').evaluate((el) => { el.scrollTop = el.scrollHeight; });
  await page.locator('[data-testid="lazy.row.4999"]').waitFor();
  const end = await builtRange();
  check(end.n < 200, `${end.n} rows built at the end`);
  await page.locator('[data-testid="lazy.row.4999"]').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="lazy.picked"]').textContent === "Picked Item 4999");
  await page.locator('[data-testid="lazy.scroll"]').evaluate((el) => { el.scrollTop = 0; });
  await page.locator('[data-testid="lazy.row.0"]').waitFor();
  check((await builtRange()).max < 200, "the top's rows only are built after the jump back");
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`lazy list test passed: ${first} rows at first, ${later.min}-${later.max} after scrolling, ${end.n} at the end; screenshot at`, screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
}
