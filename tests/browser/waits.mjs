// What the browser tests wait for: a condition, never a fixed time. The page tells when the app
// has sent something (each message it applies counts in `document.body.dataset.renders`), what
// a message set (followMessages), when a screen was pushed or left (the pages of the tab shown),
// and when what it drew has stopped moving (its running animations); the test's side polls what
// only it sees (a file).
// Where a test means time passing with nothing happening (that something does not follow),
// it says so beside the wait, and keeps that wait as short as the check allows.

// Resolves once `condition()` (it may return a promise) holds; fails with `what` after
// `timeout` ms.
export async function until(condition, what, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The page the user sees: the uncovered page of the tab shown.
const shownPage = (page) => page.evaluateHandle(() => [...document.querySelectorAll(".tab:not(.inactive) .page:not(.covered)")].pop());

// Runs `action` (a click that pushes a screen) and waits until the page shown before it is
// covered by another.
export async function pushes(page, action, timeout = 10000) {
  const before = await shownPage(page);
  await action();
  await page.waitForFunction((was) => was.classList.contains("covered"), before, { timeout });
  await before.dispose();
}

// Runs `action` (a back button) and waits until the page shown before it is gone.
export async function pops(page, action, timeout = 10000) {
  const before = await shownPage(page);
  await action();
  await page.waitForFunction((was) => !was.isConnected, before, { timeout });
  await before.dispose();
}

// The next frame the page draws.
export const nextFrame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));

// Waits until nothing the page drew is moving (its finite animations and transitions have
// ended; a spinner's endless one is no movement to wait for) and the frame after is drawn: what
// a screenshot or a measurement of the layout needs.
export async function stillness(page, timeout = 10000) {
  await page.waitForFunction(() => document.getAnimations().every((a) =>
    a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity), null, { timeout, polling: "raf" });
  await nextFrame(page);
}

// Waits until the app has sent nothing for `quiet` ms and nothing moves: the page has settled
// after an action whose answers a walk cannot name (a sweep of every screen). The quiet spell is
// time passing with nothing happening by its nature; `most` bounds the whole wait, and a page
// that never settles is taken as it is then.
export async function settled(page, { quiet = 200, most = 4000 } = {}) {
  await page.waitForFunction((q) => {
    const now = performance.now(), renders = document.body.dataset.renders || "0";
    const moving = document.getAnimations().some((a) =>
      a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity);
    const s = window.__orvaleSettle;
    if (!s || s.renders !== renders || moving) {
      window.__orvaleSettle = { renders, since: now };
      return false;
    }
    return now - s.since >= q;
  }, quiet, { timeout: most, polling: 50 }).catch(() => {});
  await page.evaluate(() => { delete window.__orvaleSettle; });
}

// Notes each message from the app once the page has applied it; set up before the page opens
// its socket. `mark()` is where the notes stand now; `fieldAnswer(mark, testid, props)` waits
// until a message applied after `mark` sets the field `testid`'s properties to `props` (the
// answer the app gives a field's report: its revision, its caret).
export async function followMessages(page) {
  await page.addInitScript(() => {
    const applied = window.__orvaleApplied = [];
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener("message", (e) => setTimeout(() => applied.push(JSON.parse(e.data)), 0));
      }
    };
  });
  return {
    mark: () => page.evaluate(() => window.__orvaleApplied.length),
    fieldAnswer: (mark, testid, props, timeout = 10000) => page.waitForFunction(([m, id, want]) =>
      window.__orvaleApplied.slice(m).some((msg) => msg.type === "patch" && msg.ops.some((op) =>
        op.op === "props" && op.p && op.p.accessibilityIdentifier === id &&
        Object.entries(want).every(([k, v]) => op.p[k] === v))), [mark, testid, props], { timeout }),
  };
}
