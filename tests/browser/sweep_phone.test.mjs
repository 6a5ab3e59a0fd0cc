// The screen sweep (sweep.mjs) at a phone's size, 390×844.
// usage: node sweep_phone.test.mjs <orvale> <screenshot.png>
import { sweep } from "./sweep.mjs";

const [program, screenshot] = process.argv.slice(2);
await sweep({ program, screenshot, width: 390, height: 844 });
