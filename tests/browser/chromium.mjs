// Debian's Chromium, headless, in a fresh profile folder, as every browser test launches it.
import { chromium } from "playwright-core";

export function launchChromium(profile) {
  return chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    bypassCSP: true,  // lets the tests evaluate their wait conditions; the pages keep their policy
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}
