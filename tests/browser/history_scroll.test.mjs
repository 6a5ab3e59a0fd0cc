// The History tab of `orvale` over 10,000 records (written through the record store in one
// save by the seeding program): the list jumped to its end, as a drag of the scroll bar to its
// foot does, draws its last record at the foot of the window; jumped back, its first at the top.
// All the while the page keeps its one socket (it is never dropped and sent the whole tree
// again), the list holds a window of rows rather than every row it passed, the last record
// opens its details, and the app's resident memory stays within 30 MiB of what it was when the
// list was first shown.
// usage: node history_scroll.test.mjs <orvale> <screenshot.png>
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, countSockets, launchBrowser, startHost } from "./harness.mjs";

const [program, screenshot] = process.argv.slice(2);
const kRecords = 10_000;
const kGrowthMiB = 30;
const home = mkdtempSync(join(tmpdir(), "orvale-scroll-"));
const env = { ...process.env, ORVALE_HOME: home };
delete env.ORVALE_CLOUD_FOLDER;
// Freed memory comes back as it would without the sanitizer (its quarantine would hold up to
// 256 MiB of it), so the resident memory measured is the program's own.
env.ASAN_OPTIONS = [process.env.ASAN_OPTIONS, "quarantine_size_mb=4"].filter(Boolean).join(":");
execFileSync(join(dirname(program), "browser_seed_settings"), ["--onboarded-only", "--history", String(kRecords)],
  { env, stdio: ["ignore", "ignore", "inherit"] });
const started = await startHost(program, ["--port", "0"], env);
const child = started.child;
const url = started.url.replace(/^Orvale is running at /, "");
const rssMiB = () => Number(readFileSync(`/proc/${child.pid}/status`, "utf8").match(/VmRSS:\s+(\d+) kB/)[1]) / 1024;
let browser;
try {
  browser = await launchBrowser();
  const { context, page } = browser;
  await countSockets(context);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(url);
  await page.locator('[data-testid="home"]').waitFor();
  await page.locator('.tabbar button[data-tab="1"]').click();
  await page.locator('[data-testid="history.row"]').first().waitFor();
  // Settled: half a second without a message from the app (the start's read is in by then).
  const settle = async () => {
    for (let last = "-";;) {
      const renders = await page.evaluate(() => document.body.dataset.renders || "0");
      if (renders === last) return;
      last = renders;
      await page.waitForTimeout(500);
    }
  };
  await settle();
  const shownAt = rssMiB();
  const listState = () => page.evaluate(() => {
    const spacers = document.querySelectorAll('[data-testid="history.list"] .lazy-filler');
    const rows = [...document.querySelectorAll('[data-testid="history.row"]')];
    const inView = (row) => { const b = row && row.getBoundingClientRect(); return !!b && b.height > 0 && b.top < innerHeight && b.bottom > 0; };
    const scroller = document.scrollingElement;
    return {
      rows: rows.length,
      headHidden: spacers[0].hidden, tailHidden: spacers[1].hidden,
      firstInView: inView(rows[0]), lastInView: inView(rows[rows.length - 1]),
      atEnd: scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2,
      atTop: scroller.scrollTop === 0,
      sockets: window.__sockets,
    };
  });

  // To the end: the last rows are built and the last one drawn at the foot of the window.
  await page.evaluate(() => window.scrollTo({ top: document.scrollingElement.scrollHeight, behavior: "instant" }));
  await page.waitForFunction(() => {
    const spacers = document.querySelectorAll('[data-testid="history.list"] .lazy-filler');
    const rows = document.querySelectorAll('[data-testid="history.row"]');
    const last = rows[rows.length - 1];
    if (!spacers[1].hidden || !last) return false;
    const b = last.getBoundingClientRect();
    const s = document.scrollingElement;
    return b.height > 0 && b.top < innerHeight && b.bottom > 0 && s.scrollTop + s.clientHeight >= s.scrollHeight - 2;
  });
  await settle();
  const atEnd = await listState();
  check(atEnd.headHidden === false && atEnd.tailHidden && atEnd.lastInView && atEnd.atEnd, `the end: ${JSON.stringify(atEnd)}`);
  check(atEnd.rows < 100, `${atEnd.rows} rows built at the end of ${kRecords}`);
  await page.screenshot({ path: screenshot });
  const endAt = rssMiB();

  // The last record is live: its details open.
  await page.locator('[data-testid="history.row"]').last().locator('[data-testid="row.details"]').click();
  await page.locator("#layers .modal-backdrop").first().waitFor();
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector("#layers .modal-backdrop"));

  // Back to the top: the first rows again, the ones at the end let go.
  await page.evaluate(() => window.scrollTo({ top: 0, behavior: "instant" }));
  await page.waitForFunction(() => {
    const spacers = document.querySelectorAll('[data-testid="history.list"] .lazy-filler');
    const first = document.querySelector('[data-testid="history.row"]');
    return spacers[0].hidden && first && first.getBoundingClientRect().top < innerHeight;
  });
  await settle();
  const atTop = await listState();
  check(atTop.headHidden && !atTop.tailHidden && atTop.firstInView && atTop.atTop, `the top: ${JSON.stringify(atTop)}`);
  check(atTop.rows < 100, `${atTop.rows} rows built back at the top`);
  check(atTop.sockets === 1, `the page opened ${atTop.sockets} sockets: it was dropped and came back`);
  const topAt = rssMiB();
  const growth = Math.max(endAt, topAt) - shownAt;
  check(growth <= kGrowthMiB, `the app grew by ${growth.toFixed(1)} MiB (${shownAt.toFixed(1)} → ${endAt.toFixed(1)} → ${topAt.toFixed(1)})`);
  console.log(`history scroll test passed: ${atEnd.rows} rows built at the end, ${atTop.rows} at the top, ` +
    `RSS ${shownAt.toFixed(1)} → ${endAt.toFixed(1)} → ${topAt.toFixed(1)} MiB; screenshot at`, screenshot);
} finally {
  if (browser) await browser.close();
  child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}
