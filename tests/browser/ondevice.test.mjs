// Offline dictation from a fresh home, as a new user finds it: past the first-run pages the home
// says "Setup Required"; "On-Device (Free)" sets up the device's recogniser with one click, the
// Record button appears, and a dictation of a spoken file (espeak-ng, made here) ends with its
// text. Then the on-device Whisper set-up screen downloads a model from a stand-in of the model
// host on this machine (the build's generated test model, sent slowly so that its progress
// shows), checks it and marks it ready; then the Parakeet card of Transcription & AI does the
// same with the generated Parakeet model; in between, "Use a Model File..." takes a model of
// megabytes through the page and refuses one over its limit with the reason. Screenshots at a
// phone's and a desktop's size.
// usage: node ondevice.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { closeSync, ftruncateSync, mkdtempSync, openSync, readFileSync, readdirSync, renameSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { check, fail, launchBrowser, startHost } from "./harness.mjs";
import { until } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);
const seeder = join(dirname(program), "browser_seed_settings");
const model = readFileSync(join(dirname(dirname(program)), "test-models", "whisper-test.bin"));
const parakeetModel = readFileSync(join(dirname(dirname(program)), "test-models", "parakeet-test.bin"));
const shot = (name) => screenshot.replace(/\.png$/, `-${name}.png`);

// The model host: a file in 24 slices, 60 ms apart (about a second and a half).
const requests = [];
const peer = createServer((req, res) => {
  requests.push(req.url);
  const file = req.url === "/parakeet-tdt-0.6b-v3-f16.bin" ? parakeetModel : /^\/ggml-[a-z0-9.-]+\.bin$/.test(req.url) ? model : null;
  if (!file) { res.writeHead(404).end(); return; }
  res.writeHead(200, { "Content-Length": file.length, "Content-Type": "application/octet-stream" });
  const slice = Math.ceil(file.length / 24);
  let at = 0;
  const next = () => {
    if (at >= file.length) { res.end(); return; }
    res.write(file.subarray(at, at + slice));
    at += slice;
    setTimeout(next, 60);
  };
  next();
});
await new Promise((resolve) => peer.listen(0, "127.0.0.1", resolve));

const home = mkdtempSync(join(tmpdir(), "orvale-ondevice-"));
const wav = join(home, "speech.wav");
execFileSync("espeak-ng", ["-v", "en-us+f2", "-s", "150", "-w", wav, "one two three four five"]);
const env = {
  ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), ORVALE_AUDIO_INPUT: `file:${wav}`,
  ORVALE_PROVIDER_URLS: `whisperkit=http://127.0.0.1:${peer.address().port},parakeetMLX=http://127.0.0.1:${peer.address().port}`,
};
delete env.ORVALE_CLOUD_FOLDER;
execFileSync(seeder, ["--onboarded-only", "--no-tethra-auto-start"], { env, stdio: ["ignore", "ignore", "inherit"] });

