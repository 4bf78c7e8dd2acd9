// The VNC host's page in Debian's Chromium: Debian's noVNC, reaching the
// host through websockify (both processes of their own), as a technician's
// browser would. The person at the machine allows the connection, the
// canvas shows the desktop, clicks, keys and the clipboard pass, the privacy
// buttons and the keyboard chord act, and closing the page undoes it all.
//
// node rfb.test.js RFB_HOST OUTPUT_FOLDER   (VT_NODE_MODULES: where puppeteer-core is)
// Exits 77 (skipped) with a line saying why where Chromium or websockify
// cannot start. VT_RFB_SHOT: a PNG file to save the connected page in.
"use strict";
const {spawn} = require("child_process");
const fs = require("fs");
const httpModule = require("http");
const net = require("net");
const os = require("os");
const path = require("path");

const [host, out] = process.argv.slice(2);
const {skip, browserDriver, results, test, expect} = require(path.join(__dirname, "./harness.js"));
const TAG = 0x56544E4A;
const {puppeteer, chromium, args: chromiumArgs} = browserDriver();
const websockify = "/usr/bin/websockify";
if (!fs.existsSync(websockify)) skip("no websockify (./run test installs it)");
if (!fs.existsSync("/usr/share/novnc/core/rfb.js")) skip("no noVNC in /usr/share/novnc (./run test installs novnc)");

