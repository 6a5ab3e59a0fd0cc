// Page opens on a home with a seeded history: `orvale` over 2,000 records, its History tab shown
// once and left (its list stays built while hidden), then twenty pages opened one after the
// other, each until its patches stop. The hidden History tab's tree is as large in every one as
// it was before: a page that does not draw a list reports none of its rows as shown, so nothing
// is built for it.
// usage: node history_opens.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";
import { settled } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-opens-"));
const env = { ...process.env, ORVALE_HOME: home };
delete env.ORVALE_CLOUD_FOLDER;
execFileSync(join(dirname(program), "browser_seed_settings"), ["--onboarded-only", "--history", "2000"],
  { env, stdio: ["ignore", "ignore", "inherit"] });
const started = await startHost(program, ["--port", "0"], env);
const child = started.child;
const url = started.url.replace(/^Orvale is running at /, "");
let browser;
try {
  browser = await launchBrowser();
  const { context } = browser;
  const open = async () => {
    const page = await context.newPage();
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(url);
    await page.locator('[data-testid="home"]').waitFor();
    return page;
  };
  // The page is settled once half a second passes without a message from the app. A list
  // that grew for a page that had not settled yet would still show in the next page's tree.
  const settle = (page) => settled(page, { quiet: 500, most: 60000 });
  const historyTree = (page) => page.evaluate(() => {
    const view = document.querySelector('[data-testid="historyView"]');
    return { elements: view ? view.querySelectorAll("*").length : -1, rows: view ? view.querySelectorAll('[data-testid="history.row"]').length : -1 };
  });

  await browser.page.close();
  const first = await open();
  await first.locator('.tabbar button[data-tab="1"]').click();
  await first.locator('[data-testid="history.row"]').first().waitFor();
  await first.locator('.tabbar button[data-tab="0"]').click();
  await first.locator('[data-testid="home"]').waitFor();
  await settle(first);
  const before = await historyTree(first);
  check(before.rows > 0 && before.rows < 2000, `the History tab built ${before.rows} of 2,000 rows`);
  await first.close();

  const sizes = [];
  for (let i = 0; i < 20; ++i) {
    const page = await open();
    await settle(page);
    sizes.push(await historyTree(page));
    if (i === 19) await page.screenshot({ path: screenshot });
    await page.close();
  }
  const grown = sizes.filter((s) => s.elements !== before.elements || s.rows !== before.rows);
  check(grown.length === 0, `the hidden History tab changed: before ${JSON.stringify(before)}, after each open ${JSON.stringify(sizes)}`);
  console.log(`history opens test passed: ${before.rows} rows, ${before.elements} elements in each of 20 opens; screenshot at`, screenshot);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
