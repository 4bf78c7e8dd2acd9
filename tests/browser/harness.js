// What the browser tests share: the exit code for a skip, Debian's Chromium
// driven by the pinned puppeteer-core, and named cases with a closing count.
"use strict";
const fs = require("fs");
const path = require("path");

const SKIP = 77;
const skip = why => { console.log(`SKIPPED: ${why}`); process.exit(SKIP); };

function browserDriver() {
  let puppeteer;
  try {
    puppeteer = require(path.join(process.env.VT_NODE_MODULES || "", "puppeteer-core"));
  } catch (e) {
    skip(`puppeteer-core is not installed in ${process.env.VT_NODE_MODULES} (./run test installs it)`);
  }
  const chromium = process.env.VT_CHROMIUM || "/usr/bin/chromium";
  if (!fs.existsSync(chromium)) skip(`no Chromium at ${chromium}`);
  // Chromium refuses to start as root with its sandbox; anyone else keeps it.
  const args = ["--disable-gpu", "--disable-dev-shm-usage"];
  if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
  return {puppeteer, chromium, args};
}

const results = [];
async function test(name, body) {
  try {
    await body();
    results.push([name, null]);
    console.log(`ok: ${name}`);
  } catch (e) {
    results.push([name, e]);
    console.log(`FAILED: ${name}: ${e.stack || e}`);
  }
}
function expect(ok, what) { if (!ok) throw new Error(what); }

module.exports = {SKIP, skip, browserDriver, results, test, expect};
