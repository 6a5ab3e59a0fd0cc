// A keyboard dictation on the real page in Chromium: `orvale` and `orvale-keyboard` on one
// home prepared by the seeder (OpenAI for batch transcription, a spoken file as the app's
// microphone), the transcription service a local fake. The user links the keyboard to WhatsApp
// (a stand-in xdg-open writes down the app's return and launches nothing), taps the main button,
// speaks, taps Stop on the overlay that covers the keyboard while it records, and the host
// field above the keyboard holds the service's text. The fake saw one multipart upload of an
// M4A file.
// usage: node keyboard_dictation.test.mjs <e2e_seed_home> <screenshot.png>
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { check, fail, launchBrowser, startHost } from "./harness.mjs";
import { until } from "./waits.mjs";

const [seeder, screenshot] = process.argv.slice(2);
// The seeder lives in <build>/tests/e2e; the programs in <build>/app and <build>/keyboard.
const build = resolve(dirname(seeder), "..", "..");
const orvale = join(build, "app", "orvale");
const keyboardProgram = join(build, "keyboard", "orvale-keyboard");
const leadIn = 4;  // seconds of silence before the words: the hops from the session's start to the dictation's
const text = "hello from the service";

const home = mkdtempSync(join(tmpdir(), "orvale-kbd-"));
const bin = join(home, "bin");
mkdirSync(bin);
const returned = join(home, "returned-to.txt");
writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${returned}'\nexit 3\n`);
chmodSync(join(bin, "xdg-open"), 0o700);
const microphone = join(home, "microphone.wav");
const baseEnv = { ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config") };
delete baseEnv.ORVALE_CLOUD_FOLDER;

// The transcription service: every request recorded, one answer.
const requests = [];
const peer = createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    requests.push({ method: req.method, url: req.url, type: req.headers["content-type"] || "", body: Buffer.concat(chunks) });
    if (req.method === "POST" && req.url === "/v1/audio/transcriptions") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ text }));
    } else {
      res.writeHead(404, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: { message: "not found" } }));
    }
  });
});
await new Promise((r) => peer.listen(0, "127.0.0.1", r));
const peerURL = `http://127.0.0.1:${peer.address().port}`;

const children = [];
let browser;
try {
  const seeded = execFileSync(seeder, [microphone, String(leadIn), text], { env: baseEnv, encoding: "utf8" });
  const speechSeconds = Number(seeded.trim().split(" ")[1]);
  check(speechSeconds > 0, `the seeder printed ${seeded}`);

  const appEnv = { ...baseEnv, PATH: `${bin}:${process.env.PATH}`, ORVALE_AUDIO_INPUT: `file:${microphone}`,
    ORVALE_PROVIDER_URLS: `openai=${peerURL}` };
  const app = await startHost(orvale, ["--port", "0"], appEnv);
  children.push(app.child);
  check(app.url.startsWith("Orvale is running at"), `orvale printed ${app.url}`);
  const keyboard = await startHost(keyboardProgram, ["--port", "0"], baseEnv);
  children.push(keyboard.child);
  const url = keyboard.url.replace(/^Orvale Keyboard is running at /, "");

  browser = await launchBrowser();
  const { page } = browser;
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const id = (name) => page.locator(`[data-testid="${name}"]`);
  await page.goto(url);
  await id("voice.main").waitFor();
  // Dictation needs Full Access: the user switches it on above the keyboard.
  await id("host.fullAccess").locator("input").check();

  // Link → WhatsApp (the first app) → Start.
  await id("voice.link").click();
  await id("picker.tethra").waitFor({ timeout: 10000 });
  await id("picker.confirm").click();
  await id("voice.endSession").waitFor({ timeout: 30000 });
  const sessionSeen = Date.now();
  await until(() => existsSync(returned) && readFileSync(returned, "utf8").split("\n").includes("whatsapp://"),
    "the app's return to whatsapp://", 15000).catch(() => fail("the app never returned to whatsapp://"));

  // The main button starts the dictation; the overlay that then covers the keyboard stops it
  // once the words have played.
  await id("voice.main").click();
  await id("overlay.stop").waitFor({ timeout: 15000 });
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-recording.png") });
  const wordsEnd = sessionSeen + (leadIn + speechSeconds + 0.5) * 1000;
  // The microphone is a file the app reads in real time from the session's start, and nothing
  // shows how far: the words have been heard once their time has passed.
  await page.waitForTimeout(Math.max(wordsEnd - Date.now(), 1000));
  await id("overlay.stop").click();

  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.value === want,
    [`[data-testid="host.field"]`, text], { timeout: 60000 })
    .catch(() => fail(`the host field never held "${text}" (the service saw: ${requests.map((r) => `${r.method} ${r.url}`).join(", ") || "nothing"})`));

  check(requests.length === 1, `the service was asked ${requests.length} times`);
  const upload = requests[0];
  check(upload.url === "/v1/audio/transcriptions" && upload.type.startsWith("multipart/form-data"),
    `the upload was ${upload.method} ${upload.url} (${upload.type})`);
  check(/filename="[^"]+\.m4a"/.test(upload.body.toString("latin1")), "the upload holds no M4A file");
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log("keyboard dictation browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(String(e));
} finally {
  if (browser) await browser.close();
  for (const child of children.reverse()) child.kill("SIGKILL");
  peer.close();
  rmSync(home, { recursive: true, force: true });
}
