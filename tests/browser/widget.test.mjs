// The widget process in a browser: `orvale-widget` on a fresh home, its page in Debian's
// Chromium; the four families of the Tethra widget are drawn at their sizes, and a click on the
// small widget's "Meeting" button hands "orvale://meeting" to a listening stand-in of the app's
// URL socket.
// usage: node widget.test.mjs <orvale-widget> <screenshot.png>
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, fail, launchBrowser, startHost } from "./harness.mjs";
import { until } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);

// Short enough for a Unix socket path.
const home = mkdtempSync(join(tmpdir(), "ow-"));
const container = join(home, "group.marrowfield.orvale");
mkdirSync(container, { recursive: true, mode: 0o700 });
const received = [];
const app = createServer((conn) => {
  let line = "";
  conn.on("data", (d) => {
    line += d;
    if (line.includes("\n")) { received.push(line.split("\n")[0]); conn.end("OK\n"); }
  });
});
await new Promise((resolve) => app.listen(join(container, "orvale.sock"), resolve));

const env = { ...process.env, ORVALE_HOME: home };
const started = await startHost(program, ["--port", "0"], env);
const child = started.child;
const url = started.url.replace(/^Orvale widgets are running at /, "");
const exited = new Promise((resolve) => child.on("exit", (code, sig) => resolve(code ?? sig)));
let browser;
try {
  check(url.startsWith("http://127.0.0.1:") && url.includes("?token="), `printed address ${url}`);
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 760, height: 1200 });
  await page.goto(url);
  const sizes = { systemSmall: [170, 170], systemMedium: [364, 170], accessoryCircular: [76, 76], accessoryRectangular: [172, 76] };
  for (const [family, [w, h]] of Object.entries(sizes)) {
    const tile = page.locator(`[data-testid="widget.TethraWidget.${family}"]`);
    await tile.waitFor();
    const box = await tile.boundingBox();
    check(box && Math.round(box.width) === w && Math.round(box.height) === h, `${family} drawn at ${JSON.stringify(box)}`);
  }
  // The logo is the asset drawn as a template image, tinted by its foreground colour.
  const logo = page.locator('[data-testid="widget.TethraWidget.systemMedium"] [data-asset="OrvaleLogo"]');
  const masked = await logo.evaluate((el) => getComputedStyle(el).webkitMaskImage || getComputedStyle(el).maskImage);
  check(masked.includes("OrvaleLogo.svg"), `the logo is not drawn from its asset: ${masked}`);
  check(await page.locator('[data-testid="widget.TethraWidget.systemMedium"]').innerText().then((t) => t.includes("Start")),
    "the medium widget does not show the inactive look");

  await page.locator('[data-testid="widget.TethraWidget.systemSmall"]').getByText("Meeting", { exact: true }).click();
  await until(() => received.length > 0, "the app's URL", 10000).catch(() => {});
  // One URL and no more: a second would come right behind the first, so the test gives it that
  // time before it looks.
  await new Promise((r) => setTimeout(r, 300));
  check(JSON.stringify(received) === JSON.stringify(["orvale://meeting"]), `the app received ${JSON.stringify(received)}`);

  await page.screenshot({ path: screenshot, fullPage: true });
  child.kill("SIGTERM");
  const code = await exited;
  check(code === 0, `orvale-widget ended with ${code}`);
  console.log("widget browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(String(e));
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  app.close();
  rmSync(home, { recursive: true, force: true });
}
