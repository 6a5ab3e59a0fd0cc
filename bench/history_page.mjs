// The start, the History tab and a scroll to the end of it in a browser over homes of 0, 1k, 10k,
// 100k and 1M records, each figure beside its floor in the same run (the floor: a static page
// from `python3 -m http.server` in the same browser, from its start to the page drawn):
//   - from the program's start to its first page drawn, to the home's statistics drawn (their
//     figures, or that they are being counted) and to their figures;
//   - the same on a start of the home with the figures it keeps beside its rows forgotten (a
//     home that never kept them: the first start after an update, another program's rows);
//   - a click on the History tab right after the start of an older home, whose index of the
//     history's times is made on that start;
//   - a click on the History tab right when the first page is drawn (the start's read of the
//     history still on its way), and once the app has settled, each to the first row drawn;
//   - on the History tab, a jump to the end of the list (what a drag of the scroll bar to its
//     foot does): the time to the last record drawn in view, the page's longest frame meanwhile,
//     how many sockets the page opened (one: it stayed connected), and the app's resident memory
//     when the list was first shown, after the end and after a jump back to the top (its first
//     row drawn, timed too);
//   - the app's resident memory after twenty page opens.
// usage: node bench/history_page.mjs <orvale> <history_seed_home> [sizes, e.g. 0,1000,10000,100000,1000000]
// Each home is started once unmeasured first. Homes are seeded once into $ORVALE_BENCH_HOMES (default /tmp/orvale-bench-homes) and kept;
// the 1M home is the 100k home's rows ten times over, each copy with ids of its own.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const { countSockets, launchBrowser } = await import(join(here, "../tests/browser/harness.mjs"));

const [program, seeder, sizeList] = process.argv.slice(2);
if (!program || !seeder) {
  console.error("usage: node bench/history_page.mjs <orvale> <history_seed_home> [sizes]");
  process.exit(2);
}
const sizes = (sizeList || "0,1000,10000,100000,1000000").split(",").map(Number);
const homes = process.env.ORVALE_BENCH_HOMES || "/tmp/orvale-bench-homes";
const runs = Number(process.env.ORVALE_BENCH_RUNS || 3);
mkdirSync(homes, { recursive: true });

const envFor = (home) => {
  const env = { ...process.env, ORVALE_HOME: home };
  delete env.ORVALE_CLOUD_FOLDER;
  return env;
};
const storeOf = (home) => {
  const found = execFileSync("find", [home, "-name", "Orvale.sqlite"], { encoding: "utf8" }).trim().split("\n")[0];
  if (!found) throw new Error(`no store in ${home}`);
  return found;
};

// Copies every history row nine more times with fresh ids (in the row and in its JSON).
function multiply(home, times) {
  const py = `
import sqlite3, sys, uuid
db = sqlite3.connect(sys.argv[1])
cols = [r[1] for r in db.execute("PRAGMA table_info(TranscriptionRecordEntity)")]
names = [c for c in cols if c not in ("Z_PK",)]
rows = db.execute("SELECT " + ",".join('"%s"' % c for c in names) + " FROM TranscriptionRecordEntity").fetchall()
ri, ii, ji = names.index("Z_RECORDNAME"), names.index("id"), names.index("jsonData")
sql = "INSERT INTO TranscriptionRecordEntity (" + ",".join('"%s"' % c for c in names) + ") VALUES (" + ",".join("?" * len(names)) + ")"
for copy in range(1, ${times}):
    batch = []
    for r in rows:
        r = list(r)
        old = r[ii]
        new = str(uuid.uuid4()).upper()
        r[ii] = new
        r[ri] = str(uuid.uuid4()).upper()
        r[ji] = bytes(r[ji]).replace(old.encode(), new.encode())
        batch.append(r)
    db.executemany(sql, batch)
    db.commit()
# What the app kept of the rows it saw is not of these.
db.execute("DELETE FROM Z_METADATA WHERE key = 'historyTotals'")
db.commit()
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
print(db.execute("SELECT count(*) FROM TranscriptionRecordEntity").fetchone()[0])
`;
  return execFileSync("python3", ["-c", py, storeOf(home)], { encoding: "utf8" }).trim();
}

