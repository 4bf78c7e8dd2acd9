// A host that a technician reaches with any VNC viewer: it serves one
// session at a time over RFB 3.8 through libVtNative, asking the person at
// the machine first.
//
// Usage: rfb-host [--listen ADDRESS] [--port N] [--port-file FILE] [--display N]
//                 [--password-file FILE --tls-cert PEM --tls-key PEM]
//                 [--consent-seconds N] [--name TEXT] [--scenery] [--work full|grid]
//                 [--web-port N [--web-port-file FILE] [--websocket URL] [--novnc DIR]]
// It listens on 127.0.0.1 port 5900 unless told otherwise; an address off
// loopback needs a password (read from the first line of the file, never
// shown) and a TLS certificate: viewers then log in with VeNCrypt. It runs
// until SIGINT or SIGTERM, or until the panel is closed.
// --work recolours a window for each number read from stdin, for
// benchmarks (scenery.h).
// --web-port serves the technician's page on 127.0.0.1 (port 0 picks one):
// Debian's noVNC from DIR (default /usr/share/novnc), whose viewer connects
// to URL (default ws://127.0.0.1:6080, where websockify relays to the VNC
// port), with the privacy controls.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "VtNative.h"
#include "relay.h"
#include "scenery.h"
#include "server.h"
#include "session.h"
#include "web.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: rfb-host [--listen ADDRESS] [--port N] [--port-file FILE] [--display N]\n"
                       "                [--password-file FILE --tls-cert PEM --tls-key PEM]\n"
                       "                [--consent-seconds N] [--name TEXT] [--scenery] [--work full|grid]\n"
                       "                [--web-port N [--web-port-file FILE] [--websocket URL] [--novnc DIR]]\n");
  return 2;
}

bool loopback(const std::string &address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "[::1]";
}

std::string sessionCode() {
  std::random_device random;
  std::string code;
  for (int i = 0; i < 9; ++i) {
    if (i && i % 3 == 0) code += ' ';
    code += static_cast<char>('0' + random() % 10);
  }
  return code;
}

