// The panel exports: texts are copied (cut to what a label can show) and
// callbacks stored on the calling thread; everything that touches views is
// posted to the main queue.
#include "VtNative.h"
#include "frame/Export.h"
#include "frame/Post.h"
#include "frame/Text.h"
#include "panel/Panel.h"
#include "panel/Rows.h"

using vt::Panel;
using vt::lineIn;

extern "C" {

void vt_panel_show(const char *title, const char *company, const char *bigLabel, const char *bigValue,
                   const char *subLabel, const char *subValue, const char *copyLabel, const char *copyText,
                   const char *rowsTitle, const char *footer, int32_t hasToggle, int32_t toggleOnline,
                   int32_t hasOptions, void (*onQuit)(void), void (*onToggle)(int32_t), void (*onOptions)(void),
                   void (*onRefresh)(void)) noexcept {
  vt::absorb([&] {
    auto &panel = Panel::shared();
    Panel::Standard layout{lineIn(title),     lineIn(company),  lineIn(bigLabel),  lineIn(bigValue),
                           lineIn(subLabel),  lineIn(subValue), lineIn(copyLabel), lineIn(rowsTitle),
                           lineIn(footer),    hasToggle != 0,   toggleOnline != 0, hasOptions != 0,
                           onRefresh};
    panel.storeStandard(lineIn(copyText), onQuit, onToggle, onOptions, onRefresh);
    vt::postToMain([&panel, layout = std::move(layout)] { panel.show(layout); });
  });
}

void vt_panel_show_go(const char *title, const char *company, const char *instruction, const char *idLabel,
                      const char *idValue, const char *pwLabel, const char *pwValue, const char *copyLabel,
                      const char *copyText, const char *permsLabel, const char *quitLabel, const char *footer,
                      void (*onQuit)(void), void (*onRefresh)(void)) noexcept {
  vt::absorb([&] {
    auto &panel = Panel::shared();
    Panel::Guided layout{lineIn(title),     lineIn(company),    lineIn(instruction), lineIn(idLabel),
                         lineIn(idValue),   lineIn(pwLabel),    lineIn(pwValue),     lineIn(copyLabel),
                         lineIn(permsLabel), lineIn(quitLabel), lineIn(footer),      onRefresh};
    panel.storeGuided(lineIn(copyText), onQuit, onRefresh);
    vt::postToMain([&panel, layout = std::move(layout)] { panel.showGo(layout); });
  });
}

void vt_panel_set_toggle(int32_t online) noexcept {
  vt::absorb([&] {
    auto &panel = Panel::shared();
    // Any non-zero value selects ONLINE.
    vt::postToMain([&panel, on = online != 0] { panel.setToggle(on); });
  });
}

void vt_panel_set_status(const char *text, int32_t status) noexcept {
  vt::absorb([&] {
    auto &panel = Panel::shared();
    vt::postToMain([&panel, copy = lineIn(text), status] { panel.setStatus(copy, status); });
  });
}

void vt_panel_set_password(const char *text) noexcept {
  vt::absorb([&] { vt::postText(Panel::shared(), &Panel::setPassword, text); });
}

void vt_panel_set_copytext(const char *text) noexcept {
  // Queued like the view updates, although the field has a lock, so it takes effect on the main
  // thread too.
  vt::absorb([&] { vt::postText(Panel::shared(), &Panel::setCopyText, text); });
}

void vt_panel_set_rows(const char *text) noexcept {
  vt::absorb([&] {
    auto &panel = Panel::shared();
    vt::postToMain([&panel, rows = vt::parseRows(text)] { panel.setRows(rows); });
  });
}

} // extern "C"
