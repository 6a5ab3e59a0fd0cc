// The app's screens a user must be able to leave, and their layout, in a browser: `orvale` on
// a fresh home (the setup view), on a home seeded with the on-device recogniser (the meeting
// recording cover, the Power tab's meetings) and on a home
// seeded with the on-device recogniser whose microphone cannot start (the failed dictation,
// the tabs). Escape and the cover's close button lead back home; the buttons' icons keep their
// padding, the setup view keeps clear of the Tethra card, the tab bar keeps its width, and the
// background of a short page that is one scroll view (Webhooks) reaches the tab bar.
// usage: node screens.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";
import { stillness } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);
const shot = (name) => screenshot.replace(/\.png$/, `-${name}.png`);
const seeder = join(dirname(program), "browser_seed_settings");

// One app on its own home, its page in a fresh browser; `body` gets the page.
async function withApp(name, seed, extraEnv, body) {
  const home = mkdtempSync(join(tmpdir(), `orvale-screens-${name}-`));
  const env = { ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), ...extraEnv };
  delete env.ORVALE_CLOUD_FOLDER;
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  // An unseeded home is still past the first-run pages, which would cover the root.
  execFileSync(seeder, seed ? ["--no-tethra-auto-start"] : ["--onboarded-only"], { env, stdio: ["ignore", "ignore", "inherit"] });
  const { child, url: printed } = await startHost(program, ["--port", "0"], env);
  const url = printed.replace(/^Orvale is running at /, "");
  let browser;
  try {
    browser = await launchBrowser();
    const { page } = browser;
    await page.setViewportSize({ width: 420, height: 860 });
    await page.goto(url);
    await page.locator('[data-testid="home"]').waitFor();
    await body(page);
  } finally {
    if (browser) await browser.close();
    child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

const box = (page, id) => page.locator(`[data-testid="${id}"]`).first().boundingBox();

// The horizontal room between a button's edge and the first thing drawn inside it.
async function leadingInset(page, id) {
  return page.evaluate((id) => {
    const button = document.querySelector(`[data-testid="${id}"]`);
    const icon = button.querySelector(".icon");
    return icon.getBoundingClientRect().left - button.getBoundingClientRect().left;
  }, id);
}

// A fresh home: no provider yet, so the setup view.
await withApp("fresh", false, {}, async (page) => {
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await byId("setupRequired").waitFor();
  await page.screenshot({ path: shot("setup") });
  for (const id of ["setup.openAI", "setup.onDevice"]) {
    const inset = await leadingInset(page, id);
    check(inset >= 12, `the icon of ${id} sits ${inset}px from the button's leading edge`);
  }
  const onDevice = await box(page, "setup.onDevice");
  const card = await box(page, "tethraCard");
  check(card.y - (onDevice.y + onDevice.height) >= 8, `the On-Device button ends ${card.y - (onDevice.y + onDevice.height)}px above the Tethra card`);

});

// The Meeting button's cover: ready to record with the on-device recogniser, and "Cancel" leads home.
await withApp("meeting", true, {}, async (page) => {
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await byId("arch.Meeting").click();
  await byId("meeting.mainButton").waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="meeting.status"]')?.textContent.includes("Ready to record"));
  const clock = (await byId("meeting.clock").textContent()).trim();
  check(clock === "00:00", `the meeting clock reads "${clock}"`);
  await page.screenshot({ path: shot("meeting") });
  await byId("meeting.cancel").click();
  await byId("meeting.mainButton").waitFor({ state: "detached" });
  await byId("home.record").waitFor();

  // The tab bar keeps its width on every tab.
  const widths = [];
  for (const tab of ["History", "Power", "Settings", "Record"]) {
    await page.locator(".tabbar button", { hasText: tab }).click();
    await page.locator(".tabbar button.selected", { hasText: tab }).waitFor();
    await stillness(page);
    const bar = await page.locator(".tabbar").boundingBox();
    widths.push(Math.round(bar.width));
    if (tab === "Power") {
      await page.screenshot({ path: shot("tab-power") });
      await page.locator('[data-testid="powerTab.picker"] button', { hasText: "Meetings" }).click();
      await byId("meetings.empty").waitFor();
      await page.screenshot({ path: shot("tab-power-meetings") });
    }
  }
  check(new Set(widths).size === 1, `the tab bar's width changes between tabs: ${widths.join(", ")}`);
  await page.screenshot({ path: shot("home") });

  // A page that is one scroll view with a background (Settings › Power Mode › Webhooks, a few
  // sections high) draws that background down to the tab bar at both sizes: the tab's stack sits
  // under several views that draw no box, and the scroll view takes the page's height.
  await page.locator(".tabbar button", { hasText: "Settings" }).click();
  await byId("settings.powerMode").click();
  await byId("behavior.webhooks").click();
  await byId("webhooks.count").waitFor();
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    const { bottom, bar, color } = await page.evaluate(() => {
      const scroll = document.querySelector('[data-testid="webhooks.count"]').closest(".scroll");
      return { bottom: scroll.getBoundingClientRect().bottom, bar: document.querySelector(".tabbar").getBoundingClientRect().top,
        color: getComputedStyle(scroll).backgroundColor };
    });
    check(color !== "rgba(0, 0, 0, 0)", `the Webhooks page's scroll view draws no background (${color})`);
    check(bottom >= bar - 1, `at ${width}x${height} the Webhooks page's background ends at y = ${Math.round(bottom)}, above the tab bar at ${Math.round(bar)}`);
    await page.screenshot({ path: shot(`webhooks-${width}`) });
  }
  await page.setViewportSize({ width: 420, height: 860 });
});

// A dictation whose microphone cannot start: the failed card, then Escape, then a tap beside it.
await withApp("failed", true, { ORVALE_AUDIO_INPUT: "file:/nonexistent/speech.wav" }, async (page) => {
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const chip = (await byId("home.providerChip").textContent()).trim();
  check(chip.includes("On-Device") && !chip.includes("Apple"), `the provider chip reads "${chip}"`);
  for (const close of ["Escape", "tap beside"]) {
    await byId("home.record").click();
    await byId("recording.screen").waitFor();
    await page.waitForFunction(() => !!document.querySelector('[data-testid="recording.status"]') &&
      !document.querySelector('[data-testid="recording.live"]') &&
      /fail|cannot|error/i.test(document.querySelector('[data-testid="recording.status"]').textContent), null, { timeout: 15000 });
    const status = await byId("recording.status").textContent();
    if (close === "Escape") await page.screenshot({ path: shot("failed") });
    await byId("recording.card").click();  // the card retries, which fails the same way
    // What must not follow is the screen closing or the failure changing (a retry that fails as
    // the first did may change nothing on the page at all), so the test gives the retry the time
    // of the app's answer before it looks.
    await page.waitForTimeout(500);
    check(await byId("recording.screen").count() === 1, "a tap on the failed card closed the screen");
    check((await byId("recording.status").textContent()) === status, "the retry changed the failure");
    if (close === "Escape") await page.keyboard.press("Escape");
    else {
      const card = await box(page, "recording.card");
      await page.mouse.click(card.x + card.width / 2, Math.max(5, card.y - 60));
    }
    await byId("recording.screen").waitFor({ state: "detached", timeout: 5000 });
    await byId("home.record").waitFor();
  }
});

console.log("screens browser test passed; screenshots beside", screenshot);