const scale = Number(process.env.VT_LIVE_TIME_SCALE || 1);
const sleep = ms => new Promise(r => setTimeout(r, ms));
async function until(what, ms, probe) {
  const deadline = Date.now() + ms * scale;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms * scale} ms`);
    await sleep(50);
  }
}
const readPort = file => { try { return Number(fs.readFileSync(file, "utf8").trim()); } catch (e) { return 0; } };
function freePort() {
  return new Promise((done, fail) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => { const {port} = s.address(); s.close(() => done(port)); });
    s.on("error", fail);
  });
}
const accepts = port => new Promise(done => {
  const c = net.connect(port, "127.0.0.1", () => { c.destroy(); done(true); });
  c.on("error", () => done(false));
});

// A flat 64 x 64 PNG of one colour: the desktop's picture, which the
// wallpaper control hides.
function flatPng(file, [r, g, b]) {
  const zlib = require("zlib");
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(64, 0);
  ihdr.writeUInt32BE(64, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.from([0, ...Array(64).fill([r, g, b]).flat()]);
  fs.writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr),
                                        chunk("IDAT", zlib.deflateSync(Buffer.concat(Array(64).fill(row)))),
                                        chunk("IEND", Buffer.alloc(0))]));
}

const children = [];
function child(argv, env) {
  const c = spawn(argv[0], argv.slice(1), {env: {...process.env, ...env}, stdio: ["ignore", "pipe", "pipe"]});
  c.log = "";
  c.stdout.on("data", d => { c.log += d; });
  c.stderr.on("data", d => { c.log += d; });
  c.done = new Promise(r => c.on("exit", code => r(code)));
  children.push(c);
  return c;
}

const near = (a, b, tolerance = 2) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

(async () => {
  fs.mkdirSync(out, {recursive: true});
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vt-rfb-page-"));
  const file = name => path.join(dir, name);
  flatPng(file("picture.png"), [120, 60, 150]);
  fs.writeFileSync(file("desktop.json"), JSON.stringify({screens: [{displayID: 1, bounds: [0, 0, 1440, 900], scale: 2,
                                                                    desktopPicture: file("picture.png")}]}));
  const rfbHost = child([host, "--port", "0", "--port-file", file("port"), "--scenery", "--consent-seconds", "60",
                         "--web-port", "0", "--web-port-file", file("web")],
                        {HOME: dir, VT_HEADLESS_CONFIG: file("desktop.json"), VT_HEADLESS_SERVE: "127.0.0.1:0", VT_HEADLESS_SERVE_PORT_FILE: file("http"),
                         VT_HEADLESS_STATE: file("desktop-state")});
  let browser, proxy;
  try {
    const port = await until("the host's port", 20000, () => readPort(file("port")));
    const web = await until("the page's port", 20000, () => readPort(file("web")));
    const http = await until("the desktop's port", 20000, () => readPort(file("http")));
    const windows = [...rfbHost.log.matchAll(/window (\d+)/g)].map(m => Number(m[1]));
    const desk = `http://127.0.0.1:${http}`;
    const get = p => fetch(desk + p).then(r => r.json());
    const post = (p, body) => fetch(desk + p, {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(body)}).then(r => r.json());

    const wsPort = await freePort();
    proxy = child([websockify, `127.0.0.1:${wsPort}`, `127.0.0.1:${port}`]);
    await until("websockify", 20000, async () => proxy.exitCode === null ? accepts(wsPort) : skip(`websockify ended: ${proxy.log}`));

    try {
      browser = await puppeteer.launch({executablePath: chromium, headless: true, timeout: 30000,
                                        args: [...chromiumArgs]});
    } catch (e) {
      skip(`Chromium cannot start: ${String(e.message || e).split("\n")[0]}`);
    }
    const page = await browser.newPage();
    await page.setViewport({width: 1440, height: 960});
    const helper = await browser.newPage();

    // What the desktop shows and captures, through its own pictures.
    const viewPixel = async (view, x, y) => {
      await helper.goto(`${desk}/api/screens/0/${view}.png?${Date.now()}`);
      return helper.evaluate(async (x, y) => {
        const img = document.images[0];
        await img.decode();
        const c = document.createElement("canvas");
        c.width = img.naturalWidth;
        c.height = img.naturalHeight;
        const g = c.getContext("2d");
        g.drawImage(img, 0, 0);
        return [...g.getImageData(x, y, 1, 1).data].slice(0, 3);
      }, x, y);
    };
    const canvasPixel = (x, y) => page.evaluate((x, y) => {
      const c = document.querySelector("#screen canvas");
      return c && c.width > 1 ? [...c.getContext("2d").getImageData(x, y, 1, 1).data].slice(0, 3) : null;
    }, x, y);
    const pageAt = (x, y) => page.evaluate((x, y) => {
      const c = document.querySelector("#screen canvas"), r = c.getBoundingClientRect();
      return {x: r.left + x * r.width / c.width, y: r.top + y * r.height / c.height};
    }, x, y);
    // The page's elements through plain evaluation and the real mouse.
    const read = (sel, what) => page.evaluate((sel, what) => {
      const e = document.querySelector(sel);
      return what === "value" ? e.value : what === "text" ? e.textContent : e.getAttribute(what);
    }, sel, what);
    const clickOn = async sel => {
      const r = await page.evaluate(sel => {
        const b = document.querySelector(sel).getBoundingClientRect();
        return {x: b.left + b.width / 2, y: b.top + b.height / 2};
      }, sel);
      await page.mouse.click(r.x, r.y);
    };
    const pressed = sel => read(sel, "aria-pressed").then(v => v === "true");
    const screenScale = (await get("/api/state")).screens[0].scale;
    const allWindows = await get("/api/windows");
    // A flat spot of each of the other application's windows, in pixels.
    const spots = windows.map(id => {
      const w = allWindows.find(w => w.id === id);
      const [x, y, width, height] = w.displayFrame;
      return {id, x: Math.round((x + width * 0.2) * screenScale), y: Math.round((y + height * 0.8) * screenScale),
              colour: w.backgroundColor.slice(0, 3).map(v => Math.round(v * 255))};
    });
    const traces = async () => {
      const s = await get("/api/state");
      const shown = (await get("/api/windows")).filter(w => w.visible && w.owner === "library")
        .map(w => `${w.title}@${w.level}`).sort();
      return JSON.stringify({streams: s.streams.length, sources: s.runLoopSources, pictures: s.desktopPictures, shown});
    };
    const fresh = async mark => {
      const s = await get("/api/state");
      return s.delivered.slice(Math.max(0, s.delivered.length - (s.deliveredTotal - mark)));
    };
    const before = await traces();
    const consentShown = async () => (await get("/api/windows")).some(w => w.visible && w.title === "Veltrane — Fernwartung");

    await test("the page serves loopback names only, no other origin, and JSON posts only", async () => {
      // Raw requests: a browser would not let a page set Host or Origin.
      const ask = (method, p, headers) => new Promise((resolve, reject) => {
        const req = httpModule.request({host: "127.0.0.1", port: web, method, path: p, headers}, r => {
          r.resume();
          r.on("end", () => resolve(r.statusCode));
        });
        req.on("error", reject);
        req.end(method === "POST" ? "{}" : undefined);
      });
      const self = `127.0.0.1:${web}`, json = "application/json";
      // No session runs: an admitted toggle gets 409 and changes nothing.
      const cases = [
        ["GET", "/api/state", {Host: self}, 200],
        ["GET", "/api/state", {Host: `localhost:${web}`}, 200],
        ["GET", "/api/state", {Host: `[::1]:${web}`}, 200],
        ["GET", "/api/state", {Host: `127.9.9.9:${web}`, Origin: `http://127.9.9.9:${web}`}, 200],
        ["GET", "/api/state", {Host: `rebound.example:${web}`}, 403],
        ["GET", "/", {Host: `rebound.example:${web}`}, 403],
        ["GET", "/api/state", {Host: "10.1.2.3"}, 403],
        ["GET", "/api/state", {Host: self, Origin: "http://rebound.example"}, 403],
        ["POST", "/api/toggle/blank", {Host: self, Origin: `http://${self}`, "Content-Type": "application/json; charset=utf-8"}, 409],
        ["POST", "/api/toggle/blank", {Host: self, "Content-Type": json}, 409],
        ["POST", "/api/toggle/blank", {Host: self, Origin: "http://rebound.example", "Content-Type": json}, 403],
        ["POST", "/api/toggle/lock", {Host: self, Origin: "null", "Content-Type": json}, 403],
        ["POST", "/api/toggle/blank", {Host: self, "Content-Type": "text/plain"}, 415],
        ["POST", "/api/toggle/wallpaper", {Host: self, "Content-Type": "application/x-www-form-urlencoded"}, 415],
        ["POST", "/api/toggle/blank", {Host: self}, 415],
      ];
      for (const [method, p, headers, want] of cases) {
        const got = await ask(method, p, headers);
        expect(got === want, `${method} ${p} with ${JSON.stringify(headers)}: ${got}, not ${want}`);
      }
    });

    await test("the consent dialog shows when the page connects; allowed, the canvas shows the desktop", async () => {
      await page.goto(`http://127.0.0.1:${web}/?ws=ws://127.0.0.1:${wsPort}/`, {waitUntil: "domcontentloaded"});
      await until("the consent dialog", 30000, consentShown);
      expect((await post("/api/press", {title: "Zulassen"})).result === 0, "no Zulassen button");
      for (const s of spots) {
        const want = await viewPixel("capture", s.x, s.y);
        expect(near(want, s.colour, 3), `the capture view shows ${want} at window ${s.id}, listed ${s.colour}`);
        await until(`window ${s.id}'s colour on the canvas`, 20000, async () => {
          const got = await canvasPixel(s.x, s.y);
          return got && near(got, want);
        });
      }
      await until("the page's state", 5000, () => read("#status", "text").then(t => t.startsWith("Connected as")));
      if (process.env.VT_RFB_SHOT) await page.screenshot({path: process.env.VT_RFB_SHOT});
    });

    await test("a click on the canvas reaches the other application's window as an injected event", async () => {
      const s = spots[1];
      const clicks = (await get(`/api/clicks/${s.id}`)).result;
      const mark = (await get("/api/state")).deliveredTotal;
      const at = await pageAt(s.x, s.y);
      await page.mouse.click(at.x, at.y);
      await until("the window's click", 10000, async () => (await get(`/api/clicks/${s.id}`)).result === clicks + 1);
      const down = (await fresh(mark)).find(e => e.type === "leftMouseDown");
      expect(down && down.userData === TAG && down.target === "otherApplication" && down.window === s.id,
             `the press: ${JSON.stringify(down)}`);
    });

    await test("typed keys arrive as injected key events", async () => {
      const mark = (await get("/api/state")).deliveredTotal;
      await page.keyboard.type("hi!");
      await until("h, i and ! (Shift+1)", 10000, async () => {
        const downs = (await fresh(mark)).filter(e => e.type === "keyDown" && e.userData === TAG);
        const has = (code, shift) => downs.some(e => e.keyCode === code && !!(e.flags & 0x20000) === shift);
        return has(4, false) && has(34, false) && has(18, true);
      });
    });

    await test("the clipboard goes both ways", async () => {
      expect((await post("/api/press", {title: "Copy session code"})).result === 0, "no copy button");
      const copied = await until("the copied code on the page", 10000, async () => {
        const v = await read("#clipboard", "value");
        return /^\d{3} \d{3} \d{3}$/.test(v) && v;
      });
      expect((await get("/api/state")).pasteboard.text === copied, "the page shows another text than the machine copied");
      await page.evaluate(() => { document.getElementById("clipboard").value = "from the technician: Grüße"; });
      await clickOn("#paste");
      await until("the technician's text on the machine", 10000,
                  async () => (await get("/api/state")).pasteboard.text === "from the technician: Grüße");
    });

    await test("the blank button covers the local view while the canvas keeps showing the desktop", async () => {
      const s = spots[0];
      await clickOn("#blank");
      await until("the button's state", 5000, () => pressed("#blank"));
      await until("the local view covered", 10000, async () => !near(await viewPixel("local", s.x, s.y), s.colour, 20));
      await sleep(300); // a frame or two; the canvas must not change
      expect(near(await canvasPixel(s.x, s.y), s.colour, 3), "the canvas shows the cover");
      await clickOn("#blank");
      await until("the local view uncovered", 10000, async () => near(await viewPixel("local", s.x, s.y), s.colour, 3));
      expect(!(await pressed("#blank")), "the page still shows the screen blanked");
    });

    await test("the lock button and the wallpaper chord act, and the page shows them", async () => {
      const sources = (await get("/api/state")).runLoopSources;
      await clickOn("#lock");
      await until("the lock's tap", 10000, async () => (await get("/api/state")).runLoopSources > sources);
      await until("the lock button's state", 5000, () => pressed("#lock"));
      const desktop = await viewPixel("local", 40, 40); // the desktop's own picture, in a corner
      expect(near(desktop, [120, 60, 150], 3), `the desktop's picture shows ${desktop}`);
      const mark = (await get("/api/state")).deliveredTotal;
      await page.keyboard.down("Control");
      await page.keyboard.down("Alt");
      await page.keyboard.down("Shift");
      await page.keyboard.press("KeyW");
      await page.keyboard.up("Shift");
      await page.keyboard.up("Alt");
      await page.keyboard.up("Control");
      await until("the wallpaper button's state", 10000, () => pressed("#wallpaper"));
      await until("the hidden wallpaper", 10000, async () => !near(await viewPixel("local", 40, 40), desktop, 10));
      // The change reaches the canvas, also far from the first tiles.
      const corner = await viewPixel("capture", 2800, 1740);
      expect(!near(corner, desktop, 10), `the capture view still shows the picture: ${corner}`);
      await until("the hidden wallpaper on the canvas", 10000, async () => near(await canvasPixel(2800, 1740), corner));
      expect(!(await fresh(mark)).some(e => e.type === "keyDown" && e.keyCode === 13), "the chord's W reached the desktop");
    });

    await test("closing the page ends the session and undoes every trace", async () => {
      await page.close();
      await until("the session's end", 20000, () => rfbHost.log.includes("ended"));
      await until("the desktop as before the connection", 20000, async () => (await traces()) === before);
      expect(near(await viewPixel("local", spots[0].x, spots[0].y), spots[0].colour, 3), "the local view is still covered");
    });
  } catch (e) {
    results.push(["setup", e]);
    console.log(`FAILED: setup: ${e.stack || e}`);
  } finally {
    if (browser) await browser.close();
    for (const c of children.reverse()) {
      if (c.exitCode === null) c.kill("SIGTERM");
      const timer = setTimeout(() => c.kill("SIGKILL"), 20000 * scale);
      await c.done;
      clearTimeout(timer);
    }
    const code = await rfbHost.done;
    if (results.some(r => r[1])) console.log(`the host's output:\n${rfbHost.log.slice(-3000)}`);
    if (code !== 0) {
      results.push(["host", new Error(`the host ended with ${code}`)]);
      console.log(`FAILED: the host ended with ${code}:\n${rfbHost.log}`);
    }
    fs.rmSync(dir, {recursive: true, force: true});
  }
  const failed = results.filter(r => r[1]).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
