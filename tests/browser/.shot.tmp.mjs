import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, startHost } from "./harness.mjs";
const [program, out, ...clicks] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-shot-"));
const env = { ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config") };
delete env.ORVALE_CLOUD_FOLDER;
const { child, url: printed } = await startHost(program, ["--port", "0"], env);
const url = printed.replace(/^Orvale is running at /, "");
const browser = await launchBrowser();
const { page } = browser;
await page.setViewportSize({ width: 430, height: 932 });
await page.goto(url);
await page.waitForTimeout(1500);
await page.screenshot({ path: `${out}-0.png` });
let i = 1;
for (const c of clicks) {
  await page.getByText(c, { exact: true }).first().click();
  await page.waitForTimeout(1000);
  await page.screenshot({ path: `${out}-${i++}.png` });
}
await browser.close();
child.kill("SIGTERM");
