// The demo page's table of contents in Debian's Chromium: every item, its
// number included, stays inside its own column and overlaps no other item,
// at a wide and a narrow window.
//
// node contents.js INDEX_HTML   (VT_NODE_MODULES: where puppeteer-core is)
// Exits 1 naming what overlaps, 77 (skipped) where Chromium cannot start.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

const {skip, browserDriver} = require(path.join(__dirname, "../browser/harness.js"));
const {puppeteer, chromium, args: chromiumArgs} = browserDriver();

// The boxes of everything an item draws: its text's line boxes and, for a
// list item, the number in front of it (the marker box is not in the DOM;
// its width is that of the widest number, measured as text).
function itemBoxes() {
  const items = [...document.querySelectorAll("nav.toc li")];
  const probe = document.createElement("span");
  probe.textContent = `${items.length}. `;
  items[0].appendChild(probe);
  const marker = probe.getBoundingClientRect().width;
  probe.remove();
  return items.map(li => {
    const range = document.createRange();
    range.selectNodeContents(li);
    const boxes = [...range.getClientRects()].filter(r => r.width > 0).map(r => ({l: r.left, r: r.right, t: r.top, b: r.bottom}));
    if (getComputedStyle(li).listStyleType !== "none") {
      const first = boxes.reduce((a, b) => (b.t < a.t ? b : a), boxes[0]);
      boxes.push({l: li.getBoundingClientRect().left - marker, r: li.getBoundingClientRect().left, t: first.t, b: first.b});
    }
    return {text: li.textContent, boxes};
  });
}

(async () => {
  let browser;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vt-contents-"));
  try {
    browser = await puppeteer.launch({
      executablePath: chromium, headless: true, timeout: 30000,
      args: [...chromiumArgs, `--user-data-dir=${profile}`],
    });
  } catch (e) {
    skip(`Chromium cannot start: ${String(e.message || e).split("\n")[0]}`);
  }
  let faults = 0;
  try {
    const page = await browser.newPage();
    await page.goto("file://" + path.resolve(process.argv[2]), {waitUntil: "load"});
    for (const width of [1400, 900]) {
      await page.setViewport({width, height: 900});
      const items = await page.evaluate(itemBoxes);
      const meets = (a, b) => a.l < b.r - 0.5 && b.l < a.r - 0.5 && a.t < b.b - 0.5 && b.t < a.b - 0.5;
      for (let i = 0; i < items.length; ++i)
        for (let j = i + 1; j < items.length; ++j)
          if (items[i].boxes.some(a => items[j].boxes.some(b => meets(a, b)))) {
            console.log(`at ${width} px "${items[i].text}" runs into "${items[j].text}"`);
            ++faults;
          }
    }
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  process.exit(faults ? 1 : 0);
})().catch(e => { console.log(String(e.stack || e)); process.exit(1); });
