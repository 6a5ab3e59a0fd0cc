// The Power Mode action editors in Chromium, inside the sheet that holds them: an output action
// added from the picker and set in its section, moved up with the right-click menu (a greyed
// item does nothing, Escape closes the menu alone), a menu opened by a long press, an input
// action deleted with its swipe button, and stacked sheets closed one at a time.
// usage: node actions.test.mjs <actions_demo_server> <screenshot.png>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "orvale-actions-"));
const { child, url } = await startHost(server, [], { ...process.env, ORVALE_HOME: home });
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);
  const text = async (id) => (await byId(id).textContent()).trim();
  const waitText = (id, want) => page.waitForFunction(([i, w]) => document.querySelector(`[data-testid="${i}"]`)?.textContent.trim() === w, [id, want]);
  const sheets = () => page.locator(".modal-backdrop").count();
  const openMenu = page.locator(".context-menu.open");

  await byId("demo.open").click();
  await byId("outputActions.add").waitFor();
  check((await text("demo.outputOrder")) === "Copy to Clipboard, Notification", "the seeded order");

  // Add "Open URL" from the picker (a sheet on the editor's sheet) and type its URL template.
  await byId("outputActions.add").click();
  await byId("outputPicker.openURL").click();
  await byId("actionSheet.urlTemplate").waitFor();
  check((await byId("actionSheet.urlTemplate").getAttribute("placeholder")) === "https://example.com?text={{output}}", "the URL placeholder");
  check((await sheets()) === 2, `${await sheets()} sheets while configuring`);
  await byId("actionSheet.urlTemplate").fill("https://search.example?q={{output}}");
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-sheet.png") });
  await byId("outputSheet.done").click();
  await page.waitForFunction(() => document.querySelectorAll(".modal-backdrop").length === 1);
  await waitText("demo.outputOrder", "Copy to Clipboard, Notification, Open URL");

  // Right-click the new row: the menu pops up; "Move Up" moves it above the notification.
  const newRow = page.getByText("Open URL", { exact: true }).first();
  await newRow.click({ button: "right" });
  await openMenu.waitFor();
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-menu.png") });
  await openMenu.locator('[data-testid="outputActions.moveUp"]').click();
  await waitText("demo.outputOrder", "Copy to Clipboard, Open URL, Notification");
  check((await openMenu.count()) === 0, "the menu stayed open after its item");

  // The first row's "Move Up" is greyed: a click does nothing and leaves the menu open; Escape
  // closes the menu and not the sheet under it.
  await page.getByText("Copy to Clipboard", { exact: true }).first().click({ button: "right" });
  await openMenu.waitFor();
  const greyed = openMenu.locator('[data-testid="outputActions.moveUp"]');
  check(await greyed.isDisabled(), "Move Up of the first row is not greyed");
  await greyed.click({ force: true });
  // Nothing to wait for: a greyed item must do nothing, so the test gives a move of the rows the
  // time of the app's answer before it looks.
  await page.waitForTimeout(200);
  check((await openMenu.count()) === 1, "a greyed item closed the menu");
  check((await text("demo.outputOrder")) === "Copy to Clipboard, Open URL, Notification", "a greyed item moved a row");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".context-menu.open"));
  check((await sheets()) === 1, "Escape on the menu closed the sheet too");

  // A 500 ms press opens the menu as well; its release taps nothing; a click outside closes it.
  const box = await page.getByText("Notification", { exact: true }).first().boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await openMenu.waitFor();  // the press opens it while held
  await page.mouse.up();
  check((await sheets()) === 1, "the press's release opened something");
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => !document.querySelector(".context-menu.open"));
  check((await text("demo.outputOrder")) === "Copy to Clipboard, Open URL, Notification", "the outside click moved a row");

  // The swipe button of an input row shows once the row is swiped from its trailing edge, and
  // deletes it.
  const fetchRow = await page.getByText("Fetch URL", { exact: true }).first().evaluate((el) => {
    while (el && !el.querySelector(":scope > .slot-menu.swipe")) el = el.parentElement;
    return el.getBoundingClientRect().toJSON();
  });
  await page.mouse.move(fetchRow.right - 20, fetchRow.y + fetchRow.height / 2);
  await page.mouse.down();
  await page.mouse.move(fetchRow.right - 160, fetchRow.y + fetchRow.height / 2, { steps: 8 });
  await page.mouse.up();
  const remove = page.locator('[data-testid="inputActions.delete"]:visible');
  await remove.first().waitFor();
  await remove.first().click();
  await waitText("demo.inputCount", "1 input actions");
  check(!(await page.getByText("Fetch URL", { exact: true }).count()), "the deleted input row is still shown");

  // Stacked sheets close one at a time: the picker first, then the editor's sheet.
  await byId("inputActions.add").click();
  await byId("inputPicker.memory").waitFor();
  check((await sheets()) === 2, "the picker did not stack");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelectorAll(".modal-backdrop").length === 1);
  check(await byId("inputActions.add").isVisible(), "the editor's sheet closed with the picker");
  check((await text("demo.inputCount")) === "1 input actions", "a cancelled picker added an action");
  await page.screenshot({ path: screenshot, fullPage: true });
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelectorAll(".modal-backdrop").length === 0);
  console.log("browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(home, { recursive: true, force: true });
}
