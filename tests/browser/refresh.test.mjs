// Pull to refresh in the web renderer: a list pulled down from its top shows the spinner until
// the app's action ends (a second and a half), which then counts; a pull on a list scrolled
// away from its top, or one let go before the threshold, refreshes nothing.
// usage: node refresh.test.mjs <demo-server> <screenshot.png>
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const { child, url } = await startHost(server, ["--refresh"]);
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.goto(url);
  const count = () => page.locator('[data-testid="refresh.count"]').textContent();
  const scroll = page.locator('[data-testid="refresh.scroll"]');
  await page.locator('[data-testid="refresh.row.0"]').waitFor();
  check(await count() === "Refreshed 0", `before: ${await count()}`);
  const pull = async (distance) => {
    const box = await scroll.boundingBox();
    const x = box.x + 60, y = box.y + 20;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(x, y + (distance * i) / 10);
    await page.mouse.up();
  };
  const spinning = () => page.locator(".refresh-indicator.spinning").count();
  // The page has handled what came before: two frames drawn since.
  const settled = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

  // Let go before the threshold: nothing.
  await pull(30);
  await settled();
  check(await spinning() === 0, "a short pull started a refresh");
  // The indicator springs back and goes; one that stays is a refresh begun.
  await page.waitForFunction(() => !document.querySelector(".refresh-indicator"), null, { timeout: 5000 }).catch(() => {});
  check(await page.locator(".refresh-indicator").count() === 0, "a short pull left its indicator");

  // Pulled far enough: the spinner turns while the action runs, and goes when it has ended.
  const started = Date.now();
  await pull(120);
  await page.locator(".refresh-indicator.spinning").waitFor({ timeout: 2000 });
  check(await count() === "Refreshed 0", "the count changed before the action ended");
  await page.screenshot({ path: screenshot });
  await page.waitForFunction(() => document.querySelector('[data-testid="refresh.count"]').textContent === "Refreshed 1",
    null, { timeout: 10000 });
  await page.waitForFunction(() => !document.querySelector(".refresh-indicator"), null, { timeout: 5000 });
  const took = Date.now() - started;
  check(took >= 1400, `the spinner ended after ${took} ms, before the action`);

  // Scrolled away from the top, a pull scrolls nothing into a refresh.
  await scroll.evaluate((el) => { el.scrollTop = 200; });
  await pull(120);
  await settled();
  check(await spinning() === 0, "a pull below the top started a refresh");
  check(await count() === "Refreshed 1", `after the scrolled pull: ${await count()}`);
  // Back at the top, a pull refreshes once more, and counts once: a refresh the scrolled pull
  // had begun would have counted too, or made this one end early.
  await scroll.evaluate((el) => { el.scrollTop = 0; });
  const again = Date.now();
  await pull(120);
  await page.locator(".refresh-indicator.spinning").waitFor({ timeout: 2000 });
  await page.waitForFunction(() => !document.querySelector(".refresh-indicator"), null, { timeout: 10000 });
  const tookAgain = Date.now() - again;
  // The count's text comes in the render after the one that removes the spinner on a busy
  // machine: wait for it, then let the page settle and see that it counted once.
  await page.waitForFunction(() => document.querySelector('[data-testid="refresh.count"]').textContent !== "Refreshed 1",
    null, { timeout: 10000 }).catch(() => {});
  await settled();
  check(await count() === "Refreshed 2", `after the second refresh: ${await count()}`);
  check(tookAgain >= 1400, `the second spinner ended after ${tookAgain} ms, before its action`);
  console.log(`pull to refresh: spinner for ${took} ms`);
} finally {
  if (browser) await browser.close();
  child.kill();
}
