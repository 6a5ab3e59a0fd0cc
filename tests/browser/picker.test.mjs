// The "Add Document" sheet in Chromium: a markdown file chosen in the file importer is uploaded
// to the app, ingested against a local stand-in of the embeddings service, handed back to the
// knowledge base, and the sheet closes. usage: node picker.test.mjs <picker_demo_server> <screenshot.png>
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const shot = (name) => screenshot.replace(/\.png$/, `-${name}.png`);

// The embeddings service: one 1,536-number vector per input, for the demo's key only.
const embedded = [];
const peer = createServer((req, res) => {
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    if (req.method !== "POST" || req.url !== "/v1/embeddings" || req.headers.authorization !== "Bearer sk-picker-demo-key") {
      res.writeHead(401, { "Content-Type": "application/json" });
      res.end('{"error":{"message":"Incorrect API key provided","type":"invalid_request_error","code":"invalid_api_key"}}');
      return;
    }
    const input = JSON.parse(body).input;
    const inputs = Array.isArray(input) ? input : [input];
    embedded.push(...inputs);
    const data = inputs.map((_, i) => ({ object: "embedding", index: i, embedding: Array.from({ length: 1536 }, (_, k) => (k === i % 1536 ? 1 : 0)) }));
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ object: "list", data, model: "text-embedding-3-small", usage: { prompt_tokens: 5, total_tokens: 5 } }));
  });
});
await new Promise((resolve) => peer.listen(0, "127.0.0.1", resolve));

const home = mkdtempSync(join(tmpdir(), "orvale-picker-"));
const note = join(home, "Field Guide.md");
writeFileSync(note, "# Field Guide\n\nHerons wade in shallow water. Kingfishers dive from branches.\n");
const { child, url } = await startHost(server, [`http://127.0.0.1:${peer.address().port}`], { ...process.env, ORVALE_HOME: home });
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 420, height: 860 });
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  await byId("picker.open").click();
  await byId("documentPicker.chooseFile").waitFor();
  await page.screenshot({ path: shot("file") });
  await byId("documentPicker.tab.url").click();
  await byId("documentPicker.url").fill("https://github.com/org/repo");
  await byId("documentPicker.trusted").waitFor();
  await page.screenshot({ path: shot("url") });
  await byId("documentPicker.tab.file").click();

  await byId("documentPicker.chooseFile").click();
  await byId("fileImporter.input").waitFor();
  await page.screenshot({ path: shot("importer") });
  await byId("fileImporter.input").setInputFiles(note);
  // The sheet closes once the document is in; the knowledge base names it.
  await byId("documentPicker.chooseFile").waitFor({ state: "detached", timeout: 30000 });
  await page.waitForFunction(() => document.querySelector('[data-testid="picker.added"]')?.textContent === "Field Guide", null,
                             { timeout: 10000 });
  check(embedded.some((t) => t.includes("Herons wade")), `the note's text was not embedded: ${JSON.stringify(embedded)}`);
  check((await byId("fileImporter.input").count()) === 0, "the file importer is still shown");
  await page.screenshot({ path: screenshot });
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  peer.close();
  rmSync(home, { recursive: true, force: true });
}
console.log("picker browser test passed; screenshots beside", screenshot);
