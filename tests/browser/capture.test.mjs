// The screen-text capture sheet in Chromium: shown, its three steps and start control drawn,
// "Skip for now" closes it and completes once; shown again, the start control launches the
// broadcast (the demo host plays it starting), the sheet says it is capturing and closes itself
// a second later, completing once more.
// usage: node capture.test.mjs <capture_demo_server> <screenshot.png>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-capture-"));
const { child, url } = await startHost(server, [], { ...process.env, ORVALE_HOME: home });

let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const completions = async (n) => {
    await page.waitForFunction((text) => document.querySelector('[data-testid="demo.completions"]')?.textContent === text,
      `Completed: ${n}`, { timeout: 10000 });
  };
  const sheetGone = () => page.waitForFunction(() => !document.querySelector('[data-testid="contextCapture.skip"]'),
    null, { timeout: 10000 });
  await completions(0);

  // Shown: the title, the three steps, the start control and the skip.
  await byId("demo.show").click();
  await byId("contextCapture.skip").waitFor();
  for (const text of ["Context Capture", "Capture screen text for smarter transcription", "Click the button above",
    "Select \"Start Broadcast\"", "Return to your app", "Skip for now"])
    await page.getByText(text, { exact: true }).first().waitFor({ timeout: 5000 });
  const caption = async () => (await byId("contextCapture.caption").textContent()).trim();
  check(await caption() === "Start Context Capture", `caption "${await caption()}"`);
  check(await byId("contextCapture.active").count() === 0, "the active capsule shows before any capture");
  const standIns = await page.evaluate(() => [...document.querySelectorAll(".icon")].filter((e) => e.textContent === "help_outline").length);
  check(standIns === 0, `${standIns} symbols of the sheet show the stand-in icon`);
  const box = await byId("broadcastPicker").boundingBox();
  check(box && box.width > 40 && box.height > 40, `the start control is ${JSON.stringify(box)}`);
  await page.screenshot({ path: screenshot });

  // Skip: closed, one completion.
  await byId("contextCapture.skip").click();
  await sheetGone();
  await completions(1);

  // Shown again, the start control: capturing, then closed a second later.
  await byId("demo.show").click();
  await byId("broadcastPicker").waitFor();
  const started = Date.now();
  await byId("broadcastPicker").click();
  await byId("contextCapture.active").waitFor({ timeout: 5000 });
  await page.waitForFunction(() => document.querySelector('[data-testid="contextCapture.caption"]')?.textContent.trim() === "Capturing...",
    null, { timeout: 5000 });
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-capturing.png") });
  await sheetGone();
  const closedAfter = Date.now() - started;
  check(closedAfter >= 900, `the sheet closed ${closedAfter} ms after the start, before its second`);
  await completions(2);
  // Nothing completes twice: what must not come is a second completion, so the test gives one
  // the time of the sheet's own close and a loaded machine's answer before it looks again.
  await page.waitForTimeout(1500);
  await completions(2);
  console.log(`capture sheet: skipped, started and closed after ${closedAfter} ms`);
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(home, { recursive: true, force: true });
}