bool writeAtomically(const std::string &path, const std::string &text) {
  std::string part = path + ".part";
  {
    std::ofstream out(part);
    if (!(out << text)) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

int stopPipe[2] = {-1, -1};
void stopSoon(int) { (void)!write(stopPipe[1], "s", 1); }
void quit() { stopSoon(0); }

} // namespace

int main(int argc, char **argv) {
  std::string webPortFile, websocket = "ws://127.0.0.1:6080", novnc = "/usr/share/novnc";
  int webPort = -1;
  std::string listen = "127.0.0.1", portFile, passwordFile, tlsCert, tlsKey, name;
  int port = 5900;
  bool scenery = false;
  std::string work;
  rfb::SessionOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--listen") listen = value();
    else if (a == "--port") port = std::atoi(value().c_str());
    else if (a == "--port-file") portFile = value();
    else if (a == "--display") options.display = std::atoi(value().c_str());
    else if (a == "--password-file") passwordFile = value();
    else if (a == "--tls-cert") tlsCert = value();
    else if (a == "--tls-key") tlsKey = value();
    else if (a == "--consent-seconds") options.consentSeconds = std::atoi(value().c_str());
    else if (a == "--name") name = value();
    else if (a == "--scenery") scenery = true;
    else if (a == "--work") {
      work = value();
      if (work != "full" && work != "grid") return usage();
    }
    else if (a == "--web-port") webPort = std::atoi(value().c_str());
    else if (a == "--web-port-file") webPortFile = value();
    else if (a == "--websocket") websocket = value();
    else if (a == "--novnc") novnc = value();
    else return usage();
  }
  if (!passwordFile.empty()) {
    std::ifstream in(passwordFile);
    if (!std::getline(in, options.password) || options.password.empty()) {
      std::fprintf(stderr, "rfb-host: no password in %s\n", passwordFile.c_str());
      return 2;
    }
    if (tlsCert.empty() || tlsKey.empty()) {
      std::fprintf(stderr, "rfb-host: a password needs --tls-cert and --tls-key (it travels inside TLS)\n");
      return 2;
    }
  }
  if (!loopback(listen) && options.password.empty()) {
    std::fprintf(stderr, "rfb-host: %s is not a loopback address; give --password-file too\n", listen.c_str());
    return 2;
  }
  if (name.empty()) {
    char host[256] = "this machine";
    gethostname(host, sizeof host - 1);
    name = host;
  }

  // SIGINT and SIGTERM (on whichever thread they land; the desktop's own
  // threads run from before main) wake the thread that shuts down.
  if (pipe(stopPipe) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = stopSoon;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  vt_app_prepare();
  vt_wallpaper_repair(); // pictures that an earlier run left hidden

  // The display's size is the viewer's for the whole run.
  int width = 0, height = 0;
  if (vt_screen_geometry(options.display, nullptr, nullptr, nullptr, nullptr, &width, &height, nullptr) !=
      VT_SCREEN_OK) {
    std::fprintf(stderr, "rfb-host: no display to serve\n");
    return 1;
  }

  char folder[] = "/tmp/rfb-host-XXXXXX"; // the server's private socket; 0700
  if (!mkdtemp(folder)) return 1;
  std::string socketPath = std::string(folder) + "/vnc.sock";

  rfb::Session session(options);
  rfb::Server::Hooks serverHooks{
      [&](uint32_t keysym, bool down) { session.key(keysym, down); },
      [&](int x, int y, uint8_t buttons) { session.pointer(x, y, buttons); },
      [&](const std::string &text) { session.cutText(text); },
      nullptr,
      [&] { session.tick(); },
  };
  if (!options.password.empty())
    serverHooks.authenticate = [&](const std::string &user, const std::string &password) {
      return session.authenticate(user, password);
    };
  rfb::Server server(serverHooks);
  session.attach(&server);
  rfb::Relay relay({[&](const std::string &a) { return session.admit(a); },
                    [&](const std::string &a) { return session.ask(a); }, [&] { session.closed(); }},
                   socketPath);
  int status = 0;
  int bound = relay.listen(listen, port);

  std::string code = sessionCode();
  std::string footer = "vncviewer " + listen + "::" + std::to_string(bound);
  vt_panel_show(name.c_str(), "Remote maintenance over VNC", "Session", code.c_str(), "", "", "Copy session code",
                code.c_str(), "Session", footer.c_str(), 0, 0, 0, quit, nullptr, nullptr, nullptr);
  vt_panel_set_status("Waiting for a technician", VT_STATUS_AMBER);
  if (scenery) rfb::placeScenery();
  if (!work.empty()) rfb::startWork(work == "full", width, height);
  if (bound < 0 || !server.open(socketPath, width, height, name, tlsKey, tlsCert)) {
    status = 1;
  } else {
    if (!portFile.empty() && !writeAtomically(portFile, std::to_string(bound) + "\n")) status = 1;
    std::printf("rfb-host: serving display %d (%dx%d) at %s port %d%s\n", options.display, width, height,
                listen.c_str(), bound, options.password.empty() ? "" : ", VeNCrypt with TLS and a password");
    std::fflush(stdout);
    server.start();
    relay.start();
  }
  rfb::Web web(session, novnc, websocket);
  if (status == 0 && webPort >= 0) {
    int at = web.listen(webPort);
    if (at < 0 || (!webPortFile.empty() && !writeAtomically(webPortFile, std::to_string(at) + "\n"))) {
      std::fprintf(stderr, "rfb-host: cannot serve the page at 127.0.0.1 port %d\n", webPort);
      status = 1;
    } else {
      std::printf("rfb-host: the technician's page: http://127.0.0.1:%d/\n", at);
      std::fflush(stdout);
    }
  }

  // Shutting down ends the session first, while the main queue still runs
  // the undoing it posts; the loop stops after it.
  std::thread stopper([&] {
    char c;
    if (status == 0)
      while (read(stopPipe[0], &c, 1) < 0 && errno == EINTR) {
      }
    web.stop();
    relay.stop();
    server.stop();
    vt_runloop_stop();
  });
  vt_runloop_run();
  stopper.join();
  unlink(socketPath.c_str());
  rmdir(folder);
  std::printf("rfb-host: stopped\n");
  return status;
}
