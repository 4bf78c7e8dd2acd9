// The live page in Debian's Chromium, driven by puppeteer-core: it shows
// every view, its input reaches the desktop as the person at the machine and
// as the technician, it keeps up with a moving pointer without growing, and
// a host without the library gets a view-only capture view.
//
// node live.test.js HOST OUTPUT_FOLDER   (VT_NODE_MODULES: where puppeteer-core is)
// Exits 77 (skipped) with a line saying why where Chromium cannot start.
"use strict";
const {spawn} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [host, out] = process.argv.slice(2);
const {skip, browserDriver, results, test, expect} = require(path.join(__dirname, "./harness.js"));
const {puppeteer, chromium, args: chromiumArgs} = browserDriver();

// Sanitizer builds run slower; their deadlines are longer.
const scale = Number(process.env.VT_LIVE_TIME_SCALE || 1);
const sleep = ms => new Promise(r => setTimeout(r, ms));
async function until(what, ms, probe) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(20);
  }
}

// A host of its own, serving at a free loopback port.
async function startHost(...args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vt-live-"));
  const portFile = path.join(dir, "port");
  const child = spawn(host, args, {
    env: {...process.env, VT_HEADLESS_SERVE: "127.0.0.1:0", VT_HEADLESS_SERVE_PORT_FILE: portFile},
    stdio: ["pipe", "pipe", "inherit"],
  });
  let stdout = "";
  child.stdout.on("data", d => { stdout += d; });
  const port = await until("the host's port", 10000, () => fs.existsSync(portFile) && fs.readFileSync(portFile, "utf8").trim());
  const window = Number(await until("the other application's window", 10000, () => (stdout.match(/window (\d+)/) || [])[1]));
  const base = `http://127.0.0.1:${port}`;
  return {
    base, window,
    get: p => fetch(base + p).then(r => r.json()),
    // A command line for the host (see live-host), and its answer.
    command: line => {
      const mark = stdout.length;
      child.stdin.write(line + "\n");
      return until(`the host's answer to ${line}`, 10000 * scale,
                   () => (stdout.slice(mark).match(new RegExp(`^${line}: (.*)$`, "m")) || [])[1]);
    },
    stop: () => new Promise(done => {
      const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
      child.on("exit", () => { clearTimeout(timer); fs.rmSync(dir, {recursive: true, force: true}); done(); });
      child.stdin.end();
    }),
  };
}

// The page position of a point of the global display space on a view.
async function pageAt(page, screen, view, x, y) {
  return page.evaluate((screen, view, x, y) => {
    const c = document.querySelector(`canvas[data-screen="${screen}"][data-view="${view}"]`);
    const r = c.getBoundingClientRect(), b = window.liveStats && screens[screen].bounds;
    return {x: r.left + (x - b[0]) / b[2] * r.width, y: r.top + (y - b[1]) / b[3] * r.height};
  }, screen, view, x, y);
}


