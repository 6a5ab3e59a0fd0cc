// A live dictation from the home screen in a browser: `orvale` on a home seeded with the
// device's recogniser and live transcription, a spoken WAV file (espeak-ng, made here) as the
// microphone. The record button opens the dictation screen, which goes live and shows partial
// text; a tap on the card finishes, the card reads "Done!" with the final text, the screen
// closes by itself and the statistics count the one saved dictation.
// usage: node dictation.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
const seeder = join(dirname(program), "browser_seed_settings");

const home = mkdtempSync(join(tmpdir(), "orvale-dictation-"));
const wav = join(home, "speech.wav");
execFileSync("espeak-ng", ["-v", "en-us+f2", "-s", "150", "-w", wav, "one two three four five"]);
const env = { ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), ORVALE_AUDIO_INPUT: `file:${wav}` };
delete env.ORVALE_CLOUD_FOLDER;
execFileSync(seeder, [], { env, stdio: ["ignore", "ignore", "inherit"] });

const { child, url: printed } = await startHost(program, ["--port", "0"], env);
const url = printed.replace(/^Orvale is running at /, "");
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await page.goto(url);
  await byId("home.record").waitFor();
  // The statistic's first text is its value, drawn once the history is read (at start, beside the page).
  await page.waitForFunction(() => {
    const s = document.querySelector('[data-testid="stat.Transcriptions"] .text');
    return s && s.textContent !== "";
  }, null, { timeout: 10000 });
  const transcriptions = () => page.evaluate(() => document.querySelector('[data-testid="stat.Transcriptions"] .text').textContent);
  check((await transcriptions()) === "0", "the history is not empty at first");
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-home.png") });

  await byId("home.record").click();
  await byId("recording.live").waitFor({ timeout: 15000 });
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-testid="recording.transcript"]');
    return t && t.textContent.trim().length > 0;
  }, null, { timeout: 30000 });
  const partial = (await byId("recording.transcript").textContent()).trim();
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-live.png") });

  await byId("recording.status").click();  // a tap on the card finishes
  await page.waitForFunction(() => {
    const s = document.querySelector('[data-testid="recording.status"]');
    return s && s.textContent === "Done!";
  }, null, { timeout: 90000 });  // the on-device recogniser's final pass, slow on a loaded machine
  const final = (await byId("recording.result").textContent()).trim();
  check(final.length > 0, "the finished card shows no text");
  await page.screenshot({ path: screenshot });

  // The screen closes by itself and the statistics count the saved dictation.
  await byId("recording.screen").waitFor({ state: "detached", timeout: 10000 });
  await page.waitForFunction(() => {
    const s = document.querySelector('[data-testid="stat.Transcriptions"] .text');
    return s && s.textContent === "1";
  }, null, { timeout: 10000 });
  child.kill("SIGTERM");
  console.log(`dictation browser test passed (partial "${partial}", final "${final}"); screenshot at`, screenshot);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