const { child, url: printed } = await startHost(program, ["--port", "0"], env);
const url = printed.replace(/^Orvale is running at /, "");
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(url);

  // One click from "Setup Required" to the Record button: no key, no sheet, no download.
  await byId("setup.onDevice").waitFor();
  check(!(await byId("home.record").count()), "a fresh home shows the Record button before any set-up");
  await page.screenshot({ path: shot("setup-390") });
  await byId("setup.onDevice").click();
  await byId("home.record").waitFor({ timeout: 5000 });
  check(!(await page.locator(".sheet").count()), "On-Device (Free) opened a sheet");
  await page.screenshot({ path: shot("ready-390") });

  await byId("home.record").click();
  await byId("recording.live").waitFor({ timeout: 15000 });
  // Text comes while the words are spoken; the stop waits for most of them, since the
  // recording plays the file in real time and a stop ends what is heard.
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-testid="recording.transcript"]');
    const text = t ? t.textContent : "";
    return ["one", "two", "three", "four", "five"].filter((w) => text.includes(w)).length >= 3;
  }, null, { timeout: 30000 }).catch(async (e) => {
    fail(`the live transcript was "${await byId("recording.transcript").textContent().catch(() => "")}" after 30 s: ${e.message}`);
  });
  await page.screenshot({ path: shot("live-390") });
  await byId("recording.status").click();
  await page.waitForFunction(() => {
    const s = document.querySelector('[data-testid="recording.status"]');
    return s && s.textContent === "Done!";
  }, null, { timeout: 90000 }).catch(async (e) => {
    fail(`the status was "${await byId("recording.status").textContent().catch(() => "")}" 90 s after the stop: ${e.message}`);
  });
  const final = (await byId("recording.result").textContent()).trim();
  let heard = 0;
  for (const w of ["one", "two", "three", "four", "five"]) if (final.includes(w)) heard++;
  check(heard >= 3, `the dictation heard too little: "${final}"`);
  await page.screenshot({ path: shot("done-390") });
  await byId("recording.screen").waitFor({ state: "detached", timeout: 10000 });

  // The Whisper set-up screen, at a desktop's size: the model downloads with its progress.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator(".tabbar button", { hasText: "Settings" }).click();
  await byId("settings.transcriptionAI").click();
  check(!(await byId("hub.onDeviceSpeech").count()), "the hub still offers On-Device (Free) once it is set up");
  await byId("hub.addLocalModel").click();
  await byId("addLocalModel.whisper").click();
  await byId("whisperSetup.model.tiny").click();
  await page.screenshot({ path: shot("whisper-1280") });
  await byId("whisperSetup.download").click();
  await byId("whisperSetup.progress").waitFor({ timeout: 10000 });
  await page.waitForFunction(() => {
    const p = document.querySelector('[data-testid="whisperSetup.progress"]');
    return p && /[1-9][0-9]?%/.test(p.textContent);
  }, null, { timeout: 20000 });
  const progress = (await byId("whisperSetup.progress").textContent()).trim();
  await page.screenshot({ path: shot("downloading-1280") });
  await byId("whisperSetup.ready").waitFor({ timeout: 60000 });
  await page.screenshot({ path: screenshot });
  check(requests.includes("/ggml-tiny.bin"), `the model host was asked for ${JSON.stringify(requests)}`);

  // "Use a Model File..." with a model of megabytes (made here, in the engine's real layout):
  // the chooser says its limit; a file over it is refused on the page, with the reason,
  // before any of it is sent; the model goes up to the app, is checked and becomes ready.
  const bigFolder = join(home, "big-model");
  execFileSync("python3", [fileURLToPath(new URL("../../scripts/make-speech-test-models", import.meta.url)), bigFolder, "--whisper-state", "32"],
    { stdio: ["ignore", "ignore", "inherit"] });
  const bigModel = join(bigFolder, "ggml-base.bin");
  renameSync(join(bigFolder, "whisper-test.bin"), bigModel);
  const bigSize = statSync(bigModel).size;
  check(bigSize > 3_000_000, `the generated model is only ${bigSize} bytes`);
  const huge = join(bigFolder, "huge.bin");  // sparse: nothing of it is written
  const hugeFd = openSync(huge, "w");
  ftruncateSync(hugeFd, 4_500_000_000);
  closeSync(hugeFd);
  await byId("whisperSetup.model.base").click();
  await byId("whisperSetup.chooseFile").click();
  await byId("fileImporter.input").waitFor({ state: "attached" });
  const limitText = (await byId("fileImporter.limit").textContent()).trim();
  check(limitText === "Files up to 4 GiB.", `the chooser's limit reads "${limitText}"`);
  await byId("fileImporter.input").setInputFiles(huge);
  await byId("fileImporter.failure").waitFor({ timeout: 5000 });
  const refusal = (await byId("fileImporter.failure").textContent()).trim();
  check(refusal.includes("larger than 4 GiB"), `the refusal reads "${refusal}"`);
  await page.screenshot({ path: shot("upload-refused-1280") });
  await byId("fileImporter.failureOK").click();
  await byId("fileImporter.input").setInputFiles(bigModel);
  await byId("fileImporter.input").waitFor({ state: "detached", timeout: 30000 }).catch(async (e) => {
    const notice = await byId("fileImporter.failure").textContent().catch(() => "none");
    fail(`the upload of ${bigSize} bytes did not close the chooser (notice: ${notice}): ${e.message}`);
  });
  const installed = () => readdirSync(home, { recursive: true }).map(String)
    .filter((f) => f.includes("whisper") && !f.includes("big-model") && !f.includes("FileImports"))
    .some((f) => { try { return statSync(join(home, f)).isFile() && statSync(join(home, f)).size === bigSize; } catch { return false; } });
  await until(installed, "the model's installation", 30000)
    .catch(() => fail(`no model of ${bigSize} bytes was installed under ${home}`));
  await byId("whisperSetup.ready").waitFor({ timeout: 30000 });
  check(!(await byId("fileImporter.failure").count()), "a notice says the upload failed");
  await page.screenshot({ path: shot("uploaded-1280") });

  // The Parakeet card, after the Whisper card in Transcription & AI: its model downloads with
  // its progress and is checked; then it is ready and can be switched on.
  await page.keyboard.press("Escape");
  await page.locator(".sheet").waitFor({ state: "detached", timeout: 10000 });
  const card = byId("hub.parakeetCard");
  await card.scrollIntoViewIfNeeded();
  check((await card.textContent()).includes("parakeet-tdt-0.6b-v3-f16.bin"), "the Parakeet card does not name its model file");
  await page.screenshot({ path: shot("parakeet-1280") });
  await card.getByText("Download Model").click();
  await page.waitForFunction(() => {
    const p = document.querySelector('[data-testid="parakeet.progress"]');
    return p && /[1-9][0-9]?%/.test(p.textContent);
  }, null, { timeout: 20000 });
  const parakeetProgress = (await byId("parakeet.progress").textContent()).trim();
  await card.scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot("parakeet-downloading-1280") });
  await card.getByText("Use for transcription").waitFor({ timeout: 60000 });
  await card.scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot("parakeet-ready-1280") });
  check(requests.includes("/parakeet-tdt-0.6b-v3-f16.bin"), `the model host was not asked for the Parakeet model: ${JSON.stringify(requests)}`);
  await page.setViewportSize({ width: 390, height: 844 });
  await card.scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot("parakeet-ready-390") });
  child.kill("SIGTERM");
  console.log(`on-device browser test passed (final "${final}", progress "${progress}", Parakeet "${parakeetProgress}"); screenshots at`, shot("*"));
} catch (e) {
  // The app's own log says where a dictation stopped; the home goes with the run.
  for (const entry of readdirSync(home, { recursive: true })) {
    if (!String(entry).endsWith("orvale_logs.jsonl")) continue;
    const lines = readFileSync(join(home, String(entry)), "utf8").trim().split("\n");
    console.error(`the app's log (${entry}), last 80 of ${lines.length} lines:\n` + lines.slice(-80).join("\n"));
  }
  throw e;
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  peer.close();
  rmSync(home, { recursive: true, force: true });
}
