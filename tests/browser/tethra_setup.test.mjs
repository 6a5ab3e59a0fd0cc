// The Tethra settings in a browser: `orvale` on a seeded home with a spoken WAV file as the
// microphone and a stand-in `xdg-open` on PATH that only notes what it is asked to open.
// Settings → Tethra → Add App → search → choose → Start Tethra Session → the app: the screen
// shows "Session Active" with a "remaining" text, the stand-in got the app's scheme, and End
// Session ends it. The keyboard, security and diagnostics screens are shown on the way.
// usage: node tethra_setup.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";
import { pops, stillness, until } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);
const shot = (name) => screenshot.replace(/\.png$/, `-${name}.png`);
const seeder = join(dirname(program), "browser_seed_settings");

const home = mkdtempSync(join(tmpdir(), "orvale-tethra-setup-"));
const wav = join(home, "speech.wav");
execFileSync("espeak-ng", ["-v", "en-us+f2", "-s", "150", "-w", wav, "one two three"]);
const bin = join(home, "test-bin");
mkdirSync(bin);
const opened = join(home, "xdg-open.log");
writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
chmodSync(join(bin, "xdg-open"), 0o700);
const env = {
  ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), ORVALE_AUDIO_INPUT: `file:${wav}`,
  PATH: `${bin}:${process.env.PATH}`,
};
delete env.ORVALE_CLOUD_FOLDER;
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
execFileSync(seeder, ["--no-tethra-auto-start"], { env, stdio: ["ignore", "ignore", "inherit"] });

const { child, url: printed } = await startHost(program, ["--port", "0"], env);
const url = printed.replace(/^Orvale is running at /, "");
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 420, height: 860 });
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const back = () => pops(page, () => page.locator(".page:not(.covered) > .navbar .back").first().click());
  await page.goto(url);
  await byId("home").waitFor();
  await page.locator(".tabbar button", { hasText: "Settings" }).click();
  await byId("settings.root").waitFor();

  // The screens that were placeholders.
  for (const [row, screen] of [["keyboard", "keyboard.settings"], ["security", "security.lock"], ["diagnostics", "diagnostics.screen"]]) {
    await byId(`settings.${row}`).click();
    await byId(screen).first().waitFor();
    await stillness(page);
    await page.screenshot({ path: shot(row) });
    await back();
  }

  await byId("settings.tethra").click();
  await byId("tethra.noApps").waitFor();
  await page.screenshot({ path: shot("empty") });
  // A length of its own: the session then counts down.
  await byId("tethra.duration").locator(".current").click();
  await page.locator('[data-kind="PickerOption"]').getByText("5 minutes", { exact: true }).click();
  await byId("tethra.duration").locator(".current", { hasText: "5 minutes" }).waitFor();
  await byId("tethra.addApp").click();
  await byId("appPicker").waitFor();
  await byId("appPicker.openSearch").click();
  await byId("appPicker.search").fill("imess");
  await byId("appPicker.result.com.apple.MobileSMS").waitFor();
  await page.screenshot({ path: shot("search") });
  await byId("appPicker.result.com.apple.MobileSMS").click();
  await byId("tethra.start").waitFor();
  await page.screenshot({ path: shot("list") });
  await byId("tethra.start").click();
  await byId("startSheet").waitFor();
  await page.screenshot({ path: shot("start") });
  await byId("startSheet.app.com.apple.MobileSMS").click();
  // The setup page's own banner (the settings row beneath also says a session runs).
  const banner = byId("tethra.setup").getByText("Session Active", { exact: true });
  await banner.waitFor({ timeout: 15000 });
  await byId("tethra.remaining").waitFor();
  const remaining = await byId("tethra.remaining").textContent();
  check(/^[45]:\d\d remaining$/.test(remaining), `the session shows "${remaining}"`);
  await until(() => existsSync(opened) && readFileSync(opened, "utf8").split("\n").includes("sms://"), "the stand-in's open",
    5000).catch(() => {});
  const asked = existsSync(opened) ? readFileSync(opened, "utf8") : "";
  check(asked.split("\n").includes("sms://"), `the stand-in was asked to open ${JSON.stringify(asked)}, not sms://`);
  await page.screenshot({ path: shot("session") });
  await byId("tethra.endSession").click();
  await banner.waitFor({ state: "detached" });
  await byId("tethra.start").waitFor();
  console.log("ok");
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
  rmSync(home, { recursive: true, force: true });
}
