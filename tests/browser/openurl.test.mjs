// A dictation asked for by URL while the app's page is open: `orvale` on a seeded home with a
// spoken WAV file (espeak-ng, made here) as the microphone, then `orvale --open-url
// orvale://record` as another program runs it. The dictation screen opens on the page, goes
// live with partial text; a tap on the card finishes it, the card reads "Done!" with the text,
// the screen closes, and the shared log holds "URL scheme received: record".
// usage: node openurl.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
const seeder = join(dirname(program), "browser_seed_settings");

const home = mkdtempSync(join(tmpdir(), "orvale-openurl-"));
const wav = join(home, "speech.wav");
execFileSync("espeak-ng", ["-v", "en-us+f2", "-s", "150", "-w", wav, "one two three four five"]);
// The app's `xdg-open` only notes what it was asked: the test opens the page itself.
const bin = join(home, "test-bin");
mkdirSync(bin);
writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${join(home, "xdg-open.log")}'\n`);
chmodSync(join(bin, "xdg-open"), 0o700);
const env = {
  ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), ORVALE_AUDIO_INPUT: `file:${wav}`,
  PATH: `${bin}:${process.env.PATH}`,
};
delete env.ORVALE_CLOUD_FOLDER;
execFileSync(seeder, ["--no-tethra-auto-start"], { env, stdio: ["ignore", "ignore", "inherit"] });

const { child, url: printed } = await startHost(program, ["--port", "0"], env);
const url = printed.replace(/^Orvale is running at /, "");
const log = join(home, "group.marrowfield.orvale", "orvale_logs.jsonl");
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await page.goto(url);
  await byId("home.record").waitFor();
  check(await byId("recording.screen").count() === 0, "the dictation screen is open before the URL");

  // Another program hands the URL to the running app and ends.
  execFileSync(program, ["--open-url", "orvale://record"], { env, stdio: ["ignore", "ignore", "inherit"], timeout: 15000 });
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
  await byId("recording.screen").waitFor({ state: "detached", timeout: 10000 });

  const lines = readFileSync(log, "utf8").split("\n").filter((l) => l.length > 0).map((l) => JSON.parse(l));
  check(lines.some((l) => l.message === "URL scheme received: record"), "the log has no \"URL scheme received: record\"");
  // The page was showing: the app opened no browser window of its own.
  check(!existsSync(join(home, "xdg-open.log")), "the app opened its page although it was showing");
  child.kill("SIGTERM");
  console.log(`open-url browser test passed (partial "${partial}", final "${final}"); screenshot at`, screenshot);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