// Forgets the figures the app keeps beside the rows, as a home that never kept them.
function forgetTotals(home) {
  const py = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("DELETE FROM Z_METADATA WHERE key = 'historyTotals'")
db.commit()
`;
  execFileSync("python3", ["-c", py, storeOf(home)]);
}

// Drops the index of the history's times, as a home from before it was kept: the next start
// makes it again on the pool.
function dropTimeIndex(home) {
  const py = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('DROP INDEX IF EXISTS "Z_TranscriptionRecordEntity_timestamp"')
db.commit()
`;
  execFileSync("python3", ["-c", py, storeOf(home)]);
}

function homeFor(size) {
  const home = join(homes, `home-${size}`);
  if (existsSync(join(home, ".seeded"))) return home;
  rmSync(home, { recursive: true, force: true });
  mkdirSync(home, { recursive: true });
  if (size === 1_000_000) {
    const base = homeFor(100_000);
    execFileSync("cp", ["-a", `${base}/.`, home]);
    rmSync(join(home, ".seeded"), { force: true });
    console.error(`seeded 1M: ${multiply(home, 10)} rows`);
  } else {
    const args = ["--onboarded-only"];
    if (size > 0) args.push("--history", String(size));
    execFileSync(seeder, args, { env: envFor(home), stdio: ["ignore", "ignore", "inherit"] });
  }
  writeFileSync(join(home, ".seeded"), "");
  return home;
}

// Resolves with the child, the time its address came (ms after the spawn) and the address.
function startProgram(cmd, args, env, ready) {
  const t0 = performance.now();
  const child = spawn(cmd, args, { stdio: ["ignore", "pipe", "pipe"], env });
  return new Promise((resolveStart, reject) => {
    let out = "";
    const look = (d) => {
      out += d;
      const m = ready(out);
      if (m) { child.stdout.off("data", look); child.stderr.off("data", look); resolveStart({ child, t0, addressAt: performance.now() - t0, url: m }); }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    child.on("exit", (code) => reject(new Error(`${cmd} exited ${code}: ${out}`)));
  });
}

const cpuTicks = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]);  // utime + stime
};
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const rssMiB = (pid) => {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+) kB/);
  return m ? Number(m[1]) / 1024 : NaN;
};

const browser = await launchBrowser();
const { context } = browser;
// Every socket the page opens is counted: a page that stays connected opens one.
await countSockets(context);
const newPage = async () => { const p = await context.newPage(); await p.setViewportSize({ width: 390, height: 844 }); return p; };

// The floor: a static page served by python's http.server, from its start to the page drawn.
const staticRoot = mkdtempSync(join(tmpdir(), "orvale-floor-"));
writeFileSync(join(staticRoot, "index.html"), '<!doctype html><html><body><div id="home" data-testid="home">Home</div></body></html>');
async function floorOnce() {
  const page = await newPage();
  const s = await startProgram("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", staticRoot],
    process.env, (out) => { const m = out.match(/port (\d+)/); return m && `http://127.0.0.1:${m[1]}/`; });
  try {
    await page.goto(s.url);
    await page.locator('[data-testid="home"]').waitFor();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    return performance.now() - s.t0;
  } finally {
    s.child.kill("SIGKILL");
    await page.close();
  }
}

// In the page: the History tab's button clicked, resolved with the time to its first row drawn.
const clickHistory = (page) => page.evaluate(() => new Promise((done) => {
  const button = document.querySelector('.tabbar button[data-tab="1"]');
  const t = performance.now();
  const seen = () => {
    const row = document.querySelector('[data-testid="history.row"]');
    return row && row.getBoundingClientRect().height > 0;
  };
  const finish = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - t), 0));
  const observer = new MutationObserver(() => { if (seen()) { observer.disconnect(); finish(); } });
  observer.observe(document.body, { subtree: true, childList: true });
  button.click();
  if (seen()) { observer.disconnect(); finish(); }
}));

