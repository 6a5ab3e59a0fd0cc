// What the web renderer draws around a screen's content, against the demo server's layout page,
// at a phone's size and at a desktop window's: the bar's items each in its own place and
// reachable, the search field under the title; a sheet over the page and its tab bar, its
// Cancel and Save in a bar that stays while its form scrolls, closed by Cancel and by Escape; a
// menu that opens inside the window and closes on a choice, a click outside and Escape; a row of
// chips scrolled from its start; rows at the section's width, their labels at the leading edge;
// footers under their rows as written; a grid of several columns; a label that wraps inside its
// button; a pushed page that opens at its top and a page shown again where it was left; swipe
// actions shown only by a swipe, beside the row; and a symbol without an icon marked.
// usage: node layout.test.mjs <demo-server> <screenshot.png>
import { check, launchBrowser, startHost } from "./harness.mjs";
import { nextFrame } from "./waits.mjs";

const [server, screenshot] = process.argv.slice(2);
const shot = (name) => screenshot.replace(/\.png$/, `-${name}.png`);

const { child, url } = await startHost(server, ["--layout"]);
let browser;
try {
  browser = await launchBrowser({ allowUnknownSymbols: true });  // it shows one on purpose
  const { page } = browser;
  const byId = (id) => page.locator(`[data-testid="${id}"]`).first();
  const box = (id) => byId(id).boundingBox();
  const last = () => byId("layout.last").textContent();
  const waitLast = (text) => page.waitForFunction((t) => document.querySelector('[data-testid="layout.last"]')?.textContent === `Last: ${t}`, text);
  const sheets = () => page.locator(".modal-backdrop").count();
  // What a click at the centre of the element would reach.
  const reaches = (id) => byId(id).evaluate((el) => {
    const b = el.getBoundingClientRect();
    const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    return !!hit && (hit === el || el.contains(hit));
  });

  for (const [width, height] of [[390, 844], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    await page.goto(url);
    await byId("layout.row.0").waitFor();
    const size = `${width}x${height}`;

    // The bar: Select at its leading end, the filter, the menu and Add at its trailing end, each
    // apart from the others and reachable, all above the large title; the search field under it.
    const items = {};
    for (const id of ["layout.select", "layout.filter", "layout.menu", "layout.add"]) {
      items[id] = await box(id);
      check(await reaches(id), `${size}: ${id} is covered`);
    }
    const title = await page.locator(".large-title").filter({ hasText: "Rows" }).boundingBox();
    const search = await page.locator('input[type="search"]').boundingBox();
    check(items["layout.select"].x < width / 3, `${size}: Select is at x=${items["layout.select"].x}`);
    const trailing = ["layout.filter", "layout.menu", "layout.add"].map((id) => items[id]);
    for (let i = 1; i < trailing.length; i++)
      check(trailing[i].x >= trailing[i - 1].x + trailing[i - 1].width, `${size}: the trailing items overlap: ${JSON.stringify(trailing)}`);
    check(trailing[2].x + trailing[2].width <= width, `${size}: the last item ends past the window`);
    for (const b of Object.values(items)) check(b.y + b.height <= title.y + 1, `${size}: a bar item is below the title`);
    check(search.y >= title.y + title.height - 1 && search.y < (await box("layout.chip.0")).y, `${size}: the search field is not between the title and the list`);
    await byId("layout.filter").click();
    await waitLast("filter");

    // The menu: inside the window, closed by a choice, a click outside and Escape.
    const menuOpen = () => byId("layout.menu").evaluate((el) => el.classList.contains("open"));
    const openMenu = async () => {
      await byId("layout.menu").locator(".menu-label").click();
      await byId("layout.clearAll").waitFor({ state: "visible" });
    };
    await openMenu();
    const item = await box("layout.clearAll");
    check(item.x >= 0 && item.x + item.width <= width, `${size}: the menu's item spans ${item.x}..${item.x + item.width}`);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector('[data-testid="layout.menu"]').classList.contains("open"));
    await openMenu();
    await page.mouse.click(width - 4, height / 2);
    check(!(await menuOpen()), `${size}: a click outside left the menu open`);
    check((await last()) === "Last: filter", `${size}: the click outside the menu reached the page`);
    await openMenu();
    await byId("layout.clearAll").click();
    await waitLast("cleared");
    await page.waitForFunction(() => !document.querySelector('[data-testid="layout.menu"]').classList.contains("open"));
    // A menu picker's options open the same way and close on a choice.
    await byId("layout.sort").locator(".current").click();
    await page.locator(".popup .option", { hasText: "Oldest first" }).click();
    await page.waitForFunction(() => !document.querySelector(".popup") &&
      document.querySelector('[data-testid="layout.sort"] .current').textContent === "Oldest first");

    // The chips: the first at the start of the row that scrolls them, the last reached by scrolling.
    const chips = await box("layout.chips");
    const first = await box("layout.chip.0");
    check(first.x >= chips.x - 1 && chips.x >= 0 && chips.x + chips.width <= width, `${size}: chips at ${JSON.stringify(chips)}, the first at ${first.x}`);
    await byId("layout.chips").evaluate((el) => { el.scrollLeft = el.scrollWidth; });
    const lastChip = await box("layout.chip.7");
    check(lastChip.x + lastChip.width <= chips.x + chips.width + 1, `${size}: the last chip cannot be scrolled into view`);

    // Rows: as wide as their section, the label at the leading edge; footers under the rows.
    const row = await box("layout.row.0"), label = await byId("layout.row.0").locator(".text").first().boundingBox();
    const section = await byId("layout.row.0").evaluate((el) => el.closest(".section").getBoundingClientRect().toJSON());
    check(Math.abs(row.width - section.width) < 1 && row.x >= 0, `${size}: row ${JSON.stringify(row)} in section ${JSON.stringify(section)}`);
    check(label.x - row.x < 60, `${size}: the row's label starts ${label.x - row.x}px into the row`);
    const footer = page.locator(".section-footer", { hasText: "Rows you made yourself." });
    const lastRow = await box("layout.row.11");
    check((await footer.boundingBox()).y >= lastRow.y + lastRow.height - 1, `${size}: the footer is not under the rows`);
    check(await footer.evaluate((el) => getComputedStyle(el).textTransform) === "none", `${size}: the footer is in capitals`);
    const viewFooter = await box("layout.footerView");
    check(viewFooter.y >= (await box("layout.longButton")).y, `${size}: the footer given as a view is above its rows`);
    check(await byId("layout.footerView").evaluate((el) => getComputedStyle(el.closest(".section-footer") || el).textTransform) === "none",
      `${size}: the footer given as a view is in capitals`);

    // The grid: several columns; the long label wraps inside its button.
    const cells = await Promise.all([0, 1].map((i) => box(`layout.cell.${i}`)));
    check(Math.abs(cells[0].y - cells[1].y) < 1 && cells[1].x > cells[0].x, `${size}: the grid has one column`);
    const button = await box("layout.longButton");
    const text = await byId("layout.longButton").locator(".text").first().boundingBox();
    check(button.x >= 0 && button.x + button.width <= width && text.x >= button.x && text.x + text.width <= button.x + button.width + 1,
      `${size}: the label ${JSON.stringify(text)} passes its button ${JSON.stringify(button)}`);

    // Two cards whose labels ask for all the width share their row.
    const room = await byId("layout.cards").evaluate((el) => {
      const cs = getComputedStyle(el);
      return el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    });
    const a = await box("layout.card.a"), b = await box("layout.card.b");
    check(Math.abs(a.width - b.width) < 1 && a.width + b.width + 12 > room - 2,
      `${size}: the cards ${Math.round(a.width)} and ${Math.round(b.width)} wide do not share their row's ${Math.round(room)}`);

    // Symbols: the one the page cannot draw is marked, the other is not.
    check(await byId("layout.unknownSymbol").evaluate((el) => el.hasAttribute("data-unknown-symbol")), `${size}: the unknown symbol is not marked`);
    check(!(await byId("layout.knownSymbol").evaluate((el) => el.hasAttribute("data-unknown-symbol"))), `${size}: a known symbol is marked`);
    check([...browser.unknownSymbols].join() === "no.such.symbol", `${size}: the browser tests saw ${[...browser.unknownSymbols].join()}`);

    // Swipe actions: a tap shows none; a swipe shows Delete beside the row's content.
    await byId("layout.row.2").click();
    await waitLast("row 2");
    check(!(await byId("layout.delete.2").isVisible()), `${size}: a tap showed the row's swipe buttons`);
    const r2 = await box("layout.row.2");
    await page.mouse.move(r2.x + r2.width - 20, r2.y + r2.height / 2);
    await page.mouse.down();
    await page.mouse.move(r2.x + r2.width - 140, r2.y + r2.height / 2, { steps: 8 });
    await page.mouse.up();
    await byId("layout.delete.2").waitFor({ state: "visible" });
    const del = await box("layout.delete.2"), content = await byId("layout.row.2").locator(".text").first().boundingBox();
    check(content.x + content.width <= del.x + 1 && del.x + del.width <= r2.x + r2.width + 1, `${size}: Delete ${JSON.stringify(del)} is over the row's text ${JSON.stringify(content)}`);
    await page.screenshot({ path: shot(`swipe-${size}`) });
    await byId("layout.delete.2").click();
    await waitLast("deleted 2");
    await page.waitForFunction(() => !document.querySelector(".swiped"));

    // A pushed page opens at its top; back, the list is where it was left.
    await byId("layout.link").scrollIntoViewIfNeeded();
    const scrolled = await page.evaluate(() => window.scrollY);
    check(scrolled > 0, `${size}: the list did not scroll`);
    await byId("layout.link").click();
    await byId("layout.details").waitFor();
    // Scroll positions are set at the next frame, before it is drawn: read it there.
    const atFirstFrame = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(window.scrollY))));
    check(atFirstFrame === 0, `${size}: the pushed page opened scrolled down`);
    await page.mouse.wheel(0, 400);
    await page.waitForFunction(() => window.scrollY > 0, null, { timeout: 5000 });  // the wheel scrolled the pushed page
    await page.locator(".page:not(.covered) > .navbar .back").click();
    await byId("layout.link").waitFor();
    // The list's position is put back at the frame after it shows again.
    await page.waitForFunction((s) => Math.abs(window.scrollY - s) < 2, scrolled, { timeout: 5000 }).catch(() => {});
    check(Math.abs((await page.evaluate(() => window.scrollY)) - scrolled) < 2, `${size}: back, the list is at ${await page.evaluate(() => window.scrollY)}, not ${scrolled}`);
    await page.evaluate(() => window.scrollTo(0, 0));

    // The sheet: over the page and its tab bar; Cancel and Save in a bar that stays at its top
    // however far the form is scrolled; Save, Cancel and Escape close it.
    await byId("layout.add").click();
    await byId("layout.save").waitFor();
    const tabbar = await page.locator(".tabbar").boundingBox();
    const onTop = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest(".modal-backdrop"), [tabbar.x + tabbar.width / 2, tabbar.y + tabbar.height / 2]);
    check(onTop, `${size}: the tab bar is drawn over the sheet`);
    const sheetTitle = await page.locator(".modal .large-title").boundingBox();
    const cancel = await box("layout.cancel"), save = await box("layout.save");
    check(cancel.y + cancel.height <= sheetTitle.y + 1 && save.y + save.height <= sheetTitle.y + 1 && cancel.x < save.x,
      `${size}: Cancel ${JSON.stringify(cancel)} and Save ${JSON.stringify(save)} are not in a bar above the title ${JSON.stringify(sheetTitle)}`);
    await page.locator(".modal").evaluate((el) => { el.scrollTop = el.scrollHeight; });
    await nextFrame(page);
    const modal = await page.locator(".modal").boundingBox(), saveLater = await box("layout.save");
    check(saveLater.y >= modal.y - 1 && saveLater.y + saveLater.height <= modal.y + modal.height && (await reaches("layout.save")),
      `${size}: Save scrolled away with the form: ${JSON.stringify(saveLater)} in ${JSON.stringify(modal)}`);
    await page.screenshot({ path: shot(`sheet-${size}`) });
    await byId("layout.save").click();
    await waitLast("saved");
    await page.waitForFunction(() => !document.querySelector(".modal-backdrop"));
    for (const close of ["cancel", "Escape"]) {
      await byId("layout.add").click();
      await byId("layout.cancel").waitFor();
      if (close === "cancel") await byId("layout.cancel").click();
      else await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector(".modal-backdrop"));
    }
    check((await sheets()) === 0, `${size}: a sheet stayed open`);
    await page.screenshot({ path: shot(size), fullPage: true });
  }
  console.log("layout browser test passed; screenshots beside", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
}
