// The webhook list in Chromium: a webhook made from the Zapier template and pointed at a local
// peer tests successfully, is saved and listed with its host, and its token never reaches the
// page. usage: node webhooks.test.mjs <webhooks_demo_server> <screenshot.png>
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const token = "zap-secret-7781";

// The endpoint: records what it is sent and accepts it, as a catch hook does.
const received = [];
const peer = createServer((req, res) => {
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    received.push({ method: req.method, url: req.url, headers: req.headers, body });
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end('{"status":"success"}');
  });
});
await new Promise((resolve) => peer.listen(0, "127.0.0.1", resolve));
const hookURL = `http://127.0.0.1:${peer.address().port}/hooks/catch/123/abcdef/`;

const home = mkdtempSync(join(tmpdir(), "orvale-webhooks-"));
const { child, url } = await startHost(server, [], { ...process.env, ORVALE_HOME: home });
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await byId("webhooks.count").waitFor();
  check((await byId("webhooks.count").textContent()) === "No webhooks configured yet.", "count line of an empty list");

  await byId("webhooks.addToolbar").click();
  await byId("webhookEditor.template.zapier").click();
  const name = byId("webhookEditor.name");
  await page.waitForFunction(() => document.querySelector('[data-testid="webhookEditor.name"]').value === "Zapier Webhook");
  const urlField = byId("webhookEditor.url");
  check((await urlField.inputValue()) === "https://hooks.zapier.com/hooks/catch/", "the template's URL");
  await urlField.fill(hookURL);
  await byId("webhookEditor.auth.bearer").click();
  const tokenField = byId("webhookEditor.token");
  await tokenField.waitFor();
  check((await tokenField.getAttribute("type")) === "password", "the token field is not masked");
  await tokenField.fill(token);
  check((await name.inputValue()) === "Zapier Webhook", "the name changed");

  await page.screenshot({ path: screenshot.replace(/\.png$/, "-editor.png"), fullPage: true });
  await byId("webhookEditor.test").click();
  await page.waitForFunction(() => document.querySelector('[data-testid="webhookEditor.test"]').textContent.includes("Success!"));
  check(received.length === 1, `the peer received ${received.length} requests`);
  check(received[0].method === "POST" && received[0].url === "/hooks/catch/123/abcdef/", "the request line");
  check(received[0].headers.authorization === `Bearer ${token}`, "the token was not sent");
  check(JSON.parse(received[0].body).powerModeName === "Test Power Mode", "the test payload");

  await byId("webhookEditor.save").click();
  await page.waitForFunction(() => !document.querySelector('[data-testid="webhookEditor.save"]'));
  await page.getByText("POST 127.0.0.1").waitFor();
  check((await byId("webhooks.count").textContent()) === "1 webhook configured", "count line after saving");
  check(await page.getByText("Zapier Webhook").isVisible(), "the row's name");
  await page.screenshot({ path: screenshot, fullPage: true });

  // Reopened: the token is held (the field is masked) but nowhere on the page.
  await page.getByText("Zapier Webhook").click();
  await byId("webhookEditor.token").waitFor();
  check(!(await page.content()).includes(token), "the token is on the page");
  check(!(await byId("webhookEditor.token").inputValue()).includes(token), "the token is in its field");
  console.log("browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
  peer.close();
  rmSync(home, { recursive: true, force: true });
}
