// "Usage & Costs" and the History tab in Chromium over ~300 seeded records: the trend is an
// SVG area, line and one point per day, the bar charts have a bar per provider, the ring a
// sector per cost part, the axes carry labels; "Week" and "Transcription" give 8 points under
// weekday labels; a screenshot decoded in the page shows the category colour in the plot and
// several colours in the ring. On History a typed search narrows the rows and scrolling
// builds the rows it reaches. usage: node history.test.mjs <history_demo_server> <screenshot.png>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";
import { stillness } from "./waits.mjs";

const [server, screenshot] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-history-"));
const { child, url } = await startHost(server, [], { ...process.env, ORVALE_HOME: home, TZ: "UTC", LANG: "en_US.UTF-8" });
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 520, height: 1400 });
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const count = (selector) => page.locator(selector).count();

  await byId("open.costs").click();
  await byId("analytics.trendChart").waitFor();
  const trend = '[data-testid="analytics.trendChart"] svg';
  await page.waitForSelector(`${trend} circle[data-mark="point"]`);
  check((await count(`${trend} path[data-mark="area"]`)) === 1, "no area path");
  check((await count(`${trend} path[data-mark="line"]`)) === 1, "no line path");
  const monthPoints = await count(`${trend} circle[data-mark="point"]`);
  check(monthPoints >= 29 && monthPoints <= 32, `one point per day of the month, got ${monthPoints}`);
  check((await count(`${trend} text[data-tick="x"]`)) >= 4, "weekly date labels");
  const yLabels = await page.locator(`${trend} text[data-tick="y"]`).allTextContents();
  check(yLabels[0] === "Free", `the zero tick reads ${yLabels[0]}`);
  check((await count('[data-testid="analytics.usageChart"] rect[data-mark="bar"]')) === 4, "one usage bar per provider");
  check((await count('[data-testid="analytics.providerCostChart"] rect[data-mark="bar"]')) === 4, "one cost bar per provider");
  check((await count('[data-testid="analytics.ringChart"] path[data-mark="sector"]')) === 5, "one sector per cost part");

  await page.locator('[data-testid="analytics.period"] .option', { hasText: "Week" }).click();
  await byId("analytics.chip.transcription").click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="analytics.trendChart"] svg circle[data-mark="point"]').length === 8);
  await page.waitForFunction(() => document.querySelector('[data-testid="analytics.categoryBadge"]').textContent === "Transcription");
  const weekLabels = await page.locator(`${trend} text[data-tick="x"]`).allTextContents();
  check(weekLabels.length === 8 && weekLabels.every((l) => /^(Sun|Mon|Tue|Wed|Thu|Fri|Sat)$/.test(l)), `weekday labels: ${weekLabels}`);

  // The screenshot, decoded in the page: the category colour (blue) inside the plot, and
  // several colours in the ring.
  await stillness(page);
  const shot = await page.screenshot({ path: screenshot, fullPage: false });
  const boxes = await page.evaluate(() => {
    const r = (sel) => {
      const b = document.querySelector(sel).getBoundingClientRect();
      return { x: b.x, y: b.y, w: b.width, h: b.height };
    };
    const probe = document.createElement("span");
    probe.style.color = "var(--c-blue, blue)";
    document.body.append(probe);
    const blue = getComputedStyle(probe).color;
    probe.remove();
    return { plot: r('[data-testid="analytics.trendChart"] svg'), ring: r('[data-testid="analytics.ringChart"] svg'), blue };
  });
  const seen = await page.evaluate(async ({ png, boxes }) => {
    const img = new Image();
    img.src = `data:image/png;base64,${png}`;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    const scale = img.width / window.innerWidth;
    const pixels = (b) => g.getImageData(Math.round(b.x * scale), Math.round(b.y * scale), Math.max(1, Math.round(b.w * scale)), Math.max(1, Math.round(b.h * scale))).data;
    const [br, bg, bb] = boxes.blue.match(/\d+/g).map(Number);
    const plot = pixels(boxes.plot);
    let bluePixels = 0;
    for (let i = 0; i < plot.length; i += 4)
      if (Math.abs(plot[i] - br) < 40 && Math.abs(plot[i + 1] - bg) < 40 && Math.abs(plot[i + 2] - bb) < 40) bluePixels++;
    const ring = pixels(boxes.ring);
    const hues = new Set();
    for (let i = 0; i < ring.length; i += 4) {
      const [r, gg, b] = [ring[i], ring[i + 1], ring[i + 2]];
      const max = Math.max(r, gg, b), min = Math.min(r, gg, b);
      if (max - min < 60) continue;  // greys: the background, text
      let h = max === r ? (gg - b) / (max - min) : max === gg ? 2 + (b - r) / (max - min) : 4 + (r - gg) / (max - min);
      hues.add(Math.round(((h * 60 + 360) % 360) / 30));
    }
    return { bluePixels, hues: hues.size };
  }, { png: shot.toString("base64"), boxes });
  check(seen.bluePixels > 50, `the category colour in the plot: ${seen.bluePixels} pixels`);
  check(seen.hues >= 3, `colours in the ring: ${seen.hues}`);

  // History: a typed search narrows the rows, and scrolling builds more.
  await page.locator(".page:not(.covered) > .navbar .back").first().click();
  await byId("open.history").click();
  await byId("history.list").waitFor();
  const rows = () => count('[data-testid="history.row"]');
  const before = await rows();
  check(before > 0 && before < 300, `a lazy list builds part of 300 rows, got ${before}`);
  // The cards built at first reach past the bottom of the window: nothing blank to scroll to.
  const reach = await page.evaluate(() => {
    const cards = [...document.querySelectorAll('[data-testid="history.row"]')];
    return cards[cards.length - 1].getBoundingClientRect().bottom - window.innerHeight;
  });
  check(reach > 0, `the first ${before} cards end ${-reach} px above the bottom of the window`);
  await page.locator('[data-testid="history.list"]').evaluate(() => {
    const scroller = [...document.querySelectorAll("*")].find((e) => e.scrollHeight > e.clientHeight + 100 && getComputedStyle(e).overflowY !== "visible");
    (scroller || document.scrollingElement).scrollTop = 1e6;
  });
  // The end's rows are built in place of the first ones.
  const firstText = await page.locator('[data-testid="row.text"]').first().textContent();
  await page.waitForFunction((t) => {
    const texts = [...document.querySelectorAll('[data-testid="row.text"]')].map((e) => e.textContent);
    return texts.length && !texts.includes(t);
  }, firstText);
  const search = page.locator('input[type="search"]');
  await search.click();
  await page.keyboard.type("Entry 12", { delay: 20 });
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="history.row"]').length === 11);
  check((await page.locator('[data-testid="row.text"]').first().textContent()).includes("Entry 12"), "the search shows other rows");
  console.log("browser test passed; screenshot at", screenshot, JSON.stringify(seen));
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(home, { recursive: true, force: true });
}
