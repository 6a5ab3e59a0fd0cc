// The Power Modes in Chromium: `orvale` on a home past the first-run pages (with the built-in
// modes). A mode is created
// with a name, an instruction and a picked icon and shows as a card; its card dragged 80 px to
// the right uncovers "Run", which opens the run cover; dragged 80 px to the left it uncovers
// "Archive", which moves it to "Archived (1)". No symbol falls back to the stand-in icon.
// usage: node powermodes.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";
import { stillness } from "./waits.mjs";

const [program, screenshot] = process.argv.slice(2);
const shot = (name) => screenshot.replace(/\.png$/, `-${name}.png`);
const seeder = join(dirname(program), "browser_seed_settings");
const home = mkdtempSync(join(tmpdir(), "orvale-powermodes-"));
const env = { ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), BROWSER: "true" };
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
  const noStandIn = async (where) =>
    check(!(await page.evaluate(() => [...document.querySelectorAll(".icon")].some((e) => e.textContent === "help_outline"))),
      `a symbol shows the stand-in icon on ${where}`);
  const fill = async (id, text) => {
    const field = byId(id);
    const tag = await field.evaluate((e) => e.tagName);
    const input = tag === "INPUT" || tag === "TEXTAREA" ? field : field.locator("input, textarea").first();
    await input.fill(text);
  };

  await page.locator(".tabbar button", { hasText: "Power" }).click();
  await page.locator('[data-testid="powerTab.picker"] button', { hasText: "Modes" }).click();
  await byId("powerModes.create").waitFor();
  await noStandIn("the list of built-in modes");
  await page.screenshot({ path: shot("start") });

  // Create: name, instruction, an icon from the picker, Save.
  await byId("powerModes.create").click();
  await byId("powerModeEditor.name").waitFor();
  await fill("powerModeEditor.name", "Email Writer");
  await fill("powerModeEditor.instruction", "Write a polite email from my notes.");
  await byId("powerModeEditor.icon").click();
  await byId("iconPicker.search").waitFor();
  await noStandIn("the icon picker");
  await page.screenshot({ path: shot("icon-picker") });
  await byId("iconPicker.section.Communication").locator('[data-testid="iconPicker.cell"]').first().click();
  await byId("iconPicker.done").click();
  await byId("iconPicker.search").waitFor({ state: "detached" });
  await noStandIn("the editor");
  await page.screenshot({ path: shot("editor") });
  await byId("powerModeEditor.save").click();
  await byId("powerModeEditor.name").waitFor({ state: "detached" });
  const card = page.locator('[data-testid^="powerModeCard."][data-testid*="-"]', { hasText: "Email Writer" });
  await card.waitFor();
  const cardId = await card.getAttribute("data-testid");
  await card.scrollIntoViewIfNeeded();
  await noStandIn("the list");
  await page.screenshot({ path: shot("list") });

  const drag = async (dx) => {
    const face = card.locator('[data-testid="powerModeCard.face"]');
    const box = await face.boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(x + (dx * i) / 8, y);
    await page.mouse.up();
  };
  const visible = (inner) => page.waitForFunction(([card, id]) => {
    let e = document.querySelector(`[data-testid="${card}"] [data-testid="${id}"]`);
    const button = e;
    while (e && e !== document.body) { if (getComputedStyle(e).opacity === "0") return false; e = e.parentElement; }
    return !!button;
  }, [cardId, inner]);

  // 80 px right: Run, and the cover opens.
  await drag(80);
  await visible("powerModeCard.run");
  await stillness(page);  // the card has slid open
  await page.screenshot({ path: shot("open-leading") });
  await card.locator('[data-testid="powerModeCard.run"]').click();
  await byId("powerModeExecution").waitFor();
  await page.screenshot({ path: shot("run") });
  await byId("closeRun").click();
  await byId("powerModeExecution").waitFor({ state: "detached" });

  // 80 px left: Archive, and the section counts it.
  await drag(-80);
  await visible("powerModeCard.archive");
  await card.locator('[data-testid="powerModeCard.archive"]').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="powerModes.archivedToggle"]')?.textContent.includes("Archived (1)"));
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log("browser test passed; screenshot at", screenshot);
} catch (e) {
  console.error("FAIL:", e.message);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  child.kill();
  await new Promise((resolve) => child.once("exit", resolve));
  rmSync(home, { recursive: true, force: true });
}
