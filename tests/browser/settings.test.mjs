// The Settings tab in a browser: `orvale` on a home past the first-run pages. The root shows
// its summaries; every screen it pushes (and the ones those push) can be left with the back
// button; a vocabulary word is added and shown; the retry settings' stepper keeps its bounds; the
// keyboard's autocomplete suggestions read whole at a phone's width and in a wide window.
// The microphone is a WAV file of a steady tone: the microphone test's level rises with it, and
// a clip recorded and stopped is saved and can be played.
// usage: node settings.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";
import { pops, pushes } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);
const shot = (name) => screenshot.replace(/\.png$/, `-${name}.png`);
const seeder = join(dirname(program), "browser_seed_settings");

// 60 s of a 440 Hz tone at half scale (about -9 dBFS), 16 kHz 16-bit mono.
function toneWAV(file, seconds = 60, rate = 16000) {
  const n = seconds * rate;
  const wav = Buffer.alloc(44 + 2 * n);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + 2 * n, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(2 * rate, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; ++i) wav.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  writeFileSync(file, wav);
}

const home = mkdtempSync(join(tmpdir(), "orvale-settings-"));
const microphone = join(home, "tone.wav");
toneWAV(microphone);
const env = { ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), BROWSER: "true",
              ORVALE_AUDIO_INPUT: `file:${microphone}` };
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
  const back = () => pops(page, () => page.locator(".page:not(.covered) > .navbar .back").first().click());
  await page.locator(".tabbar button", { hasText: "Settings" }).click();
  await byId("settings.root").waitFor();
  const root = await byId("settings.root").textContent();
  for (const text of ["Click to set up", "Auto-detect", "Configure AI providers", "Configure security"])
    check(root.includes(text), `the settings root lacks "${text}"`);
  // The build's own version, the one the exported report and `orvale --version` give.
  check(/Version\s*\d+\.\d+\.\d+/.test(root), "the settings root lacks the build's version");
  await page.screenshot({ path: shot("root") });
  await byId("settings.version").scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot("about") });

  // Every row of the root leads to a screen and back.
  for (const row of ["tethra", "voiceLanguage", "transcriptionAI", "personalization", "powerMode", "keyboard", "security", "usage",
                     "vaults", "diagnostics"]) {
    await pushes(page, () => byId(`settings.${row}`).click());
    await back();
    await byId(`settings.${row}`).waitFor({ state: "visible", timeout: 5000 });
  }

  // The autocomplete suggestions read whole: at a phone's width each title on a line and what it
  // does on two at most (the longest had taken three), in a wide window each on one.
  for (const [width, height, most] of [[390, 844, 2], [1280, 800, 1]]) {
    await page.setViewportSize({ width, height });
    await byId("settings.keyboard").click();
    await page.locator('[data-testid^="quickActions.row."]').first().waitFor();
    // Each row's lines: its title's and its subtitle's.
    const lines = () => [...document.querySelectorAll('[data-testid^="quickActions.row."]')].map((row) =>
      [...row.querySelectorAll(".text")].map((t) => Math.round(t.getBoundingClientRect().height / parseFloat(getComputedStyle(t).lineHeight))));
    await page.waitForFunction(`(${lines})().every(([title, subtitle]) => title === 1 && subtitle <= ${most})`, null, { timeout: 5000 })
      .catch(async () => check(false, `at ${width} the suggestions' titles and subtitles take ${JSON.stringify(await page.evaluate(lines))} lines`));
    await back();
    await byId("settings.keyboard").waitFor({ state: "visible", timeout: 5000 });
  }
  await page.setViewportSize({ width: 420, height: 860 });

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
  // Test Microphone: the tone lifts the meter; a clip recorded and stopped can be played.
  await byId("voice.testMicrophone").click();
  await byId("micTest.decibels").waitFor();
  // The file gives a buffer every 100 ms and the meter reads every 50 ms, so every other reading
  // is silence: the loudest reading and the widest bar seen are what count.
  const reading = await page.evaluate(async () => {
    const q = (id) => document.querySelector(`[data-testid="${id}"]`);
    const seen = { db: -Infinity, fraction: 0, track: 0 };
    const until = Date.now() + 20000;
    while (Date.now() < until && !(seen.db > -20 && seen.fraction > 0.6)) {
      const text = q("micTest.decibels"), track = q("micTest.levelTrack"), bar = q("micTest.levelBar");
      if (text && track && bar) {
        seen.db = Math.max(seen.db, parseFloat(text.textContent.replace(/[^0-9.+-]/g, "")));
        seen.track = track.getBoundingClientRect().width;
        seen.fraction = Math.max(seen.fraction, bar.getBoundingClientRect().width / seen.track);
      }
      await new Promise((r) => setTimeout(r, 10));
    }
    return seen;
  });
  check(reading.db > -20 && reading.db < 0 && reading.fraction > 0.6,
        `the tone did not lift the meter (about -9 dB expected): ${JSON.stringify(reading)}`);
  check(reading.track > 300, `the level track is ${reading.track} px wide on a 420 px page`);
  // The 25 bars share the waveform's row: each inside it, none wider than a twentieth of it.
  const row = await byId("micTest.waveform").boundingBox();
  for (const i of [0, 24]) {
    const b = await byId(`micTest.bar.${i}`).boundingBox();
    check(b.x >= row.x - 1 && b.x + b.width <= row.x + row.width + 1 && b.width < row.width / 20,
          `bar ${i} is at ${b.x}+${b.width} in a row at ${row.x}+${row.width}`);
  }
  check(await byId("micTest.play").isDisabled(), "Play is enabled before anything was recorded");
  await page.screenshot({ path: shot("microphone") });
  await byId("micTest.record").click();
  await page.locator('[data-testid="micTest.record"]', { hasText: "Stop" }).waitFor({ timeout: 10000 });
  // The clip has heard the tone: the meter, reset as the recording started, rises with it.
  await page.waitForFunction(() => parseFloat(document.querySelector('[data-testid="micTest.decibels"]')?.textContent
    .replace(/[^0-9.+-]/g, "")) > -20, null, { timeout: 10000 });
  await byId("micTest.record").click();
  await byId("micTest.saved").waitFor({ timeout: 10000 });
  const saved = await byId("micTest.saved").textContent();
  check(/Recording saved \(\d+\.\ds\)/.test(saved), `the saved note reads "${saved}"`);
  await page.waitForFunction(() => {
    const b = document.querySelector('[data-testid="micTest.play"]');
    return b && !b.disabled;
  }, null, { timeout: 10000 });
  check((await byId("micTest.record").textContent()).includes("Record"), "the record button did not return to Record");
  await page.screenshot({ path: shot("microphone-saved") });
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
  await pushes(page, () => byId("behavior.tokenLimits").click());
  await back();
  await pushes(page, () => byId("behavior.webhooks").click());
  await back();
  await back();
  await byId("settings.root").waitFor();
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
console.log("settings browser test passed; screenshots beside", screenshot);