// In the page: the window scrolled at once to the end or the top of the shown list (as a drag of
// its scroll bar to the foot or the head does), resolved once `drawn` (a function of the list's
// rows and spacers, as text) answers true, with the time it took and the page's longest frame
// from the scroll on until a second after.
const scrollTo = (page, to, drawn) => page.evaluate(async ([to, drawn]) => {
  const reached = new Function("rows", "head", "tail", `return (${drawn})(rows, head, tail);`);
  let last = performance.now(), longest = 0, watching = true;
  const frame = (t) => { longest = Math.max(longest, t - last); last = t; if (watching) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const t0 = performance.now();
  window.scrollTo({ top: to === "end" ? document.scrollingElement.scrollHeight : 0, behavior: "instant" });
  const ms = await new Promise((done) => {
    const check = () => {
      const list = document.querySelector('[data-testid="history.list"]');
      const spacers = list ? list.querySelectorAll(".lazy-filler") : [];
      const rows = [...document.querySelectorAll('[data-testid="history.row"]')];
      if (spacers.length === 2 && reached(rows, spacers[0], spacers[1])) return done(performance.now() - t0);
      if (performance.now() - t0 > 30000) return done(NaN);
      requestAnimationFrame(check);
    };
    check();
  });
  await new Promise((r) => setTimeout(r, 1000));
  watching = false;
  return { ms, longestFrame: longest };
}, [to, drawn.toString()]);
// The list's last row is built (no spacer after it) and drawn in view; its first the same.
const lastRowInView = (rows, head, tail) => {
  const row = rows[rows.length - 1];
  if (!row || !tail.hidden) return false;
  const b = row.getBoundingClientRect();
  return b.height > 0 && b.top < innerHeight && b.bottom > 0;
};
const firstRowInView = (rows, head) => {
  const row = rows[0];
  if (!row || !head.hidden) return false;
  const b = row.getBoundingClientRect();
  return b.height > 0 && b.top < innerHeight && b.bottom > 0;
};

// Until the page gets no messages and the app uses (almost) no processor for half a second:
// the start's read of the history is in.
async function settle(page, pid) {
  for (let last = "", ticks = cpuTicks(pid); ;) {
    await page.waitForTimeout(500);
    const renders = await page.evaluate(() => document.body.dataset.renders || "0");
    const now = cpuTicks(pid);
    if (renders === last && now - ticks <= 2) return;
    last = renders;
    ticks = now;
  }
}

async function appOnce(home, { withOpens = false, withHistory = true, withScroll = false, afterStart = false } = {}) {
  const page = await newPage();
  const s = await startProgram(resolve(program), ["--port", "0"], envFor(home),
    (out) => { const m = out.match(/Orvale is running at (\S+)/); return m && m[1]; });
  const result = { address: s.addressAt };
  try {
    await page.goto(s.url);
    await page.locator('[data-testid="home"]').waitFor();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    result.firstPage = performance.now() - s.t0;
    // History right away: the start's read of the history is still on its way.
    if (afterStart) {
      result.historyAfterStart = await clickHistory(page);
      return result;
    }
    // The statistics: the Transcriptions item shows a number, or the card says it is counting;
    // then the numbers.
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-testid="stat.Transcriptions"]');
      return (el && /\d/.test(el.textContent)) || document.querySelector('[data-testid="quickStats.counting"]');
    }, null, { timeout: 120_000, polling: 10 });
    result.statistics = performance.now() - s.t0;
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-testid="stat.Transcriptions"]');
      return el && /\d/.test(el.textContent);
    }, null, { timeout: 300_000, polling: 10 });
    result.figures = performance.now() - s.t0;
    await settle(page, s.child.pid);
    // History tab: the click to its first row drawn, timed in the page (an empty history has none).
    if (withHistory) result.historyTab = await clickHistory(page);
    if (withScroll) {
      await settle(page, s.child.pid);
      result.rssShown = rssMiB(s.child.pid);
      const end = await scrollTo(page, "end", lastRowInView);
      await settle(page, s.child.pid);
      result.rssEnd = rssMiB(s.child.pid);
      const top = await scrollTo(page, "top", firstRowInView);
      await settle(page, s.child.pid);
      result.rssTop = rssMiB(s.child.pid);
      result.lastRow = end.ms;
      result.longestFrame = Math.max(end.longestFrame, top.longestFrame);
      result.firstRowAgain = top.ms;
      result.sockets = await page.evaluate(() => window.__sockets);
    }
    if (withOpens) {
      // Twenty page opens, each until its messages stop for half a second.
      for (let i = 0; i < 20; ++i) {
        const p = await newPage();
        await p.goto(s.url);
        await p.waitForFunction(() => Number(document.body.dataset.renders || 0) > 0);
        let last = "";
        for (;;) {
          const renders = await p.evaluate(() => document.body.dataset.renders || "0");
          if (renders === last) break;
          last = renders;
          await p.waitForTimeout(500);
        }
        await p.close();
      }
      result.rss = rssMiB(s.child.pid);
    }
    return result;
  } finally {
    s.child.kill("SIGKILL");
    await page.close();
  }
}

