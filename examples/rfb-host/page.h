// The technician's page: noVNC's RFB module draws the session into the
// canvas; the buttons switch the privacy controls; the clipboard box shows
// what the machine copied and sends what the technician types into it.
#pragma once

namespace rfb {

inline constexpr const char *kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Remote maintenance</title>
<style>
  html, body { margin: 0; height: 100%; background: #1b2233; color: #e8ecf4; font: 14px system-ui, sans-serif; }
  body { display: flex; flex-direction: column; }
  header { display: flex; gap: 10px; align-items: center; padding: 8px 12px; background: #262f45; flex-wrap: wrap; }
  header button { background: #34405e; color: inherit; border: 1px solid #4a5a80; border-radius: 6px; padding: 6px 12px; cursor: pointer; }
  header button[aria-pressed="true"] { background: #2f8f5b; border-color: #43b97a; }
  #status { margin-right: auto; }
  #clipboard { width: 220px; height: 28px; background: #1b2233; color: inherit; border: 1px solid #4a5a80; border-radius: 6px; }
  #screen { flex: 1; min-height: 0; }
</style>
</head>
<body>
<header>
  <span id="status">Connecting…</span>
  <button id="blank" aria-pressed="false" title="Control+Alt+Shift+B">Blank the screen</button>
  <button id="lock" aria-pressed="false" title="Control+Alt+Shift+L">Lock local input</button>
  <button id="wallpaper" aria-pressed="false" title="Control+Alt+Shift+W">Hide the wallpaper</button>
  <textarea id="clipboard" placeholder="Clipboard"></textarea>
  <button id="paste">Send clipboard</button>
</header>
<div id="screen"></div>
<script type="module">
import RFB from "/novnc/core/rfb.js";

const status = document.getElementById("status");
const clipboard = document.getElementById("clipboard");
const url = new URLSearchParams(location.search).get("ws") || "WEBSOCKET";
const rfb = new RFB(document.getElementById("screen"), url);
rfb.scaleViewport = true;
window.rfb = rfb;
rfb.addEventListener("connect", () => { status.textContent = "Connected"; rfb.focus(); });
rfb.addEventListener("disconnect", e => {
  status.textContent = e.detail.clean ? "Disconnected" : "The connection was refused or lost";
});
rfb.addEventListener("securityfailure", e => { status.textContent = "Refused: " + (e.detail.reason || e.detail.status); });
rfb.addEventListener("clipboard", e => { clipboard.value = e.detail.text; });
document.getElementById("paste").onclick = () => rfb.clipboardPasteFrom(clipboard.value);

async function refresh() {
  try {
    const s = await (await fetch("/api/state")).json();
    for (const what of ["blank", "lock", "wallpaper"])
      document.getElementById(what).setAttribute("aria-pressed", String(s[what]));
    document.body.dataset.connected = s.connected;
    if (s.connected) status.textContent = "Connected as " + s.technician;
  } catch (e) {
  }
}
for (const what of ["blank", "lock", "wallpaper"])
  document.getElementById(what).onclick = async () => {
    await fetch("/api/toggle/" + what, {method: "POST", headers: {"Content-Type": "application/json"}, body: "{}"});
    await refresh();
    rfb.focus();
  };
setInterval(refresh, 500);
refresh();
</script>
</body>
</html>
)PAGE";

} // namespace rfb
