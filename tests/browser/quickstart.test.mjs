// The quick-start sheet in Chromium: typing in "Search apps" filters Popular Apps, and choosing
// one puts it on the sheet's card. usage: node quickstart.test.mjs <quickstart_demo_server> <screenshot.png>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-quickstart-"));
const { child, url } = await startHost(server, [], { ...process.env, ORVALE_HOME: home });
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await byId("selectedAppCard").waitFor();
  check((await byId("selectedAppCard").textContent()).includes("Demo Notes"), "the saved app is not selected");

  await byId("selectedAppCard").click();
  const search = page.locator('input[type="search"]');
  await search.waitFor();
  check((await search.getAttribute("placeholder")) === "Search apps", "search prompt");
  await byId("popular.com.slack.Slack").waitFor();
  check(await byId("saved.custom.demo").isVisible(), "Your Apps missing");

  await search.click();
  await page.keyboard.type("tele", { delay: 30 });
  // The list follows each letter as it comes: "t" alone still leaves several apps, so the
  // check waits for the whole query's answer rather than the first that drops Slack.
  await page.waitForFunction(() => document.querySelectorAll('[data-testid^="popular."]').length === 1, null, { timeout: 10000 })
    .catch(() => {});
  check(!(await byId("popular.com.slack.Slack").count()), "Slack not filtered out");
  check(await byId("popular.org.telegram.Telegram").isVisible(), "Telegram filtered out");
  check((await page.locator('[data-testid^="popular."]').count()) === 1, "more than one popular app left");
  check(await byId("saved.custom.demo").isVisible(), "the search filtered Your Apps");

  await byId("popular.org.telegram.Telegram").click();
  await page.waitForFunction(() => !document.querySelector('input[type="search"]'));
  await page.waitForFunction(() => document.querySelector('[data-testid="selectedAppCard"]').textContent.includes("Telegram"));
  check((await byId("selectedAppCard").textContent()).includes("Will auto-return"), "card shows no auto-return");
  check(await byId("chip.custom.demo").isVisible(), "the earlier app is no chip");
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log("browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(home, { recursive: true, force: true });
}
