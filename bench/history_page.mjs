// The start and the History tab in a browser over homes of 0, 1k, 10k, 100k and 1M records,
// each figure beside its floor in the same run: from the program's start to the first page
// drawn (the floor: a static page from `python3 -m http.server` in the same browser), to the
// home's statistics drawn with their figures, a click on the History tab to its first row
// drawn, and the app's resident memory after twenty page opens.
// usage: node bench/history_page.mjs <orvale> <history_seed_home> [sizes, e.g. 0,1000,10000,100000,1000000]
// Each home is started once unmeasured first. Homes are seeded once into $ORVALE_BENCH_HOMES (default /tmp/orvale-bench-homes) and kept;
// the 1M home is the 100k home's rows ten times over, each copy with ids of its own.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const { launchBrowser } = await import(join(here, "../tests/browser/harness.mjs"));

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

async function appOnce(home, { withOpens, withHistory = true }) {
  const page = await newPage();
  const s = await startProgram(resolve(program), ["--port", "0"], envFor(home),
    (out) => { const m = out.match(/Orvale is running at (\S+)/); return m && m[1]; });
  const result = { address: s.addressAt };
  try {
    await page.goto(s.url);
    await page.locator('[data-testid="home"]').waitFor();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    result.firstPage = performance.now() - s.t0;
    // The figures: the Transcriptions item shows a number.
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-testid="stat.Transcriptions"]');
      return el && /\d/.test(el.textContent);
    }, null, { timeout: 120_000, polling: 10 });
    result.statistics = performance.now() - s.t0;
    // The app settled: the page gets no messages and the app uses (almost) no processor for
    // half a second, so the start's read of the history is in.
    for (let last = "", ticks = cpuTicks(s.child.pid); ;) {
      await page.waitForTimeout(500);
      const renders = await page.evaluate(() => document.body.dataset.renders || "0");
      const now = cpuTicks(s.child.pid);
      if (renders === last && now - ticks <= 2) break;
      last = renders;
      ticks = now;
    }
    // History tab: the click to its first row drawn, timed in the page (an empty history has none).
    if (withHistory) result.historyTab = await page.evaluate(() => new Promise((done) => {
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
    if (withOpens) {
      // Twenty page opens, each until its messages stop for half a second.
      for (let i = 0; i < 20; ++i) {
        const p = await newPage();
        await p.goto(s.url);
        await p.waitForFunction(() => Number(document.body.dataset.renders || 0) > 0);  // the History tab is the one shown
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

const rows = [];
try {
  await floorOnce();  // warms the browser and python
  for (const size of sizes) {
    const home = homeFor(size);
    // One start not measured: the home as the app has seen it before (what it keeps beside the
    // records is there), the page cache warm.
    await appOnce(home, { withOpens: false, withHistory: size > 0 });
    const floors = [], apps = [];
    const n = size >= 1_000_000 ? Math.min(runs, 2) : runs;
    for (let i = 0; i < n; ++i) {
      floors.push(await floorOnce());
      apps.push(await appOnce(home, { withOpens: i === 0 && size > 0 && size <= 100_000, withHistory: size > 0 && size <= 100_000 }));
    }
    const row = {
      records: size,
      floorMs: Math.round(median(floors)),
      addressMs: Math.round(median(apps.map((a) => a.address))),
      firstPageMs: Math.round(median(apps.map((a) => a.firstPage))),
      statisticsMs: Math.round(median(apps.map((a) => a.statistics))),
      historyTabMs: apps[0].historyTab !== undefined ? Math.round(median(apps.map((a) => a.historyTab))) : undefined,
      rssAfter20OpensMiB: apps[0].rss !== undefined ? Math.round(apps[0].rss * 10) / 10 : undefined,
    };
    rows.push(row);
    console.log(JSON.stringify(row));
  }
} finally {
  await browser.close();
  rmSync(staticRoot, { recursive: true, force: true });
}
console.log("| records | floor | address printed | first page | statistics | History click → first row | RSS after 20 opens |");
console.log("|---|---|---|---|---|---|---|");
for (const r of rows)
  console.log(`| ${r.records} | ${r.floorMs} | ${r.addressMs} | ${r.firstPageMs} | ${r.statisticsMs} | ${r.historyTabMs ?? "—"} | ${r.rssAfter20OpensMiB ?? "—"} |`);
