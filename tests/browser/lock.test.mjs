// End-to-end test of the app lock in the web renderer: the gate prompts by itself, the login
// password is asked in the dialog over the scene and checked through PAM (pam_matrix under
// libpam_wrapper, with a password file of the test's own); a wrong password shows the error
// row, the unlock button asks again, the right one shows the protected screen.
// usage: node lock.test.mjs <lock-demo-server> <screenshot.png>
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir, userInfo } from "node:os";
import { join } from "node:path";
import { check, launchBrowser, startHost } from "./harness.mjs";

const [server, screenshot] = process.argv.slice(2);

const candidates = ["/usr/lib/pam_wrapper/pam_matrix.so",
  ...readdirSync("/usr/lib").map((d) => join("/usr/lib", d, "pam_wrapper", "pam_matrix.so"))];
const matrix = candidates.find((p) => existsSync(p));
check(matrix, "pam_matrix.so of libpam-wrapper is not installed");

const work = mkdtempSync(join(tmpdir(), "orvale-lock-"));
const services = join(work, "pam.d");
mkdirSync(services);
const passdb = join(work, "passdb");
writeFileSync(passdb, `${userInfo().username}:right password:login\n`);
writeFileSync(join(services, "login"), `auth required ${matrix} passdb=${passdb}\n`);

const { child, url } = await startHost(server, [], {
  ...process.env, LD_PRELOAD: "libpam_wrapper.so", PAM_WRAPPER: "1", PAM_WRAPPER_SERVICE_DIR: services,
  // deep binding and the sanitizers do not mix; Debian 12's 1.1.4 reads uid_wrapper's name for it
  PAM_WRAPPER_DISABLE_DEEPBIND: "1", UID_WRAPPER_DISABLE_DEEPBIND: "1",
});
let browser;
try {
  browser = await launchBrowser();
  const { page } = browser;
  await page.setViewportSize({ width: 430, height: 860 });
  await page.goto(url);
  const byId = (id) => page.locator(`[data-testid="${id}"]`);

  // locked, and the dialog came up by itself with the reason
  await page.getByText("Authentication Required").waitFor();
  check(await page.getByText("Use your login password to access this section").isVisible(), "subtitle missing");
  check(await page.locator('[data-symbol="lock.fill"]').count() >= 1, "no lock symbol");
  const field = byId("passwordPrompt.field");
  await field.waitFor();
  check(await page.getByText("Access settings").isVisible(), "the dialog does not show the reason");
  check((await field.getAttribute("type")) === "password", "the password field is not secure");
  await page.screenshot({ path: screenshot, fullPage: true });

  // a wrong password: the row shows the failure, the screen stays locked
  await field.fill("wrong password");
  await byId("passwordPrompt.ok").click();
  await byId("locked.error").waitFor();
  check((await byId("locked.error").textContent()).includes("login password was not accepted"), "error row text");
  check(!(await byId("lock.content").count()), "unlocked by a wrong password");
  // a password that is not accepted leaves a way out: turning the lock off, after a warning
  check(await byId("locked.turnOff").isVisible(), "no way to turn the lock off after a failure");
  await page.screenshot({ path: screenshot.replace(/\.png$/, "-error.png"), fullPage: true });

  // Cancel answers the prompt as a cancellation
  await byId("locked.unlock").click();
  await field.waitFor();
  await byId("passwordPrompt.cancel").click();
  await page.waitForFunction(() =>
    (document.querySelector('[data-testid="locked.error"]') || {}).textContent?.includes("Authentication was cancelled."));

  // the button asks again; the right password unlocks
  await byId("locked.unlock").click();
  await field.waitFor();
  await field.fill("right password");
  await field.press("Enter");
  await byId("lock.content").waitFor();
  check(!(await page.getByText("Authentication Required").count()), "still locked after the right password");
  check(!(await field.count()), "the dialog stayed up");
  console.log("lock browser test passed; screenshot at", screenshot);
} finally {
  if (browser) await browser.close();
  child.kill();
  rmSync(work, { recursive: true, force: true });
}
