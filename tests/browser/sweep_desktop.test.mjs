// The screen sweep (sweep.mjs) at a desktop window's size, 1280×800.
// usage: node sweep_desktop.test.mjs <orvale> <screenshot.png>
import { sweep } from "./sweep.mjs";

const [program, screenshot] = process.argv.slice(2);
await sweep({ program, screenshot, width: 1280, height: 800 });
