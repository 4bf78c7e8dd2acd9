// The page at "/": both views of each screen side by side, updated from the
// live stream, with the windows, the pointer, the delivered events, the log
// and the rates beside them. Input on a local view goes to the person at the
// machine's endpoints, on a capture view to the technician's.
#include "serve/server.h"

namespace headless::serve {

// The raw literal ends at the first )PAGE", so the markup and script must not contain that
// sequence. The token travels in each request's query because EventSource cannot set an
// Authorization header. A queued move is overwritten only while it is the last entry, so it never
// passes a press or release. Canvases are reused by display, pixel size and view, since a replaced
// one would stay blank until its tiles came again. Each canvas's promise chain keeps a slow decode
// from painting over newer tiles. A wheel deltaY of 250 gives -3 notches: amount -3 on the local
// view, wheel -360 on the capture view.
const char *const kPage = R"PAGE(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Headless desktop, live</title>
<style>
 body{margin:0;font:13px/1.35 system-ui,sans-serif;background:#1d2026;color:#dfe3ea;display:flex;height:100vh}
 main{flex:1;overflow:auto;padding:10px}
 aside{width:340px;overflow:auto;padding:10px;background:#252932;border-left:1px solid #333a46}
 h1{font-size:15px;margin:0 0 8px} h2{font-size:13px;margin:12px 0 4px;color:#9fb3d1}
 .screen{margin-bottom:14px} .pair{display:flex;gap:10px}
 figure{margin:0;flex:1;min-width:0} figcaption{color:#9fb3d1;margin-bottom:3px}
 .frame{position:relative;background:#000;outline:1px solid #3a4250}
 .frame canvas{display:block;width:100%;height:auto;cursor:crosshair}
 .frame canvas:focus{outline:2px solid #5b9cff}
 .pointer{position:absolute;width:10px;height:10px;margin:-5px 0 0 -5px;border:2px solid #ffcf33;
   border-radius:50%;pointer-events:none;display:none}
 .viewonly{position:absolute;top:6px;right:6px;background:#a33;color:#fff;padding:2px 6px;border-radius:3px;display:none}
 .nocapture{position:absolute;top:6px;left:6px;background:#444c;color:#fff;padding:2px 6px;border-radius:3px;display:none}
 #ended{display:none;background:#a33;color:#fff;padding:6px 8px;margin-bottom:8px;border-radius:3px}
 ol,ul{margin:0;padding-left:4px;list-style-position:inside;font:11px/1.3 ui-monospace,monospace;max-height:180px;overflow:auto}
 #rates,#pointer{font:12px ui-monospace,monospace} #status{color:#e9a}
</style></head><body>
<main><h1>Headless desktop <span id="status">connecting…</span></h1>
<div id="ended"></div><div id="screens"></div></main>
<aside>
 <h2>Rates</h2><div id="rates">0 frames/s · 0 updates/s · 0 B/s</div>
 <h2>Pointer</h2><div id="pointer">–</div>
 <h2>Windows</h2><ul id="windows"></ul>
 <h2>Delivered events</h2><ol id="delivered"></ol>
 <h2>Log</h2><ol id="log"></ol>
</aside>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token");
const url = p => token ? p + (p.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : p;
const stats = window.liveStats = {frames: 0, bytes: 0, messages: 0, shown: {}, inject: null, fps: 0, bps: 0};
let screens = [], cursor = null, capturing = [], running = true;

// Input goes out in order, one request at a time; moves waiting behind
// another request are merged into the latest.
const queue = []; let sending = false;
function send(path, body, merge) {
  if (!running) return;
  const last = queue[queue.length - 1];
  if (merge && last && last.merge === merge) last.body = body; else queue.push({path, body, merge});
  if (!sending) pump();
}
async function pump() {
  sending = true;
  while (queue.length) {
    const {path, body} = queue.shift();
    try {
      const r = await fetch(url(path), {method: "POST", headers: {"Content-Type": "application/json"},
                                        body: JSON.stringify(body)});
      if (r.status === 409) markViewOnly();
    } catch (e) {}
  }
  sending = false;
}
function markViewOnly() {
  stats.inject = false;
  for (const b of document.querySelectorAll(".viewonly")) b.style.display = "block";
}

// Browser key codes to the desktop's virtual key codes (US layout).
const keys = {KeyA:0,KeyS:1,KeyD:2,KeyF:3,KeyH:4,KeyG:5,KeyZ:6,KeyX:7,KeyC:8,KeyV:9,KeyB:11,KeyQ:12,KeyW:13,
 KeyE:14,KeyR:15,KeyY:16,KeyT:17,Digit1:18,Digit2:19,Digit3:20,Digit4:21,Digit6:22,Digit5:23,Equal:24,Digit9:25,
 Digit7:26,Minus:27,Digit8:28,Digit0:29,BracketRight:30,KeyO:31,KeyU:32,BracketLeft:33,KeyI:34,KeyP:35,Enter:36,
 KeyL:37,KeyJ:38,Quote:39,KeyK:40,Semicolon:41,Backslash:42,Comma:43,Slash:44,KeyN:45,KeyM:46,Period:47,Tab:48,
 Space:49,Backquote:50,Backspace:51,Escape:53,MetaLeft:55,MetaRight:54,ShiftLeft:56,CapsLock:57,AltLeft:58,
 ControlLeft:59,ShiftRight:60,AltRight:61,ControlRight:62,Home:115,PageUp:116,Delete:117,End:119,PageDown:121,
 ArrowLeft:123,ArrowRight:124,ArrowDown:125,ArrowUp:126};
const flagsOf = e => (e.shiftKey ? 1 << 17 : 0) | (e.ctrlKey ? 1 << 18 : 0) | (e.altKey ? 1 << 19 : 0) |
  (e.metaKey ? 1 << 20 : 0);
const buttonOf = e => ({0: 1, 1: 3, 2: 2})[e.button] || 1;

function bindInput(canvas, technician) {
  const at = e => {
    const r = canvas.getBoundingClientRect(), b = screens[canvas.dataset.screen].bounds;
    return {x: b[0] + (e.clientX - r.left) / r.width * b[2], y: b[1] + (e.clientY - r.top) / r.height * b[3]};
  };
  const mouse = technician ? "/api/inject/mouse" : "/api/mouse";
  canvas.addEventListener("contextmenu", e => e.preventDefault());
  canvas.addEventListener("mousedown", e => {
    canvas.focus(); e.preventDefault();
    send(mouse, {...at(e), button: buttonOf(e), down: true});
  });
  canvas.addEventListener("mouseup", e => send(mouse, {...at(e), button: buttonOf(e), down: false}));
  canvas.addEventListener("mousemove", e => send(mouse, {...at(e), button: 0, down: false}, mouse));
  canvas.addEventListener("wheel", e => {
    e.preventDefault();
    const notches = Math.sign(-e.deltaY) * Math.max(1, Math.round(Math.abs(e.deltaY) / 100));
    if (technician) send(mouse, {...at(e), button: 0, wheel: notches * 120});
    else { send(mouse, {...at(e), button: 0}); send("/api/scroll", {amount: notches}); }
  }, {passive: false});
  for (const type of ["keydown", "keyup"]) canvas.addEventListener(type, e => {
    if (!(e.code in keys)) return;
    e.preventDefault();
    send(technician ? "/api/inject/key" : "/api/key",
         {keyCode: keys[e.code], down: type === "keydown", flags: flagsOf(e)});
  });
}

// A screen that stays at its size keeps its canvases (and their pictures):
// the stream sends only the views of screens that changed.
function buildScreens(list) {
  const kept = {};
  for (const c of document.querySelectorAll("canvas")) kept[`${c.dataset.display}:${c.width}x${c.height}:${c.dataset.view}`] = c;
  screens = list;
  const root = document.getElementById("screens");
  root.textContent = "";
  const shown = stats.shown;
  stats.shown = {};
  for (const s of list) {
    const box = document.createElement("section"); box.className = "screen";
    box.innerHTML = `<h2>Screen ${s.index} · display ${s.displayID} · ${s.bounds[2]}×${s.bounds[3]} points at
      ${s.scale}× (${s.pixels[0]}×${s.pixels[1]} pixels)</h2><div class="pair"></div>`;
    for (const [view, title] of [[0, "Local view (the person at the machine)"], [1, "Capture view (the technician)"]]) {
      const fig = document.createElement("figure");
      fig.innerHTML = `<figcaption>${title}</figcaption><div class="frame"><canvas tabindex="0"
        data-screen="${s.index}" data-display="${s.displayID}" data-view="${view}" width="${s.pixels[0]}"
        height="${s.pixels[1]}"></canvas><div class="pointer"></div>
        ${view ? '<div class="viewonly">view-only</div><div class="nocapture">no capture runs: ' +
        'what a capture would start with</div>' : ""}</div>`;
      box.querySelector(".pair").appendChild(fig);
      const old = kept[`${s.displayID}:${s.pixels[0]}x${s.pixels[1]}:${view}`];
      if (old) {
        fig.querySelector("canvas").replaceWith(old);
        old.dataset.screen = s.index;
        if (shown[old.dataset.key]) stats.shown[s.index + ":" + view] = true;
      } else {
        const canvas = fig.querySelector("canvas");
        canvas.chain = Promise.resolve();
        bindInput(canvas, view === 1);
      }
      fig.querySelector("canvas").dataset.key = s.index + ":" + view;
    }
    root.appendChild(box);
  }
  if (stats.inject === false) markViewOnly();
  markCaptures();
  placePointer();
}

// The technician's view shows what the display's running capture sends, or says that none runs.
function markCaptures() {
  for (const c of document.querySelectorAll("canvas[data-view='1']")) {
    const badge = c.parentNode.querySelector(".nocapture");
    badge.style.display = capturing.includes(Number(c.dataset.display)) ? "none" : "block";
  }
}

function placePointer() {
  document.getElementById("pointer").textContent = cursor ? `${cursor[0].toFixed(1)}, ${cursor[1].toFixed(1)}` : "–";
  for (const frame of document.querySelectorAll(".frame")) {
    const s = screens[frame.querySelector("canvas").dataset.screen], dot = frame.querySelector(".pointer");
    const b = s.bounds, inside = cursor && cursor[0] >= b[0] && cursor[0] < b[0] + b[2] && cursor[1] >= b[1] &&
      cursor[1] < b[1] + b[3];
    dot.style.display = inside ? "block" : "none";
    if (inside) {
      dot.style.left = ((cursor[0] - b[0]) / b[2] * 100) + "%";
      dot.style.top = ((cursor[1] - b[1]) / b[3] * 100) + "%";
    }
  }
}

// Tiles are drawn in the order they came, each once decoded.
function drawTiles(m) {
  const canvas = document.querySelector(`canvas[data-screen="${m.screen}"][data-view="${m.view}"]`);
  if (!canvas) return;
  const ctx = canvas.getContext("2d");
  canvas.chain = canvas.chain.then(async () => {
    const bitmaps = await Promise.all(m.tiles.map(t =>
      fetch("data:image/jpeg;base64," + t[4]).then(r => r.blob()).then(b => createImageBitmap(b))));
    m.tiles.forEach((t, i) => { ctx.drawImage(bitmaps[i], t[0], t[1]); bitmaps[i].close(); });
    stats.frames++;
    stats.shown[canvas.dataset.screen + ":" + m.view] = true;
  }).catch(() => {});
}

function addLines(id, lines, text) {
  const list = document.getElementById(id);
  for (const l of lines) { const li = document.createElement("li"); li.textContent = text(l); list.appendChild(li); }
  while (list.children.length > 100) list.firstChild.remove();
  list.scrollTop = list.scrollHeight;
}
const eventText = e => [e.type, e.location ? "@" + e.location.map(v => Math.round(v)).join(",") : "",
  e.keyCode !== undefined ? "key " + e.keyCode : "", e.target || "", e.userData ? "0x" + e.userData.toString(16) : ""]
  .filter(Boolean).join(" ");

function showState(m) {
  if (m.capturing) { capturing = m.capturing; markCaptures(); }
  if ("running" in m) {
    // Nothing on the desktop answers while its loop does not run; stopped
    // after it ran, the host's session is over.
    running = m.running; stats.ran = stats.ran || running;
    const note = document.getElementById("ended");
    note.textContent = stats.ran ? "The session has ended: the desktop's loop has stopped. Input is no longer sent."
                                 : "The desktop's loop is not running yet. Input is not sent until it does.";
    note.style.display = running ? "none" : "block";
  }
  if (m.cursor) { cursor = m.cursor; placePointer(); }
  if (m.delivered) addLines("delivered", m.delivered, eventText);
  if (m.log) addLines("log", m.log, l => l);
  if (m.windows) {
    const list = document.getElementById("windows"); list.textContent = "";
    for (const w of m.windows) {
      const li = document.createElement("li");
      li.textContent = `${w.id} ${w.title || "(untitled)"} ${w.frame.map(Math.round).join(",")}` +
        (w.shown ? "" : " hidden") + (w.id === m.keyWindow ? " key" : "");
      list.appendChild(li);
    }
  }
}

function connect() {
  const source = new EventSource(url("/api/live"));
  const count = f => e => { stats.bytes += e.data.length; stats.messages++; f(JSON.parse(e.data)); };
  source.onopen = () => { document.getElementById("status").textContent = ""; };
  source.onerror = () => { document.getElementById("status").textContent = "reconnecting…"; };
  source.addEventListener("screens", count(buildScreens));
  source.addEventListener("tiles", count(drawTiles));
  source.addEventListener("state", count(showState));
}

fetch(url("/api/info")).then(r => r.json()).then(i => { stats.inject = i.inject; if (!i.inject) markViewOnly(); })
  .catch(() => {});
// Frames: pictures of a view drawn; updates: every message (a pointer move is one).
let mark = {frames: 0, bytes: 0, messages: 0, t: performance.now()};
setInterval(() => {
  const now = performance.now(), dt = (now - mark.t) / 1000;
  stats.fps = (stats.frames - mark.frames) / dt; stats.bps = (stats.bytes - mark.bytes) / dt;
  const ups = (stats.messages - mark.messages) / dt;
  const human = b => b > 1e6 ? (b / 1e6).toFixed(2) + " MB" : b > 1e3 ? (b / 1e3).toFixed(1) + " kB" : b.toFixed(0) + " B";
  document.getElementById("rates").textContent =
    `${stats.fps.toFixed(1)} frames/s · ${ups.toFixed(1)} updates/s · ${human(stats.bps)}/s`;
  mark = {frames: stats.frames, bytes: stats.bytes, messages: stats.messages, t: now};
}, 1000);
connect();
</script></body></html>
)PAGE";

} // namespace headless::serve
