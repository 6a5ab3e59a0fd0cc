// The keyboard on the page (`ui_demo_server --keys`): a card that takes taps is a button that
// Enter and Space press, a backdrop around a button is none (its button is); Escape runs an
// alert's cancel button and a sheet's Cancel, and gives the focus back to what opened them; in a
// sheet the focus starts inside, Tab and Shift+Tab go round it and the page behind is inert; a
// menu picker opens on Enter, its choices go by the arrows and the choice names its button; a
// row's Delete key runs its destructive swipe action and its menu key offers its swipe actions,
// a view's menu key its context menu; a disclosure group's label is a button above what it shows;
// a close button laid over a card is as big as it draws; and the focused control is marked. Enter
// or Space held on a view that takes long presses is its long press, and a shorter press its tap;
// a refreshable list has a Refresh button, out of sight until Tab reaches it, that refreshes the
// list as a pull does and tells a screen reader so.
// usage: node focus.test.mjs <demo-server> <screenshot.png>
import { check, fail, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const { child, url } = await startHost(server, ["--keys"]);
let browser;
let step = "starting";
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 390, height: 844 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  const id = (name) => `[data-testid="${name}"]`;
  await page.locator(id("keys.last")).waitFor();
  const last = (what) => page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === `Last: ${want}`, [id("keys.last"), what],
    { timeout: 5000 }).catch(async () => fail(`${step}: ${await page.locator(id("keys.last")).textContent()}, not "Last: ${what}"`));
  const focusedId = () => page.evaluate(() => document.activeElement?.closest("[data-testid]")?.dataset.testid || document.activeElement?.tagName);
  const focusIs = (want) => page.waitForFunction((w) => document.activeElement?.closest("[data-testid]")?.dataset.testid === w, want, { timeout: 5000 })
    .catch(async () => fail(`${step}: the focus is on ${await focusedId()}, not ${want}`));
  const layers = (n) => page.waitForFunction((k) => document.querySelectorAll("#layers > .modal-backdrop").length === k, n, { timeout: 5000 })
    .catch(() => fail(`${step}: not ${n} layers shown`));
  // How a screen reader gets the focused element: its role and name, as `- role "name"` (the
  // snapshot's first line, without the quoting of a name with a colon and what follows it).
  const said = async () => {
    const line = (await page.locator(":focus").ariaSnapshot()).split("\n")[0].replace(/^- '(.*)'(:.*)?$/, "- $1");
    return (line.match(/^- \w+ "[^"]*"/) || [line])[0];
  };

  step = "a card that takes taps";
  await page.locator(id("keys.card")).focus();
  check((await focusedId()) === "keys.card", `${step}: the card cannot take the focus`);
  check((await said()).startsWith('- button "A card that takes taps'), `${step}: the card is read as ${await said()}`);
  await page.keyboard.press("Enter");
  await page.keyboard.press(" ");
  await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === "Taps: 2", id("keys.taps"), { timeout: 5000 })
    .catch(async () => fail(`${step}: Enter and Space left ${await page.locator(id("keys.taps")).textContent()}`));
  const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  check(outline !== "none", `${step}: the focused card is not marked (outline ${outline})`);
  const backdrop = await page.evaluate((sel) => { const b = document.querySelector(sel); return { role: b.getAttribute("role"), tab: b.tabIndex }; }, id("keys.backdrop"));
  check(backdrop.role === null && backdrop.tab < 0, `${step}: a backdrop around a button is a control too: ${JSON.stringify(backdrop)}`);
  await page.keyboard.press("Tab");
  await focusIs("keys.inner");

  step = "a card that takes long presses";
  // A press taps it; a key held past its long press is the long press and no tap when let go
  // (the second hold's count comes after what the first release sent).
  const held = page.locator(id("keys.held"));
  const counted = (want) => page.waitForFunction(([sel, w]) => document.querySelector(sel)?.textContent === w, [id("keys.holds"), want],
    { timeout: 5000 }).catch(async () => fail(`${step}: ${await page.locator(id("keys.holds")).textContent()}, not "${want}"`));
  await held.focus();
  check((await said()).startsWith('- button "A card that takes long presses'), `${step}: the card is read as ${await said()}`);
  check((await held.getAttribute("aria-description")) === "Hold to count a hold", `${step}: its hint is ${await held.getAttribute("aria-description")}`);
  await page.keyboard.press(" ");
  await counted("Taps: 1, holds: 0");
  for (const [key, holds] of [[" ", 1], ["Enter", 2]]) {
    await page.keyboard.down(key);
    await counted(`Taps: 1, holds: ${holds}`);
    await page.keyboard.up(key);
  }

  step = "a pull to refresh";
  // The list's Refresh is the first stop of its Tab order, drawn only while it has the focus.
  const refresh = page.locator(`${id("keys.list")} > .refresh-control`);
  check((await refresh.boundingBox()).width <= 1, `${step}: the Refresh button is drawn without the focus`);
  await page.locator(id("keys.card")).focus();
  await page.keyboard.press("Shift+Tab");
  check(await refresh.evaluate((el) => el === document.activeElement), `${step}: Shift+Tab from the first card went to ${await focusedId()}`);
  check((await said()) === '- button "Refresh"', `${step}: the Refresh button is read as ${await said()}`);
  check((await refresh.boundingBox()).width > 40, `${step}: the focused Refresh button is not drawn`);
  await page.keyboard.press("Enter");
  check((await refresh.textContent()) === "Refreshing…" && (await refresh.getAttribute("aria-disabled")) === "true" &&
    (await page.locator(".refresh-indicator.spinning").count()) === 1, `${step}: Enter started no refresh`);
  await page.waitForFunction(() => document.querySelector(".page-status")?.textContent === "Refreshing", null, { timeout: 5000 })
    .catch(() => fail(`${step}: a screen reader is not told of the refresh`));
  await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === "Refreshed 1", id("keys.refreshes"), { timeout: 10000 })
    .catch(() => fail(`${step}: the list's refresh never ran`));
  await page.waitForFunction((sel) => !document.querySelector(".refresh-indicator") && document.querySelector(sel)?.textContent === "Refresh",
    `${id("keys.list")} > .refresh-control`, { timeout: 10000 }).catch(() => fail(`${step}: the refresh never ended on the page`));

  step = "a close button over a card's corner";
  const card = await page.locator(id("keys.closable")).boundingBox(), close = await page.locator(id("keys.close")).boundingBox();
  check(close.width < 60 && close.height < 60 && close.x > card.x + card.width / 2 && close.y < card.y + card.height / 2,
    `${step}: the close button's box is ${JSON.stringify(close)} on a card at ${JSON.stringify(card)}`);
  await page.mouse.click(card.x + card.width / 2, card.y + card.height / 2);
  await last("closable card");
  await page.locator(id("keys.close")).click();
  await last("closed");

  step = "an alert";
  await page.locator(id("keys.ask")).focus();
  await page.keyboard.press("Enter");
  await layers(1);
  check((await focusedId()) !== "keys.ask" && (await page.evaluate(() => document.querySelector("#layers > .alert").contains(document.activeElement))),
    `${step}: the focus is not in the alert (it is on ${await focusedId()})`);
  check((await said()).includes("Stay"), `${step}: the alert's focus is not on its cancel button: ${await said()}`);
  await page.keyboard.press("Escape");
  await layers(0);
  await last("stayed");
  await focusIs("keys.ask");

  step = "a sheet";
  await page.keyboard.press("Tab");
  await focusIs("keys.edit");
  await page.keyboard.press("Enter");
  await layers(1);
  const inSheet = () => page.evaluate(() => document.querySelector("#layers > .modal-backdrop").contains(document.activeElement));
  check(await inSheet(), `${step}: the focus is not in the sheet (it is on ${await focusedId()})`);
  check(await page.evaluate(() => document.getElementById("root").inert), `${step}: the page behind the sheet is not inert`);
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press(i % 2 ? "Shift+Tab" : "Tab");
    await page.keyboard.press("Tab");
    check(await inSheet(), `${step}: Tab took the focus out of the sheet, to ${await focusedId()}`);
  }
  // Its menu picker: Enter opens the choices at the chosen one, the arrows move, Enter chooses.
  await page.locator(id("keys.sort")).locator(".current").focus();
  check((await said()).startsWith('- button "Sort: Newest first"'), `${step}: the picker is read as ${await said()}`);
  await page.keyboard.press("Enter");
  await page.locator(".popup").waitFor({ timeout: 5000 });
  check((await said()).includes("Newest first"), `${step}: the open picker's focus is not on its choice: ${await said()}`);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await page.waitForFunction((sel) => document.querySelector(sel)?.getAttribute("aria-label") === "Sort: Oldest first", `${id("keys.sort")} .current`, { timeout: 5000 })
    .catch(async () => fail(`${step}: the choice did not name the picker: ${await said()}`));
  check(await page.evaluate(() => document.activeElement?.matches(".picker > .current")), `${step}: the focus is not back on the picker`);
  await page.keyboard.press("Escape");
  await layers(0);
  await last("sheet cancelled");
  await focusIs("keys.edit");

  step = "a row with swipe actions";
  await page.locator(id("keys.row")).focus();
  await page.keyboard.press("Delete");
  await last("deleted");
  await page.keyboard.press("Shift+F10");
  await page.locator(".popup").waitFor({ timeout: 5000 });
  const items = await page.locator(".popup button").allTextContents();
  check(items.length === 2 && items[0].includes("Delete") && items[1].includes("Pin"), `${step}: its menu offers ${JSON.stringify(items)}`);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await last("pinned");
  await focusIs("keys.row");

  step = "a row with a context menu";
  await page.locator(id("keys.menuRow")).focus();
  await page.keyboard.press("Shift+F10");
  await page.locator(".popup").waitFor({ timeout: 5000 });
  await page.keyboard.press("Escape");
  await page.locator(".popup").waitFor({ state: "detached", timeout: 5000 });
  await focusIs("keys.menuRow");
  await page.keyboard.press("Shift+F10");
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await last("removed");

  step = "a disclosure group";
  const group = page.locator(id("keys.more"));
  const label = group.locator(".disclosure-label");
  await label.focus();
  check((await label.getAttribute("aria-expanded")) === "false", `${step}: closed, it says it is expanded`);
  await page.keyboard.press("Enter");
  await page.locator(id("keys.disclosed")).waitFor({ timeout: 5000 });
  check((await label.getAttribute("aria-expanded")) === "true", `${step}: open, it says it is not`);
  const above = await page.evaluate(([l, d]) => document.querySelector(l).getBoundingClientRect().bottom <= document.querySelector(d).getBoundingClientRect().top + 1,
    [`${id("keys.more")} .disclosure-label`, id("keys.disclosed")]);
  check(above, `${step}: what it shows is not under its label`);
  await page.locator(id("keys.disclosed")).click();
  check(await page.locator(id("keys.disclosed")).count() === 1, `${step}: a click on what it shows closed it`);

  if (screenshot) await page.screenshot({ path: screenshot });
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  console.log("focus browser test passed; screenshot at", screenshot);
} catch (e) {
  if (!process.exitCode) fail(`${step}: ${e.message.split("\n")[0]}`);
} finally {
  if (browser) await browser.close();
  child.kill();
}
