// A Power Mode run in Chromium: the spoken request (espeak-ng, made here) as the microphone,
// the device's recogniser, and a local stand-in of the chat service that streams a Markdown
// answer. The streamed text grows and stays scrolled to its end; the result draws the heading
// larger and bold, bullets, the numbered marker and bold spans without asterisks; Regenerate
// gives version 2, the diff draws added rows on green and struck-through removed rows on red;
// stepping back to version 1 dims "Hide Diff"; Copy & Done leaves version 1 on the pasteboard.
// A long result scrolls within its own area, by the keys too, the screen's controls in view.
// usage: node powermode_run.test.mjs <powermode_run_demo_server> <screenshot.png>
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";
import { until } from "./waits.mjs";

const [server, screenshot] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-powermode-"));
const wav = join(home, "request.wav");
execFileSync("espeak-ng", ["-v", "en-us+f2", "-s", "150", "-w", wav, "summarize the meeting please"]);
const env = { ...process.env, ORVALE_HOME: home, XDG_CONFIG_HOME: join(home, "config"), ORVALE_AUDIO_INPUT: `file:${wav}` };
delete env.ORVALE_CLOUD_FOLDER;
const { child, url } = await startHost(server, [], env);
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const text = (t) => page.locator(".text", { hasText: new RegExp(`^${t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) });
  await page.goto(url);
  await page.getByText("Click to Speak", { exact: true }).waitFor();
  await byId("mainAction").click();
  await page.getByText("Click to Finish", { exact: true }).waitFor({ timeout: 15000 });
  // The request has been heard: the recording's own clock has passed the words' length.
  await page.waitForFunction(() => {
    const clock = document.body.innerText.match(/Listening\.\.\.\s*(\d+):(\d+\.\d)/);
    return clock && Number(clock[1]) * 60 + Number(clock[2]) >= 2.5;
  }, null, { timeout: 15000 });
  await byId("mainAction").click();

  // Streaming: the text grows and its end stays in view.
  await byId("streamingText").waitFor({ timeout: 90000 });
  const length = () => byId("streamingText").evaluate((e) => e.textContent.length);
  const first = await length();
  await page.waitForFunction((n) => {
    const e = document.querySelector('[data-testid="streamingText"]');
    return e && e.textContent.length > n + 100;
  }, first, { timeout: 20000 });
  // The view follows the text at the frames after it grew: the end comes into view.
  const atEnd = await page.waitForFunction(() => {
    const el = document.querySelector('[data-testid="streamingScroll"]');
    const s = el.querySelector(".scroll, [class*=scroll]") || el;
    const box = [s, ...s.querySelectorAll("*")].find((x) => x.scrollHeight > x.clientHeight + 4) || s;
    return box.scrollHeight - box.scrollTop - box.clientHeight < 48;
  }, null, { timeout: 5000 }).then(() => true, () => false);
  check(atEnd, "the streamed text is not scrolled to its end");

  // The result as formatted text.
  await page.getByText("Copy & Done", { exact: true }).waitFor({ timeout: 30000 });
  const style = (loc) => loc.first().evaluate((e) => { const c = getComputedStyle(e); return { size: parseFloat(c.fontSize), weight: parseInt(c.fontWeight, 10) }; });
  const heading = await style(text("Meeting Summary"));
  const paragraph = await style(page.locator(".text", { hasText: /^The team agreed on/ }));
  check(heading.size > paragraph.size + 2, `the heading is not larger (${heading.size} vs ${paragraph.size})`);
  check(heading.weight >= 700, "the heading is not bold");
  check((await text("•").count()) >= 30, "the bullets are not drawn as •");
  check((await text("1.").count()) === 1, "the numbered marker is missing");
  const bold = await page.locator(".text", { hasText: /^three$/ }).first().evaluate((e) => ({
    weight: parseInt(getComputedStyle(e).fontWeight, 10), line: e.parentElement.textContent }));
  check(bold.weight >= 700, "the bold span is not bold");
  check(!bold.line.includes("**") && bold.line.includes("agreed on three points"), `the bold line shows its asterisks: ${bold.line}`);

  // A long result scrolls within its area: the page itself does not scroll, so the close button
  // above and the actions below stay in view, on a phone's window and a desktop's; Tab reaches
  // the result and End scrolls it to its last line.
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    const at = `at ${width}x${height}`;
    const layout = () => page.evaluate(() => {
      const box = (id) => document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect();
      const copy = [...document.querySelectorAll(".text")].find((e) => e.textContent === "Copy & Done").getBoundingClientRect();
      const result = document.querySelector('[data-testid="resultText"]');
      const cover = document.querySelector(".modal");  // the screen is a full-screen cover, as in the app
      const page = Math.max(document.scrollingElement.scrollHeight - innerHeight, cover ? cover.scrollHeight - cover.clientHeight : 0);
      return { page, close: box("closeRun").top, copy: copy.bottom,
        height: innerHeight, result: result.scrollHeight - result.clientHeight, scrolled: result.scrollTop };
    });
    await page.waitForFunction((h) => innerHeight === h, height);
    const before = await layout();
    check(before.page <= 1, `the page scrolls by ${before.page}px ${at}`);
    check(before.result > 100, `the result does not scroll within its area ${at}: ${JSON.stringify(before)}`);
    check(before.close >= 0 && before.copy <= before.height, `the close button or Copy & Done is out of view ${at}: ${JSON.stringify(before)}`);
    await byId("closeRun").focus();
    for (let i = 0; i < 6 && !(await byId("resultText").evaluate((e) => e === document.activeElement)); i++) await page.keyboard.press("Tab");
    check(await byId("resultText").evaluate((e) => e === document.activeElement), `Tab does not reach the result ${at}`);
    await page.keyboard.press("End");
    await page.waitForFunction(() => {
      const e = document.querySelector('[data-testid="resultText"]');
      return e.scrollHeight - e.scrollTop - e.clientHeight < 2;
    }, null, { timeout: 5000 }).catch(() => {});
    const after = await layout();
    check(after.result - after.scrolled < 2 && after.page <= 1 && after.close >= 0, `End does not scroll the result alone ${at}: ${JSON.stringify(after)}`);
    await page.screenshot({ path: screenshot.replace(/\.png$/, `-result-${width}.png`) });
    await byId("resultText").evaluate((e) => { e.scrollTop = 0; });
  }

  // Regenerate, then the diff.
  await page.getByText("Regenerate", { exact: true }).click();
  await page.getByText("Version 2 of 2", { exact: true }).waitFor({ timeout: 30000 });
  await byId("diffSwitch").click();
  await page.getByText("Hide Diff", { exact: true }).waitFor();
  const rows = await page.evaluate(() => {
    const marks = [...document.querySelectorAll(".text")].filter((e) => e.textContent === "+" || e.textContent === "-");
    return marks.map((m) => {
      const row = m.parentElement;
      const line = [...row.querySelectorAll(".text")].find((e) => e !== m);
      return { mark: m.textContent, ground: getComputedStyle(row).backgroundColor, strike: line ? getComputedStyle(line).textDecorationLine : "" };
    });
  });
  const added = rows.filter((r) => r.mark === "+"), removed = rows.filter((r) => r.mark === "-");
  check(added.length > 0 && removed.length > 0, `no added or removed rows: ${JSON.stringify(rows)}`);
  const isGreen = (c) => { const [r, g, b] = c.match(/[\d.]+/g).map(Number); return g > r && g > b; };
  const isRed = (c) => { const [r, g, b] = c.match(/[\d.]+/g).map(Number); return r > g && r > b; };
  check(added.every((r) => isGreen(r.ground)), `added rows not on green: ${JSON.stringify(added)}`);
  check(removed.every((r) => isRed(r.ground) && r.strike.includes("line-through")), `removed rows: ${JSON.stringify(removed)}`);
  await page.screenshot({ path: screenshot, fullPage: true });

  // Back to version 1: formatted text, "Hide Diff" dimmed.
  await byId("previousVersion").click();
  await page.getByText("Version 1 of 2", { exact: true }).waitFor();
  check(await byId("diffSwitch").evaluate((e) => e.disabled || e.classList.contains("disabled")), "the diff switch is not disabled");
  check((await byId("diffSwitch").textContent()).includes("Hide Diff"), "the switch does not read Hide Diff");
  check((await page.locator(".text", { hasText: /^\+$/ }).count()) === 0, "version 1 still shows the diff");

  await page.getByText("Copy & Done", { exact: true }).click();
  const pasteboard = join(home, "pasteboard.txt");
  const versionOne = (t) => t.includes("Point 30") && t.includes("**three**") && !t.includes("[Generation");
  await until(() => existsSync(pasteboard) && versionOne(readFileSync(pasteboard, "utf8")), "the copy", 10000).catch(() => {});
  const pasted = existsSync(pasteboard) ? readFileSync(pasteboard, "utf8") : "";
  check(versionOne(pasted), `the pasteboard holds not version 1: ${pasted.slice(0, 80)}`);
  console.log("browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(home, { recursive: true, force: true });
}