const round = (x) => (x === undefined || Number.isNaN(x) ? undefined : Math.round(x));
const rows = [];
try {
  await floorOnce();  // warms the browser and python
  for (const size of sizes) {
    const home = homeFor(size);
    // One start not measured: the home as the app has seen it before (what it keeps beside the
    // records is there), the page cache warm.
    await appOnce(home, { withHistory: size > 0 });
    const floors = [], apps = [];
    const n = runs;
    const afterStarts = [];
    for (let i = 0; i < n; ++i) {
      floors.push(await floorOnce());
      apps.push(await appOnce(home, { withHistory: size > 0, withOpens: i === 0 && size > 0 && size <= 100_000 }));
      console.error(`${size} run ${i}: ${JSON.stringify(apps[apps.length - 1])}`);
      if (size > 0) afterStarts.push((await appOnce(home, { afterStart: true })).historyAfterStart);
    }
    // The scroll to the end and back, once the app has settled; then a start with the figures
    // kept beside the rows forgotten (the next start keeps them again).
    const scroll = size > 0 ? await appOnce(home, { withScroll: true }) : undefined;
    forgetTotals(home);
    const neverKept = await appOnce(home, { withHistory: false });
    // A start of an older home: its index of the history's times made on that start.
    let olderHome;
    if (size > 0) {
      dropTimeIndex(home);
      olderHome = (await appOnce(home, { afterStart: true })).historyAfterStart;
    }
    const med = (f) => round(median(apps.map(f)));
    const row = {
      records: size,
      floorMs: round(median(floors)),
      addressMs: med((a) => a.address),
      firstPageMs: med((a) => a.firstPage),
      statisticsMs: med((a) => a.statistics),
      figuresMs: med((a) => a.figures),
      neverKeptStatisticsMs: round(neverKept.statistics),
      neverKeptFiguresMs: round(neverKept.figures),
      historyAfterStartMs: size > 0 ? round(median(afterStarts)) : undefined,
      historyTabMs: size > 0 ? med((a) => a.historyTab) : undefined,
      olderHomeHistoryAfterStartMs: round(olderHome),
      lastRowMs: scroll && round(scroll.lastRow),
      firstRowAgainMs: scroll && round(scroll.firstRowAgain),
      longestFrameMs: scroll && round(scroll.longestFrame),
      sockets: scroll && scroll.sockets,
      rssShownMiB: scroll && Math.round(scroll.rssShown * 10) / 10,
      rssGrowthMiB: scroll && Math.round((Math.max(scroll.rssEnd, scroll.rssTop) - scroll.rssShown) * 10) / 10,
      rssAfter20OpensMiB: apps[0].rss !== undefined ? Math.round(apps[0].rss * 10) / 10 : undefined,
    };
    rows.push(row);
    console.log(JSON.stringify(row));
  }
} finally {
  await browser.close();
  rmSync(staticRoot, { recursive: true, force: true });
}
const cell = (x) => (x === undefined ? "—" : String(x));
console.log("| records | floor | address printed | first page | statistics (figures) | never kept: statistics (figures) | History right after the start → first row | History after settling → first row | same, an older home (its time index made on that start) | jump to the end → last row | back to the top → first row | longest frame | page sockets | RSS shown → growth | RSS after 20 opens |");
console.log("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|");
for (const r of rows)
  console.log(`| ${r.records} | ${r.floorMs} | ${r.addressMs} | ${r.firstPageMs} | ${r.statisticsMs} (${r.figuresMs}) | ${r.neverKeptStatisticsMs} (${r.neverKeptFiguresMs}) | ${cell(r.historyAfterStartMs)} | ${cell(r.historyTabMs)} | ${cell(r.olderHomeHistoryAfterStartMs)} | ${cell(r.lastRowMs)} | ${cell(r.firstRowAgainMs)} | ${cell(r.longestFrameMs)} | ${cell(r.sockets)} | ${r.rssShownMiB === undefined ? "—" : `${r.rssShownMiB} → +${r.rssGrowthMiB}`} | ${cell(r.rssAfter20OpensMiB)} |`);
