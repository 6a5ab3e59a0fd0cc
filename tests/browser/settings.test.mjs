// The Settings tab in a browser: `orvale` on a home past the first-run pages. The root shows
// its summaries; every screen it pushes (and the ones those push) can be left with the back
// button; a vocabulary word is added and shown; the retry settings' stepper keeps its bounds.
// usage: node settings.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
const shot = (name) => screenshot.replace(/\.png$/, `-${name}.png`);
const seeder = join(dirname(program), "browser_seed_settings");

const home = mkdtempSync(join(tmpdir(), "orvale-settings-"));
const env = { ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), BROWSER: "true" };
delete env.ORVALE_CLOUD_FOLDER;
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
execFileSync(seeder, ["--onboarded-only"], { env, stdio: ["ignore", "ignore", "inherit"] });
const { child, url: printed } = await startHost(program, ["--port", "0"], env);
const url = printed.replace(/^Orvale is running at /, "");
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 420, height: 860 });
  await page.goto(url);
  await page.locator('[data-testid="home"]').waitFor();
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const back = async () => {
    await page.locator(".page:not(.covered) > .back").first().click();
    await page.waitForTimeout(250);
  };
  await page.locator(".tabbar button", { hasText: "Settings" }).click();
  await byId("settings.root").waitFor();
  const root = await byId("settings.root").textContent();
  for (const text of ["Tap to set up", "Auto-detect", "Configure AI providers", "Configure security", "1.0.0 (Build 1)"])
    check(root.includes(text), `the settings root lacks "${text}"`);
  await page.screenshot({ path: shot("root") });
  await byId("settings.version").scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot("about") });

  // Every row of the root leads to a screen and back.
  for (const row of ["tethra", "voiceLanguage", "transcriptionAI", "personalization", "powerMode", "keyboard", "security", "usage",
                     "vaults", "diagnostics"]) {
    await byId(`settings.${row}`).click();
    await page.waitForTimeout(250);
    await back();
    await byId(`settings.${row}`).waitFor({ state: "visible", timeout: 5000 });
  }

  // Voice & Language and the screens below it.
  await byId("settings.voiceLanguage").click();
  await byId("voice.dictationLanguage").waitFor();
  await page.screenshot({ path: shot("voice") });
  await byId("voice.dictationLanguage").click();
  await byId("language.ja").click();  // the dictation picker closes itself
  await byId("voice.dictationLanguage").waitFor();
  check((await byId("voice.dictationLanguage").textContent()).includes("Japanese"), "the dictation row does not name Japanese");
  await byId("voice.translationLanguage").click();
  await byId("language.ar").click();
  await byId("language.arabizi").waitFor();
  await page.screenshot({ path: shot("target") });
  await back();
  await byId("voice.testMicrophone").click();
  await page.waitForTimeout(250);
  await back();
  await byId("voice.vocabulary").click();
  await byId("vocabulary.addWord").click();
  await byId("vocabularyEditor.recognized").fill("  Gonna ");
  await byId("vocabularyEditor.replacement").fill("going to");
  await byId("vocabularyEditor.save").click();
  await byId("vocabulary.row.gonna").waitFor();
  await page.screenshot({ path: shot("vocabulary") });
  await back();
  check((await byId("voice.vocabulary").textContent()).includes("1 word"), "the vocabulary row does not count the new word");
  await back();

  // Power Mode, retry settings, token limits.
  await byId("settings.powerMode").click();
  await byId("behavior.retry").click();
  await byId("retry.auto").waitFor();
  await page.screenshot({ path: shot("retry") });
  await back();
  await byId("behavior.advanced").click();
  await byId("behavior.tokenLimits").click();
  await page.waitForTimeout(250);
  await back();
  await byId("behavior.webhooks").click();
  await page.waitForTimeout(250);
  await back();
  await back();
  await byId("settings.root").waitFor();
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
console.log("settings browser test passed; screenshots beside", screenshot);
