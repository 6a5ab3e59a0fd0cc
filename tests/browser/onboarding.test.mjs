// A first run in the browser: `orvale` on a fresh home draws the onboarding pages over the
// root. A swipe to the next page and back, then Get Started, Continue, "Skip for now" on the keyboard page, an OpenAI key typed and
// tested against a local stand-in of the models list (named in ORVALE_PROVIDER_URLS), Next;
// the last page draws its tip with the "GlobeKeyboard" picture, and Get Started uncovers the
// Record tab.
// usage: node onboarding.test.mjs <orvale> <screenshot.png>
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
const KEY = "sk-proj-onboarding-0123456789";

// GET /v1/models as the service answers it: the list for the known key, 401 for any other.
const asked = [];
const fake = createServer((req, res) => {
  asked.push(`${req.method} ${req.url} ${req.headers.authorization || ""}`);
  if (req.method !== "GET" || req.url !== "/v1/models") { res.writeHead(404).end(); return; }
  if (req.headers.authorization !== `Bearer ${KEY}`) {
    res.writeHead(401, { "content-type": "application/json" })
      .end(JSON.stringify({ error: { message: "Incorrect API key provided.", type: "invalid_request_error", param: null, code: "invalid_api_key" } }));
    return;
  }
  res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({
    object: "list",
    data: ["gpt-4o-mini", "whisper-1"].map((id) => ({ id, object: "model", created: 1715367049, owned_by: "system" })),
  }));
});
await new Promise((resolve) => fake.listen(0, "127.0.0.1", resolve));

const home = mkdtempSync(join(tmpdir(), "orvale-onboarding-"));
// The app's `xdg-open` only notes what it was asked.
const bin = join(home, "test-bin");
mkdirSync(bin);
writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${join(home, "xdg-open.log")}'\n`);
chmodSync(join(bin, "xdg-open"), 0o700);
const env = {
  ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), PATH: `${bin}:${process.env.PATH}`,
  ORVALE_PROVIDER_URLS: `openai=http://127.0.0.1:${fake.address().port}`,
};
delete env.ORVALE_CLOUD_FOLDER;
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;

const { child, url: printed } = await startHost(program, ["--port", "0"], env);
const url = printed.replace(/^Orvale is running at /, "");
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 420, height: 900 });
  const byId = (id) => page.locator(`[data-testid="${id}"]`).first();
  await page.goto(url);
  await byId("onboarding").waitFor();
  check(!(await page.locator(".tabview.paged > .tabbar button").count()), "the pager drew a tab bar");

  // A swipe across the pager moves to the neighbouring page and back.
  const swipe = async (fromX, toX, y = 600) => {
    await page.mouse.move(fromX, y);
    await page.mouse.down();
    await page.mouse.move((fromX + toX) / 2, y + 2, { steps: 4 });
    await page.mouse.move(toX, y + 4, { steps: 4 });
    await page.mouse.up();
  };
  await swipe(360, 60);
  await byId("howItWorks.continue").waitFor();
  check(!(await byId("welcome.getStarted").isVisible()), "the welcome page still shows after the swipe");
  // A swipe over the how-it-works cards turns the card, not the page.
  // Once the cards have faded in and risen to their place.
  await page.waitForFunction(() => {
    const cards = document.querySelector('[data-testid="howItWorks.cards"]');
    return getComputedStyle(cards).opacity === "1" &&
      cards.getAnimations({ subtree: true }).every((a) => a.playState !== "running" && a.playState !== "pending");
  }, null, { timeout: 10000 });
  const card = await byId("howItWorks.cards").boundingBox();
  check(Math.abs(card.height - 290) < 1, `the cards are ${card.height}px tall`);
  await page.mouse.move(card.x + card.width - 20, card.y + card.height / 2);
  await page.mouse.down();
  await page.mouse.move(card.x + 20, card.y + card.height / 2 + 2, { steps: 6 });
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelector('[data-testid="howItWorks.dot.1"]') &&
    document.querySelector('[data-testid="howItWorks.cards"] .tab:not(.inactive) [data-testid="stepCard.2"]'), null, { timeout: 10000 });
  check(await byId("howItWorks.continue").isVisible(), "the card swipe moved the pager too");
  const backY = card.y - 30;
  await swipe(60, 360, backY);  // above the cards: the pager's own swipe
  await byId("welcome.getStarted").waitFor();
  await byId("welcome.getStarted").click();
  await byId("howItWorks.continue").click();
  await byId("keyboardSetup.skip").click();
  await byId("apiKey.field").fill(KEY);
  await byId("apiKey.test").click();
  await byId("apiKey.validMark").waitFor({ timeout: 20000 });
  check(asked.some((a) => a === `GET /v1/models Bearer ${KEY}`), `the check asked ${JSON.stringify(asked)}`);
  await byId("apiKey.next").click();

  // The last page: the tip with its picture, drawn from the app's own asset.
  await byId("allSet.tip").waitFor();
  await page.waitForFunction(() => {
    const tip = document.querySelector('[data-testid="allSet.tip"]');
    return tip && getComputedStyle(tip).opacity === "1";
  }, null, { timeout: 10000 });
  const picture = await byId("allSet.globeKeyboard").evaluate((el) => ({
    image: getComputedStyle(el).backgroundImage, height: el.getBoundingClientRect().height,
  }));
  check(picture.image.includes("GlobeKeyboard.svg"), `the tip's picture is ${picture.image}`);
  check(picture.height > 40, `the tip's picture is ${picture.height}px tall`);
  const svg = await page.evaluate(async () => {
    const token = new URLSearchParams(location.search).get("token");
    const r = await fetch(`/GlobeKeyboard.svg?token=${encodeURIComponent(token)}`);
    return { status: r.status, type: r.headers.get("content-type") };
  });
  check(svg.status === 200 && svg.type.startsWith("image/svg+xml"), `GlobeKeyboard.svg: ${JSON.stringify(svg)}`);
  // The pager covers the whole page: nothing of the root shows through or takes a click.
  const covered = await page.evaluate(() => [[20, 20], [210, 450], [400, 880]].every(([x, y]) => {
    const el = document.elementFromPoint(x, y);
    return el && el.closest('[data-testid="onboarding"]');
  }));
  check(covered, "the root shows through the onboarding pages");
  // The last page's progress: the fill spans the track.
  const track = await byId("onboarding.progress").boundingBox();
  const fill = await byId("onboarding.progressFill").boundingBox();
  check(track && fill && track.width > 300 && Math.abs(fill.width - track.width) < 2 && fill.height === 4,
    `progress track ${JSON.stringify(track)}, fill ${JSON.stringify(fill)}`);
  await page.screenshot({ path: screenshot, fullPage: true });

  await page.waitForFunction(() => {
    const b = document.querySelector('[data-testid="allSet.getStarted"]');
    return b && getComputedStyle(b).opacity === "1";
  }, null, { timeout: 10000 });
  await byId("allSet.getStarted").click();
  await page.locator('[data-testid="onboarding"]').waitFor({ state: "detached", timeout: 10000 });
  await byId("home").waitFor();
  check(await byId("home").isVisible(), "the Record tab is not shown");
  console.log("onboarding browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  fake.close();
  rmSync(home, { recursive: true, force: true });
}
