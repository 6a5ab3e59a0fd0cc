// The contexts screen in Chromium: a custom card dragged 60 px to the right shows "Edit", which
// opens the editor; its twelve custom terms sit where the flow arrangement puts their measured
// sizes; a new name saved keeps the card under CUSTOM; no symbol falls back to the stand-in icon;
// a new context's ten colours are all in sight at 390 px.
// usage: node contexts.test.mjs <contexts_demo_server> <screenshot.png>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-contexts-"));
const { child, url } = await startHost(server, [], { ...process.env, ORVALE_HOME: home });
const cardId = "contextCard.0C0FFEE0-0000-4000-8000-000000000053";

// The flow arrangement: a view starts a new row when it does not start one and its right edge
// would pass the width.
function arrange(sizes, width, spacing) {
  let x = 0, y = 0, row = 0;
  return sizes.map(({ w, h }) => {
    if (x > 0 && x + w > width) { y += row + spacing; row = 0; x = 0; }
    const at = { x, y };
    row = Math.max(row, h);
    x += w + spacing;
    return at;
  });
}

let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const noStandIn = async (where) =>
    check(!(await page.evaluate(() => [...document.querySelectorAll(".icon")].some((e) => e.textContent === "help_outline"))),
      `a symbol shows the stand-in icon on ${where}`);
  await byId(cardId).waitFor();
  await noStandIn("the list");

  // Drag the card's face 60 px to the right: it stays open and uncovers Edit.
  const face = byId(cardId).locator('[data-testid="contextCard.face"]');
  const box = await face.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 40, y);
  await page.mouse.down();
  for (let i = 1; i <= 6; i++) await page.mouse.move(box.x + 40 + i * 10, y);
  await page.mouse.up();
  const edit = byId(cardId).locator('[data-testid="contextCard.edit"]');
  await page.waitForFunction((id) => {
    const button = document.querySelector(`[data-testid="${id}"] [data-testid="contextCard.edit"]`);
    let e = button;
    while (e && e !== document.body) { if (getComputedStyle(e).opacity === "0") return false; e = e.parentElement; }
    return !!button;
  }, cardId);
  await edit.click();
  await byId("contextEditor.name").waitFor();

  // The terms where the arrangement puts them.
  await byId("contextEditor.terms").scrollIntoViewIfNeeded();
  const measured = await page.evaluate(() => {
    const flow = document.querySelector('[data-testid="contextEditor.terms"]');
    const f = flow.getBoundingClientRect();
    const chips = [...flow.querySelectorAll('[data-testid="contextEditor.term"]')].map((c) => c.getBoundingClientRect());
    return { width: f.width, chips: chips.map((r) => ({ x: r.x - f.x, y: r.y - f.y, w: r.width, h: r.height })) };
  });
  check(measured.chips.length === 12, `${measured.chips.length} chips`);
  const expected = arrange(measured.chips, measured.width, 8);
  const rows = new Set(expected.map((p) => p.y)).size;
  check(rows > 1, "the twelve terms do not wrap");
  measured.chips.forEach((c, i) =>
    check(Math.abs(c.x - expected[i].x) < 1 && Math.abs(c.y - expected[i].y) < 1,
      `term ${i} at (${c.x}, ${c.y}), the arrangement says (${expected[i].x}, ${expected[i].y})`));
  await noStandIn("the editor");

  // A new name, saved: the editor closes and the card is still a custom one.
  const name = byId("contextEditor.name");
  const input = (await name.evaluate((e) => e.tagName)) === "INPUT" ? name : name.locator("input");
  await input.fill("Team Alpha");
  await byId("contextEditor.save").click();
  await page.waitForFunction(() => !document.querySelector('[data-testid="contextEditor.name"]'));
  await page.waitForFunction((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent.includes("Team Alpha"), cardId);
  const custom = await byId("contexts.custom").boundingBox();
  const card = await byId(cardId).boundingBox();
  check(card.y >= custom.y && card.y < custom.y + custom.height, "the saved card is not under CUSTOM");
  check((await page.locator('[data-testid^="contextCard.0"]').count()) === 1, "the save stored a second context");
  await page.screenshot({ path: screenshot, fullPage: true });

  // A new context at 390 px: every colour is in sight, whole, inside its card.
  await page.setViewportSize({ width: 390, height: 844 });
  await byId("contexts.add").click();
  await byId("contextEditor.color.mint").waitFor();
  const swatches = await page.evaluate(() => {
    const block = document.querySelector('[data-testid="contextEditor.colors"]').parentElement.getBoundingClientRect();
    return [...document.querySelectorAll('[data-testid^="contextEditor.color."]')].map((e) => {
      const r = e.getBoundingClientRect();
      return { id: e.dataset.testid, inside: r.left >= block.left && r.right <= block.right && r.right <= innerWidth && r.width >= 30 };
    });
  });
  check(swatches.length === 10, `${swatches.length} colours`);
  for (const s of swatches) check(s.inside, `${s.id} is cut at 390 px`);
  console.log("browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(home, { recursive: true, force: true });
}
