// The main roads of the app walked with the keyboard alone (Tab, Shift+Tab, Enter, Space, Escape
// and the Delete key), in `orvale` on a fresh home set up through its onboarding (the sweep's
// stand-in of the services): a dictation started and finished, its text on the pasteboard, and
// the focus back on the Record button when its cover closes; a provider added (Deepgram, its
// key checked by the stand-in); a Power Mode created and run from its card's play button; a
// History record copied from its row, its details opened and closed, and the record deleted by
// the row's Delete key; Diagnostics' recent entries refreshed by its Refresh button, as a pull
// refreshes them. Every step reaches its control by pressing Tab, never by a click.
// usage: node keyboard_roads.test.mjs <orvale> <screenshot.png>
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, fail, launchBrowser } from "./harness.mjs";
import { SWEEP_KEY, SWEEP_SPOKEN, onboard, startFreshApp } from "./sweep.mjs";

const [program, screenshot] = process.argv.slice(2);
const app = await startFreshApp(program, "roads");
const pasteboardFile = join(app.home, "group.marrowfield.orvale", "pasteboard.txt");
const pasteboard = () => { try { return readFileSync(pasteboardFile, "utf8"); } catch { return ""; } };
// Waits until the pasteboard holds `text`.
const pasted = async (text) => {
  for (const end = Date.now() + 10000; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) if (pasteboard() === text) return true;
  return false;
};
let browser;
let step = "starting";
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 1280, height: 800 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(app.url);
  step = "the onboarding";
  await onboard(page);

  // What has the focus, as the tests name it.
  const focused = () => page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "nothing";
    return `${a.dataset.testid || a.dataset.kind || a.tagName.toLowerCase()} "${(a.getAttribute("aria-label") || a.textContent || "").trim().slice(0, 40)}"`;
  });
  // Tab (or Shift+Tab) until the focused element matches `selector` and holds `text` (its name
  // or its words); fails after `most` presses.
  const tabTo = async (selector, text = "", { most = 200, back = false } = {}) => {
    const at = () => page.evaluate(([sel, words]) => {
      const a = document.activeElement;
      if (!a || !a.matches(sel)) return false;
      return !words || (a.getAttribute("aria-label") || "").includes(words) || (a.textContent || "").includes(words);
    }, [selector, text]);
    for (let i = 0; i < most; i++) {
      if (await at()) return;
      await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    }
    fail(`${step}: ${most} presses of Tab never reached ${selector}${text ? ` "${text}"` : ""} (the focus is on ${await focused()})`);
  };
  const byId = (id) => `[data-testid="${id}"]`;
  const inLayer = () => page.evaluate(() => {
    const layers = document.querySelectorAll("#layers > .modal-backdrop");
    return layers.length > 0 && layers[layers.length - 1].contains(document.activeElement);
  });
  const layers = () => page.evaluate(() => document.querySelectorAll("#layers > .modal-backdrop").length);
  const layersAre = (n, what) => page.waitForFunction((k) => document.querySelectorAll("#layers > .modal-backdrop").length === k, n, { timeout: 15000 })
    .catch(async () => fail(`${step}: ${what} (${await layers()} layers shown, the focus on ${await focused()})`));
  const tab = async (name) => { await tabTo(".tabbar button", name); await page.keyboard.press("Enter"); };

  // ---- a dictation, started and finished with the keyboard; its text on the pasteboard ----
  step = "a dictation";
  await tabTo(byId("home.record"));
  await page.keyboard.press("Enter");
  await page.locator(byId("recording.screen")).waitFor({ timeout: 15000 });
  await layersAre(1, "the dictation's cover did not open");
  check(await inLayer(), `${step}: the focus is not in the dictation's cover (it is on ${await focused()})`);
  await page.locator(byId("recording.finish")).waitFor({ timeout: 15000 });
  // A second of the microphone, as a speaker would take.
  await page.waitForFunction((sel) => /^0:0[1-9]/.test(document.querySelector(sel)?.textContent || ""), byId("recording.duration"), { timeout: 15000 });
  await tabTo(byId("recording.finish"));
  await page.keyboard.press("Enter");
  await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === "Done!", byId("recording.status"), { timeout: 60000 })
    .catch(async () => fail(`${step}: the dictation did not finish (${await page.locator(byId("recording.status")).textContent()})`));
  check(await pasted(SWEEP_SPOKEN), `${step}: the pasteboard holds "${pasteboard()}"`);
  await page.keyboard.press("Escape");
  await page.locator(byId("recording.screen")).waitFor({ state: "detached", timeout: 15000 });
  await page.waitForFunction((sel) => document.activeElement?.matches(sel), byId("home.record"), { timeout: 5000 })
    .catch(async () => fail(`${step}: the focus is not back on Record (it is on ${await focused()})`));

  // ---- a provider added: Settings › Transcription & AI › Add AI Provider › Deepgram ----
  step = "a provider added";
  await tab("Settings");
  await tabTo('[data-kind="NavigationLink"]', "Transcription & AI");
  await page.keyboard.press("Enter");
  await tabTo("button", "Add AI Provider");
  await page.keyboard.press("Enter");
  await layersAre(1, "Add AI Provider did not open");
  await tabTo("button", "Deepgram");
  await page.keyboard.press("Enter");
  await tabTo("input, textarea", "", { most: 60 }).catch(() => {});
  await page.keyboard.type(SWEEP_KEY);
  await tabTo(byId("providerEditor.validate"));
  await page.keyboard.press("Enter");
  await page.getByText("API Key Validated", { exact: true }).waitFor({ timeout: 30000 });
  await tabTo("button", "Save");
  await page.keyboard.press("Enter");
  await layersAre(0, "the provider's sheets did not close on Save");
  await page.getByText("Deepgram").first().waitFor({ timeout: 10000 });

  // ---- a Power Mode created, then run from its card's play button ----
  step = "a Power Mode created and run";
  await tab("Power");
  await tabTo(".option", "Modes");
  await page.keyboard.press("Enter");
  await tabTo("button", "Create New Mode");
  await page.keyboard.press("Enter");
  await layersAre(1, "Create New Mode did not open the editor");
  await tabTo(byId("powerModeEditor.name"));
  await page.keyboard.type("Keyboard Notes");
  await tabTo(byId("powerModeEditor.instruction"));
  await page.keyboard.type("Write down what was said.");
  await tabTo(byId("powerModeEditor.save"));
  await page.keyboard.press("Enter");
  await layersAre(0, "Save did not close the editor");
  await tabTo("button", "Run Keyboard Notes");
  await page.keyboard.press("Enter");
  await page.locator(byId("powerModeExecution")).waitFor({ timeout: 15000 });
  check(await inLayer(), `${step}: the focus is not in the run's cover (it is on ${await focused()})`);
  await tabTo(byId("mainAction"), "Click to Speak");
  await page.keyboard.press("Enter");
  await page.getByText("Click to Finish", { exact: true }).waitFor({ timeout: 15000 });
  // A second of the microphone before it is stopped (the run counts its seconds).
  await page.waitForFunction(() => /0:0[1-9]\./.test(document.querySelector('[data-testid="powerModeExecution"]')?.textContent || ""), null, { timeout: 15000 });
  await tabTo(byId("mainAction"), "Click to Finish");
  await page.keyboard.press("Enter");
  await page.getByText("Copy & Done", { exact: true }).waitFor({ timeout: 60000 });
  await tabTo("button", "Copy & Done");
  await page.keyboard.press("Enter");
  await page.locator(byId("powerModeExecution")).waitFor({ state: "detached", timeout: 15000 });
  check(await pasted(SWEEP_SPOKEN), `${step}: the run left "${pasteboard()}" on the pasteboard`);

  // ---- a History record: copied from its row, its details opened and closed, deleted ----
  step = "a History record";
  await tab("History");
  await tabTo(byId("row.textBlock"));
  const records = () => page.locator(byId("history.row")).count();
  const before = await records();
  check(before >= 1, `${step}: History shows no record`);
  const text = await page.locator(byId("row.textBlock")).first().locator(byId("row.text")).textContent().catch(() => SWEEP_SPOKEN);
  writeFileSync(pasteboardFile, "");
  await page.keyboard.press("Enter");
  check(await pasted(text), `${step}: Enter on the row left "${pasteboard()}" on the pasteboard, not "${text}"`);
  await tabTo(byId("row.details"));
  await page.keyboard.press("Enter");
  await layersAre(1, "Details did not open the record");
  check(await inLayer(), `${step}: the focus is not in the record's details (it is on ${await focused()})`);
  await page.keyboard.press("Escape");
  await layersAre(0, "Escape did not close the record's details");
  await page.waitForFunction((sel) => document.activeElement?.matches(sel), byId("row.details"), { timeout: 5000 })
    .catch(async () => fail(`${step}: the focus is not back on Details (it is on ${await focused()})`));
  await page.keyboard.press("Delete");
  await page.waitForFunction(([sel, n]) => document.querySelectorAll(sel).length === n - 1, [byId("history.row"), before], { timeout: 10000 })
    .catch(async () => fail(`${step}: the Delete key left ${await records()} of ${before} records`));

  // ---- Diagnostics' recent entries refreshed without a pull ----
  step = "Diagnostics refreshed";
  await tab("Settings");
  await page.waitForFunction(() => document.querySelector(".tabbar button.selected")?.textContent.includes("Settings"), null, { timeout: 10000 });
  // The tab shows the page left open in it: back to its first.
  const backs = () => page.evaluate(() => [...document.querySelectorAll(".back")].filter((b) => b.checkVisibility()).length);
  for (let shown = await backs(); shown > 0; shown = await backs()) {
    await tabTo(".back");
    await page.keyboard.press("Enter");
    await page.waitForFunction((n) => [...document.querySelectorAll(".back")].filter((b) => b.checkVisibility()).length < n, shown, { timeout: 10000 });
  }
  await tabTo('[data-kind="NavigationLink"]', "Diagnostics");
  await page.keyboard.press("Enter");
  await page.locator(byId("diagnostics.screen")).waitFor({ timeout: 10000 });
  await tabTo(".refresh-control", "Refresh", { most: 20 });
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector(".page-status")?.textContent === "Refreshing", null, { timeout: 5000 })
    .catch(() => fail(`${step}: the Refresh button said nothing of a refresh`));
  await page.waitForFunction(() => !document.querySelector(".refresh-indicator") && document.activeElement?.textContent === "Refresh", null,
    { timeout: 10000 }).catch(async () => fail(`${step}: the refresh never ended (the focus is on ${await focused()})`));

  if (screenshot) await page.screenshot({ path: screenshot });
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  console.log("keyboard roads browser test passed");
} catch (e) {
  if (browser && screenshot) await browser.page.screenshot({ path: screenshot.replace(/\.png$/, "-failure.png") }).catch(() => {});
  if (!process.exitCode) fail(`${step}: ${e.message.split("\n")[0]}`);
} finally {
  if (browser) await browser.close();
  app.close();
}
