// End-to-end test of the app in a browser: `orvale` on a fresh home, its page in Debian's
// Chromium; the page hidden and shown again sends the scene to the background and back, and
// each activation re-reads the settings and checks the memory updates, the first saying so in
// the shared log.
// usage: node app.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, fail, launchBrowser, startHost } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);

const home = mkdtempSync(join(tmpdir(), "orvale-app-"));
const logFile = join(home, "group.marrowfield.orvale", "orvale_logs.jsonl");
const messages = () => existsSync(logFile)
  ? readFileSync(logFile, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l).message) : [];
const count = (text) => messages().filter((m) => m === text).length;
async function until(what, cond, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) { if (cond()) return; await new Promise((r) => setTimeout(r, 50)); }
  fail(`timed out waiting for ${what}; log: ${JSON.stringify(messages().slice(-8))}`);
}
const ON_START = "Checking for scheduled memory updates on app start";
const REFRESH = "Refreshing shared settings from UserDefaults...";

const env = { ...process.env, ORVALE_HOME: home };
delete env.ORVALE_CLOUD_FOLDER;
// Past the first-run pages, which would cover the root.
execFileSync(join(dirname(program), "browser_seed_settings"), ["--onboarded-only"], { env, stdio: ["ignore", "ignore", "inherit"] });
const started = await startHost(program, ["--port", "0"], env);
const child = started.child;
const url = started.url.replace(/^Orvale is running at /, "");
const exited = new Promise((resolve) => child.on("exit", (code, sig) => resolve(code ?? sig)));
let browser;
try {
  check(url.startsWith("http://127.0.0.1:") && url.includes("?token="), `printed address ${url}`);
  check(count(ON_START) === 0, "the memory check ran before any page showed the app");
  browser = await launchBrowser();
  const { page, context } = browser;
  await page.goto(url);
  await page.locator('[data-testid="home"]').waitFor();
  check(await page.evaluate(() => document.documentElement.classList.contains("dark")), "the scene is not dark");
  await until("the first activation", () => count(ON_START) === 1 && count(REFRESH) === 1);

  // Hide the page: the scene goes to the background; show it: active again.
  let hidden = false;
  const other = await context.newPage();
  await other.bringToFront();
  // A browser with windows hides the page behind the one brought to the front; a headless one
  // never does, so the wait for it is bounded.
  hidden = await page.waitForFunction(() => document.visibilityState === "hidden", null, { timeout: 300 })
    .then(() => true, () => false);
  if (!hidden) {
    // Headless windows never lose visibility: the page is told it was hidden, as a browser would.
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
  }
  // Nothing to wait for: hiding must not re-read the settings, so the test gives a re-read the
  // time the app takes to answer the page's report before it checks that none came.
  await page.waitForTimeout(300);
  check(count(REFRESH) === 1, "hiding the page re-read the settings");
  if (hidden) await page.bringToFront();
  else await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await until("the second activation", () => count(REFRESH) === 2);
  check(count(ON_START) === 1, `"${ON_START}" logged ${count(ON_START)} times`);
  await other.close();

  await page.screenshot({ path: screenshot, fullPage: true });
  child.kill("SIGTERM");
  const code = await exited;
  check(code === 0, `orvale ended with ${code}`);
  check(!existsSync(join(home, "group.marrowfield.orvale", "orvale.sock")), "the socket outlived the app");
  console.log(`app browser test passed (page ${hidden ? "hidden by the browser" : "told it was hidden"}); screenshot at`, screenshot);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