(async () => {
  fs.mkdirSync(out, {recursive: true});
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: chromium, headless: true, timeout: 30000,
      args: [...chromiumArgs, "--js-flags=--expose-gc"],
    });
  } catch (e) {
    skip(`Chromium cannot start: ${String(e.message || e).split("\n")[0]}`);
  }
  const desk = await startHost();
  const page = await browser.newPage();
  await page.setViewport({width: 1600, height: 900});
  try {
    // Alone, every view shows about half a second after the page loaded: the
    // figure is printed; the deadline is for a busy machine.
    await test("the page shows each view", async () => {
      // The other application's window (a flat colour) shows where the desktop puts it, in both views.
      const other = (await desk.get("/api/windows")).find(w => w.id === desk.window);
      const want = other.backgroundColor.slice(0, 3).map(v => Math.round(v * 255));
      const opened = Date.now();
      await page.goto(desk.base + "/", {waitUntil: "domcontentloaded"});
      const started = Date.now();
      await page.waitForFunction(want => {
        const canvases = [...document.querySelectorAll("canvas")];
        return window.liveStats && Object.keys(liveStats.shown).length === 2 && canvases.length === 2 &&
          canvases.every(c => [...c.getContext("2d").getImageData(600, 500, 1, 1).data].slice(0, 3)
                                .every((v, i) => Math.abs(v - want[i]) <= 6));
      }, {timeout: 10000 * scale, polling: 20}, want);
      console.log(`  loaded in ${started - opened} ms, every view shown ${Date.now() - started} ms later`);
    });

    await test("a click on the local view reaches the other application's window", async () => {
      const before = (await desk.get(`/api/clicks/${desk.window}`)).result;
      const at = await pageAt(page, 0, 0, 300, 250);
      await page.mouse.click(at.x, at.y);
      await until("the window's click", 5000, async () => (await desk.get(`/api/clicks/${desk.window}`)).result === before + 1);
    });

    await test("a key typed on the capture view arrives injected", async () => {
      const mark = (await desk.get("/api/state")).deliveredTotal;
      const at = await pageAt(page, 0, 1, 1000, 700);
      await page.mouse.click(at.x, at.y);
      await page.keyboard.press("KeyQ");
      await until("an injected key down of q", 5000, async () => {
        const s = await desk.get("/api/state");
        const fresh = s.delivered.slice(Math.max(0, s.delivered.length - (s.deliveredTotal - mark)));
        return fresh.some(e => e.type === "keyDown" && e.keyCode === 12 && e.userData === 0x56544E4A);
      });
    });

    await test("the page keeps up with a pointer moving for ten seconds and does not grow", async () => {
      const cdp = await page.target().createCDPSession();
      // The script's heap and the page's DOM nodes, after a collection.
      const heap = async () => {
        await cdp.send("HeapProfiler.collectGarbage");
        const m = await cdp.send("Performance.getMetrics");
        const metric = name => m.metrics.find(x => x.name === name).value;
        return {bytes: metric("JSHeapUsedSize"), nodes: metric("Nodes")};
      };
      await cdp.send("Performance.enable");
      const move = async seconds => {
        const end = Date.now() + seconds * 1000;
        let i = 0, last;
        while (Date.now() < end) {
          last = {x: 200 + (i * 7) % 1000, y: 150 + (i * 3) % 600};
          const at = await pageAt(page, 0, 0, last.x, last.y);
          await page.mouse.move(at.x, at.y);
          ++i;
          await sleep(33);
        }
        return last;
      };
      // Until the page's lists of events are as long as they get.
      for (let i = 0; i < 10 && await page.evaluate(() => document.getElementById("delivered").children.length < 100); ++i)
        await move(1);
      const start = await heap(), messages = await page.evaluate(() => liveStats.messages);
      const last = await move(10);
      // The pointer shown is the last one moved to, soon after the moves end.
      // (within a page pixel: the page's positions are whole CSS pixels)
      await until("the pointer shown at the last position", 5000 * scale, () => page.evaluate((x, y) => {
        const [px, py] = document.getElementById("pointer").textContent.split(", ").map(Number);
        return Math.abs(px - x) < 3 && Math.abs(py - y) < 3;
      }, last.x, last.y));
      const received = (await page.evaluate(() => liveStats.messages)) - messages;
      const end = await heap(), grown = end.bytes - start.bytes, nodes = end.nodes - start.nodes;
      console.log(`  ${received} messages in 10 s; heap grew ${(grown / 1e6).toFixed(2)} MB, ${nodes} nodes`);
      // About 200 alone; on a busy machine fewer, but a stream that stalls or
      // sends once per look of its own (four a second) falls well below.
      expect(received >= 60 / scale, `only ${received} updates in 10 s of moves at 30 per second`);
      expect(grown < 4e6, `the page's heap grew by ${grown} bytes`);
      expect(nodes < 200, `the page grew by ${nodes} nodes`);
    });

    await page.screenshot({path: path.join(out, "live-page.png")});
    console.log(`  screenshot: ${path.join(out, "live-page.png")}`);
  } finally {
    await desk.stop();
  }

  await test("the capture view shows what the running capture sends, or that none runs; the page says when the " +
             "session ended", async () => {
    const host = await startHost();
    try {
      await page.goto(host.base + "/", {waitUntil: "domcontentloaded"});
      const other = (await host.get("/api/windows")).find(w => w.id === host.window);
      const want = other.backgroundColor.slice(0, 3).map(v => Math.round(v * 255));
      // Both views at a point of the other application's window, the badge of the capture view.
      const look = () => page.evaluate(want => {
        const at = view => {
          const c = document.querySelector(`canvas[data-screen="0"][data-view="${view}"]`);
          const p = c && [...c.getContext("2d").getImageData(600, 500, 1, 1).data].slice(0, 3);
          return !!p && p.every((v, i) => Math.abs(v - want[i]) <= 6);
        };
        const badge = document.querySelector("canvas[data-view='1'] ~ .nocapture");
        return {local: at(0), capture: at(1), noCapture: !!badge && getComputedStyle(badge).display !== "none"};
      }, want);
      await until("the window in both views, no capture running", 5000 * scale, async () => {
        const l = await look();
        return l.local && l.capture && l.noCapture;
      });
      // Blanked, the person sees the cover; the capture leaves it out, as the library's frames do.
      expect(await host.command("capture") === "0", "the capture did not start");
      await until("the capture view's badge gone", 5000 * scale, async () => !(await look()).noCapture);
      expect(await host.command("blank") === "ok", "blank");
      await until("the cover in the local view", 5000 * scale, async () => !(await look()).local);
      // Everything the stream sent before a later pointer move is drawn once the page shows that move.
      await fetch(host.base + "/api/mouse", {method: "POST", headers: {"Content-Type": "application/json"},
                                             body: JSON.stringify({x: 1000, y: 700})});
      await until("the page's pointer", 5000 * scale, () => page.evaluate(() =>
        document.getElementById("pointer").textContent === "1000.0, 700.0"));
      await page.evaluate(() => Promise.all([...document.querySelectorAll("canvas")].map(c => c.chain)));
      const l = await look();
      expect(!l.local && l.capture && !l.noCapture, `the views after blanking: ${JSON.stringify(l)}`);
      expect(await host.command("end") === "ok", "end");
      await until("the page saying that the session ended", 5000 * scale, () => page.evaluate(() => {
        const note = document.getElementById("ended");
        return getComputedStyle(note).display !== "none" && note.textContent.includes("The session has ended");
      }));
      await page.screenshot({path: path.join(out, "live-page-ended.png")});
    } finally {
      await host.stop();
    }
  });

  await test("without the library the capture view says view-only", async () => {
    const viewOnly = await startHost("--view-only");
    try {
      await page.goto(viewOnly.base + "/", {waitUntil: "domcontentloaded"});
      await page.waitForFunction(() => {
        const badge = document.querySelector("canvas[data-view='1'] ~ .viewonly");
        return badge && getComputedStyle(badge).display !== "none";
      }, {timeout: 5000});
      const r = await fetch(viewOnly.base + "/api/inject/key",
                            {method: "POST", headers: {"Content-Type": "application/json"}, body: '{"keyCode": 0}'});
      expect(r.status === 409, `injecting without the library answered ${r.status}`);
    } finally {
      await viewOnly.stop();
    }
  });

  await browser.close();
  const failed = results.filter(r => r[1]).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})().catch(e => { console.log(`FAILED: ${e.stack || e}`); process.exit(1); });
