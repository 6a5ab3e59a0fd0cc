// End-to-end test of the web renderer: Debian's Chromium, headless, against the demo server.
// usage: node ui.test.mjs <demo-server> <screenshot.png>
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);

const { child, url } = await startHost(server);
let browser;
try {
  const u = new URL(url);
  // refused without the token, with a wrong one, and from another origin
  check((await fetch(`${u.origin}/`)).status === 403, "page served without a token");
  check((await fetch(`${u.origin}/app.js`)).status === 403, "module served without a token");
  check((await fetch(`${u.origin}/page/build.js`)).status === 403, "page module served without a token");
  check((await fetch(`${u.origin}/?token=wrong`)).status === 403, "page served with a wrong token");
  check((await fetch(url, { headers: { Origin: "http://evil.example" } })).status === 403, "cross-origin request served");
  check((await fetch(url)).status === 200, "page refused with the token");

  // The page as a user's browser loads it, under the page's own policy (its import map runs by
  // the page's nonce): the entry module and each module the import map names come through the
  // token check with the token, none refused (a module missing from the map would be asked for
  // without it), and the page draws.
  {
    const strict = await launchBrowser({ keepPolicy: true });
    try {
      const { page } = strict;
      const scripts = [];
      const refusals = [];
      page.on("response", (r) => {
        const at = new URL(r.url());
        if (at.pathname.endsWith(".js")) scripts.push(at);
        if (r.status() >= 400) refusals.push(`${r.status()} ${at.pathname}`);
      });
      // A blocked import map, a module that fails to link (the refusals of resources are seen
      // above; the browser's own request for an icon, without the token, is refused too).
      const blocked = [];
      page.on("console", (m) => { if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) blocked.push(m.text()); });
      page.on("pageerror", (e) => blocked.push(e.message));
      await page.goto(url);
      await page.locator('[data-testid="demo.toggleState"]').waitFor();
      const mapped = await page.evaluate(() => Object.keys(JSON.parse(document.querySelector('script[type="importmap"]').textContent).imports));
      const loaded = scripts.map((s) => s.pathname);
      check(mapped.length > 0 && mapped.every((m) => loaded.includes(m)), `modules not loaded: ${mapped.filter((m) => !loaded.includes(m)).join(", ")}`);
      check(loaded.includes("/app.js"), "the page's entry module was not loaded");
      check(scripts.every((s) => s.searchParams.get("token") === u.searchParams.get("token")),
        `a module asked for without the token: ${scripts.filter((s) => !s.searchParams.get("token")).map((s) => s.pathname).join(", ")}`);
      check(refusals.length === 0, `refused: ${refusals.join(", ")}`);
      check(blocked.length === 0, `errors on loading: ${blocked.join(" | ")}`);
    } finally {
      await strict.close();
    }
  }

  browser = await launchBrowser();
  const { page } = browser;
  await page.goto(`${u.origin}/?token=wrong`);
  check(!(await page.content()).includes("demo.toggle"), "page drawn with a wrong token");

  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await byId("demo.toggleState").waitFor();
  check((await byId("demo.toggleState").textContent()) === "Switched off", "initial toggle text");
  await byId("demo.toggle").locator("input").click();
  await page.waitForFunction(() => document.querySelector('[data-testid="demo.toggleState"]').textContent === "Switched on");
  check(await byId("demo.toggle").locator("input").isChecked(), "toggle not checked after click");

  await byId("demo.button").click();
  await byId("demo.button").click();
  await page.waitForFunction(() => document.querySelector('[data-testid="demo.taps"]').textContent === "Taps: 2");

  // Typing while the page re-renders every 50 ms: no character lost, focus kept.
  const field = byId("demo.name");
  await field.click();
  const tickBefore = await byId("demo.tick").textContent();
  await page.keyboard.type("Ada Lovelace", { delay: 40 });
  await page.waitForFunction(() => document.querySelector('[data-testid="demo.greeting"]').textContent === "Hello, Ada Lovelace");
  check((await field.inputValue()) === "Ada Lovelace", `field shows "${await field.inputValue()}"`);
  check(await field.evaluate((el) => document.activeElement === el), "field lost focus");
  check((await field.evaluate((el) => el.selectionStart)) === "Ada Lovelace".length, "caret moved");
  check((await byId("demo.tick").textContent()) !== tickBefore, "page did not update while typing");
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log("browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
}
