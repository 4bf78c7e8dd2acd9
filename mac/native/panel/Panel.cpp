#include "panel/Panel.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "os/application.h"
#include "os/bundle.h"
#include "os/pasteboard.h"
#include "os/workspace.h"
#include "panel/CardView.h"
#include "panel/GlassButton.h"
#include "panel/GradientBackground.h"
#include "panel/Rows.h"

namespace vt {

using os::gfx::Color;
using os::gfx::Font;
using os::gfx::FontWeight;
using os::gfx::Rect;
using os::gfx::TextAlignment;

namespace {

Color rgb(int r, int g, int b, double a = 1) { return Color::sRGB(r / 255.0, g / 255.0, b / 255.0, a); }
Color amber() { return rgb(255, 185, 94); }

// Full Unicode upper-casing, the same in every locale ("straße": "STRASSE").
std::string upperCased(const std::string &text) {
  auto unicode = icu::UnicodeString::fromUTF8(text);
  // The root locale matters for captions: under Turkish rules "i" would become a dotted capital.
  unicode.toUpper(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// A single-line label that truncates its tail.
std::shared_ptr<os::TextField> label(const std::string &text, Rect frame, TextAlignment alignment, const Color &colour,
                                     const Font &font) {
  auto l = os::TextField::labelWithString(text);
  l->setFrame(frame);
  l->setAlignment(alignment);
  l->setTextColor(colour);
  l->setFont(font);
  l->setLineBreakMode(os::gfx::LineBreakMode::TruncatingTail);
  return l;
}

// Sets the label's text again with its font, its colour and a kern.
std::shared_ptr<os::TextField> tracked(std::shared_ptr<os::TextField> l, double kern) {
  // An attributed string brings its own attributes, so the label's font and colour are carried
  // over by hand. A label without a font comes back unchanged.
  auto font = l->font();
  if (!font) return l;
  os::gfx::TextAttributes attributes;
  attributes.font = font;
  attributes.foregroundColor = l->textColor();
  attributes.kern = kern;
  l->setAttributedStringValue({l->stringValue(), attributes});
  return l;
}

// A caption: upper-cased, muted, system 11 semibold, tracked.
std::shared_ptr<os::TextField> caption(const std::string &text, Rect frame, TextAlignment alignment, double kern) {
  return tracked(label(upperCased(text), frame, alignment, Panel::muted(), Font::system(11, FontWeight::Semibold)),
                 kern);
}

std::shared_ptr<os::TextField> footerLabel(const std::string &text, Rect frame) {
  return label(text, frame, TextAlignment::Center, Color::white(1, 0.4), Font::system(11));
}

// The selected segment is green on ONLINE, faint white on LAN.
void applyBezel(os::SegmentedControl &control) {
  // Has to run after each change of selection, by code or by click: the colour belongs to the
  // whole control and is chosen from the segment selected at that moment.
  control.setSelectedSegmentBezelColor(control.selectedSegment() == 1 ? Panel::color(1) : Color::white(1, 0.2));
}

std::shared_ptr<os::Window> makeWindow(double height, const std::string &title) {
  auto window = os::Window::create(
      {0, 0, 560, height}, os::WindowStyle::Titled | os::WindowStyle::Closable | os::WindowStyle::FullSizeContentView,
      os::BackingStore::Buffered, false);
  window->setTitle(title);
  window->setTitleVisibility(os::TitleVisibility::Hidden);
  window->setTitlebarAppearsTransparent(true);
  window->setMovableByWindowBackground(true);
  // Ownership stays with the shared pointers, so closing must not release the window by itself.
  window->setReleasedWhenClosed(false);
  window->setAppearance(os::Appearance::DarkAqua);
  window->center();
  // The layouts add their views to this background, so it has to be in place before they ask for
  // the content view.
  window->setContentView(std::make_shared<GradientBackground>(Rect{0, 0, 560, height}));
  return window;
}

// Logo, title and company below the line `top` (the content height in the
// standard layout, 2 points more in the guided one).
void addHeader(os::View &content, double top, double titleWidth, double companyWidth, const std::string &title,
               const std::string &company) {
  // y grows upwards, so offsets are taken off `top`: at 416 the logo spans 324 to 392, 24 points
  // below the line. Without a logo the texts keep their place.
  if (auto logo = Panel::loadLogo()) {
    auto view = os::ImageView::imageViewWithImage(logo);
    view->setFrame({22, top - 92, 68, 68});
    view->setImageScaling(os::ImageScaling::ProportionallyUpOrDown);
    content.addSubview(view);
  }
  content.addSubview(
      label(title, {102, top - 64, titleWidth, 32}, TextAlignment::Left, Panel::accent(), Font::boldSystem(25)));
  content.addSubview(tracked(label(company, {104, top - 88, companyWidth, 18}, TextAlignment::Left,
                                   rgb(110, 134, 255, 0.9), Font::system(13, FontWeight::Semibold)),
                             0.5));
}

} // namespace

Panel &Panel::shared() {
  // Button actions and posted blocks hold the panel by plain pointer or reference, so it must stay
  // alive until the process ends. The shared pointer is needed for weak_from_this in present.
  static auto *panel = new std::shared_ptr<Panel>(std::make_shared<Panel>()); // never destroyed
  return **panel;
}

void Panel::storeStandard(const std::string &text, Callback quit, ToggleCallback toggled, Callback options,
                          Callback refresh) {
  // This runs ahead of the posted build, so a click in the earlier window in between already
  // reaches the new callbacks.
  std::lock_guard guard(lock);
  copyText = text;
  onQuit = quit;
  onToggle = toggled;
  onOptions = options;
  onRefresh = refresh;
}

void Panel::storeGuided(const std::string &text, Callback quit, Callback refresh) {
  // onToggle and onOptions keep their earlier values; the guided layout builds no control that
  // reads them.
  std::lock_guard guard(lock);
  copyText = text;
  onQuit = quit;
  onRefresh = refresh;
}

void Panel::show(const Standard &layout) {
  // The texts choose the parts: a non-empty subValue brings the password section, a non-empty
  // rowsTitle the rows card.
  const bool second = !layout.subValue.empty(), rows = !layout.rowsTitle.empty();
  // The 184 is 110 points of header above the card and 74 of footer below it. With neither part H
  // is 232 + 184 = 416; with both it is 268 + 184 + 186 = 638.
  const double cardH = second ? 268 : 232, rowsH = rows ? 186 : 0, H = cardH + 184 + rowsH, cardW = 512;
  // Updates must not reach the views of a window that is no longer the panel's.
  toggle.reset();
  pwValueLabel.reset();
  rowsCard.reset();
  rowsBox.reset();

  auto made = makeWindow(H, "Veltrane Host");
  auto &content = *made->contentView();
  addHeader(content, H, 300, 340, layout.title, layout.company);
  if (layout.hasOptions) content.addSubview(symbolButton({472, H - 76, 64, 40}, "\u2699", 20, &Panel::doOptions));

  auto card = std::make_shared<CardView>(Rect{24, H - 110 - cardH, cardW, cardH});
  content.addSubview(card);
  card->addSubview(caption(layout.bigLabel, {22, cardH - 36, cardW - 200, 16}, TextAlignment::Left, 1.2));
  if (layout.hasToggle) {
    auto control = os::SegmentedControl::segmentedControlWithLabels(
        {"LAN", "ONLINE"}, os::SegmentSwitchTracking::SelectOne, [this](os::Control &sender) {
          if (auto *segmented = dynamic_cast<os::SegmentedControl *>(&sender)) doToggle(*segmented);
        });
    control->setFrame({cardW - 180, cardH - 44, 158, 30});
    control->setSegmentStyle(os::SegmentStyle::Rounded);
    control->setSelectedSegment(layout.toggleOnline ? 1 : 0);
    applyBezel(*control);
    card->addSubview(control);
    // A weak handle: the view tree owns the switch, and the panel does not keep it alive past its
    // window.
    toggle = control;
  }
  card->addSubview(label(layout.bigValue, {16, cardH - 100, cardW - 32, 40}, TextAlignment::Center, accent(),
                         Font::monospacedSystem(30, FontWeight::Bold)));
  if (second) {
    card->addSubview(caption(layout.subLabel, {16, cardH - 132, cardW - 32, 14}, TextAlignment::Center, 1.0));
    auto password = label(layout.subValue, {16, cardH - 170, cardW - 32, 30}, TextAlignment::Center, ink(),
                          Font::monospacedSystem(22, FontWeight::Bold));
    card->addSubview(password);
    // Recorded with or without a refresh button, so setPassword reaches this label in either case,
    // unlike in the guided layout.
    pwValueLabel = password;
    // The layout's pointer just decides whether the button exists. A click reads the stored
    // onRefresh, which a later show may have replaced.
    if (layout.onRefresh) {
      auto refresh = symbolButton({cardW - 54, cardH - 169, 32, 28}, "\u21bb", 17, &Panel::doRefresh);
      refresh->setToolTip("Einmal-Passwort erneuern");
      card->addSubview(refresh);
    }
    card->addSubview(button({(cardW - 210) / 2, cardH - 218, 210, 32}, layout.copyLabel, &Panel::doCopy));
    placeStatus(*card, {22, cardH - 242, 10, 10}, {40, cardH - 248, cardW - 60, 20}, 12);
  } else {
    card->addSubview(button({(cardW - 150) / 2, cardH - 152, 150, 32}, layout.copyLabel, &Panel::doCopy));
    placeStatus(*card, {22, cardH - 176, 10, 10}, {40, cardH - 182, cardW - 60, 20}, 12);
  }

  if (rows) {
    // With rows, H is cardH + 370, so this card spans 74 to 242 and leaves 18 points below the
    // main card, which starts at 260.
    auto rowsView = std::make_shared<CardView>(Rect{24, H - cardH - 296, 512, 168});
    double w = rowsView->frame().width();
    rowsView->addSubview(caption(layout.rowsTitle, {22, 134, w - 44, 16}, TextAlignment::Left, 1.2));
    // A box of its own for the rows, so that setRows can remove all its subviews without touching
    // the caption.
    rowsBox = std::make_shared<os::View>(Rect{22, 16, w - 44, 112});
    rowsView->addSubview(rowsBox);
    content.addSubview(rowsView);
    rowsCard = rowsView;
  }
  content.addSubview(footerLabel(layout.footer, {20, 28, 520, 18}));
  // Comes last because it puts the new window in the old one's place and shows it at once, with
  // its views already added.
  present(made);
}

void Panel::showGo(const Guided &layout) {
  const double H = 508, cardW = 512;
  // This layout has no switch and no rows, and a password label only with
  // a refresh button: nothing of an earlier layout stays reachable.
  toggle.reset();
  pwValueLabel.reset();
  rowsCard.reset();
  rowsBox.reset();

  auto made = makeWindow(H, layout.title);
  auto &content = *made->contentView();
  addHeader(content, H + 2, 360, 360, layout.title, layout.company);
  content.addSubview(label(layout.instruction, {24, 384, 512, 18}, TextAlignment::Left, muted(), Font::system(13)));

  auto idCard = std::make_shared<CardView>(Rect{24, 274, cardW, 96});
  content.addSubview(idCard);
  idCard->addSubview(caption(layout.idLabel, {22, 60, 240, 16}, TextAlignment::Left, 1.2));
  idCard->addSubview(label(layout.idValue, {16, 12, cardW - 32, 42}, TextAlignment::Center, accent(),
                           Font::monospacedSystem(28, FontWeight::Bold)));

  auto pwCard = std::make_shared<CardView>(Rect{24, 166, cardW, 96});
  content.addSubview(pwCard);
  pwCard->addSubview(caption(layout.pwLabel, {22, 60, 240, 16}, TextAlignment::Left, 1.2));
  auto password = label(layout.pwValue, {16, 12, cardW - 32, 42}, TextAlignment::Center, ink(),
                        Font::monospacedSystem(28, FontWeight::Bold));
  pwCard->addSubview(password);
  if (layout.onRefresh) {
    auto refresh = symbolButton({cardW - 56, 33, 34, 30}, "\u21bb", 18, &Panel::doRefresh);
    refresh->setToolTip("Einmal-Passwort erneuern");
    pwCard->addSubview(refresh);
    pwValueLabel = password;
  }

  placeStatus(content, {26, 134, 10, 10}, {44, 128, 492, 20}, 12.5);
  // The three buttons span 50 to 168, 180 to 390 and 402 to 510: 12 points between them and 50 at
  // either side of the 560-point window.
  content.addSubview(button({50, 74, 118, 36}, layout.copyLabel, &Panel::doCopy));
  content.addSubview(button({180, 74, 210, 36}, layout.permsLabel, &Panel::doPermissions));
  content.addSubview(button({402, 74, 108, 36}, layout.quitLabel, &Panel::doQuit));
  auto footer = footerLabel(layout.footer, {20, 24, 520, 34});
  // The label helper sets tail truncation, which has to be replaced before the footer can wrap
  // onto its second line.
  footer->setLineBreakMode(os::gfx::LineBreakMode::WordWrapping);
  footer->setMaximumNumberOfLines(2);
  content.addSubview(footer);
  present(made);
}

void Panel::makeStatusViews() {
  // setStatus may come before the first show. Its text then waits in the label and appears once
  // placeStatus adds it to a window.
  if (!statusDot) statusDot = std::make_shared<os::View>();
  if (!statusText) {
    statusText = os::TextField::labelWithString("");
    statusText->setLineBreakMode(os::gfx::LineBreakMode::TruncatingTail);
  }
}

void Panel::placeStatus(os::View &parent, Rect dot, Rect line, double fontSize) {
  makeStatusViews();
  // The text of the last status stays; just the colours go back to amber, so an earlier status
  // colour returns with the next setStatus.
  statusDot->setFrame(dot);
  // The layer has to be requested before it can be styled.
  statusDot->setWantsLayer(true);
  if (auto &layer = statusDot->layer()) {
    // Half of the 10-point side, which turns the square into a circle.
    layer->setCornerRadius(5);
    layer->setBackgroundColor(amber());
  }
  // Adding a view takes it out of its former parent, so the same dot and line leave the previous
  // window here.
  parent.addSubview(statusDot);
  statusText->setFrame(line);
  statusText->setFont(Font::system(fontSize));
  statusText->setTextColor(amber());
  parent.addSubview(statusText);
}

std::shared_ptr<os::Button> Panel::button(Rect frame, const std::string &text, void (Panel::*action)()) {
  auto b = std::make_shared<GlassButton>(frame);
  b->setLabel(text);
  // The member pointer picks the action, so one lambda serves each button made here; the sender is
  // not needed.
  b->setAction([this, action](os::Control &) { (this->*action)(); });
  return b;
}

std::shared_ptr<os::Button> Panel::symbolButton(Rect frame, const std::string &symbol, double size,
                                                void (Panel::*action)()) {
  auto b = std::make_shared<GlassButton>(frame);
  os::gfx::TextAttributes attributes;
  attributes.font = Font::system(size);
  attributes.foregroundColor = Color::white(1, 0.9);
  // The title is set directly because setLabel would fix the size at 12.5.
  b->setAttributedTitle({symbol, attributes});
  b->setAction([this, action](os::Control &) { (this->*action)(); });
  return b;
}

void Panel::present(const std::shared_ptr<os::Window> &made) {
  made->setDelegate(weak_from_this());
  window = made; // the previous window is let go, not closed
  bool active = false;
  if (auto app = os::Application::existing()) {
    app->setActivationPolicy(os::ActivationPolicy::Regular);
    active = app->activate();
  }
  made->makeKeyAndOrderFront();
  if (!active) made->orderFrontRegardless(); // the system declined to activate: in front all the same
}

void Panel::setToggle(bool online) {
  if (auto control = toggle.lock()) {
    control->setSelectedSegment(online ? 1 : 0);
    applyBezel(*control);
  }
}

void Panel::setStatus(const std::string &text, int32_t status) {
  makeStatusViews();
  statusText->setStringValue(text);
  statusText->setTextColor(color(status));
  // The dot gets its layer in placeStatus; while there is none, the colour goes to the text alone.
  if (auto &layer = statusDot->layer()) layer->setBackgroundColor(color(status));
}

void Panel::setPassword(const std::string &text) {
  // Changes the label alone. What the copy button puts on the pasteboard is set separately through
  // setCopyText.
  if (auto l = pwValueLabel.lock()) l->setStringValue(text);
}

void Panel::setCopyText(const std::string &text) {
  std::lock_guard guard(lock);
  copyText = text;
}

void Panel::setRows(const std::vector<Row> &rows) {
  if (!rowsBox) return;
  auto old = rowsBox->subviews();
  for (auto &view : old) view->removeFromSuperview();
  if (rows.empty()) return;
  const double w = rowsBox->frame().width(), h = rowsBox->frame().height();
  const double r = h / static_cast<double>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    double y = h - r * static_cast<double>(i + 1);
    rowsBox->addSubview(label(rows[i].label, {0, y, 140, r}, TextAlignment::Left, muted(), Font::system(12.5)));
    rowsBox->addSubview(label(rows[i].value, {140, y, w - 140, r}, TextAlignment::Left, ink(),
                              Font::system(12.5, FontWeight::Semibold)));
  }
}

template <class F> F Panel::read(F Panel::*field) {
  // The copy is returned and the mutex released before the caller uses it. A callback may
  // therefore start another show, which takes the same non-recursive mutex, without a deadlock.
  std::lock_guard guard(lock);
  return this->*field;
}

bool Panel::windowShouldClose(os::Window &) {
  // The close button takes the same path as the quit button; with no onQuit stored the window
  // simply stays open.
  doQuit();
  return false; // the host decides what closing means
}

void Panel::doCopy() {
  std::string text;
  {
    std::lock_guard guard(lock);
    // Copied out so that the lock is not held during the pasteboard calls.
    text = copyText;
  }
  auto pasteboard = os::Pasteboard::generalPasteboard();
  // Clearing takes over the pasteboard and drops its earlier contents in every type; the string
  // has to be written after that.
  pasteboard->clearContents();
  pasteboard->setString(text, os::Pasteboard::typeString);
}

void Panel::doQuit() {
  if (auto quit = read(&Panel::onQuit)) quit();
}

void Panel::doPermissions() {
  // The system settings' link to the screen-recording list of Privacy & Security.
  if (auto url = os::URL::withString("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"))
    os::Workspace::sharedWorkspace()->openURL(*url);
}

void Panel::doToggle(os::SegmentedControl &sender) {
  // Coloured before the callback, so the switch looks right even when the host stored none.
  applyBezel(sender);
  if (auto toggled = read(&Panel::onToggle)) toggled(sender.selectedSegment() == 1 ? 1 : 0);
}

void Panel::doOptions() {
  if (auto options = read(&Panel::onOptions)) options();
}

void Panel::doRefresh() {
  if (auto refresh = read(&Panel::onRefresh)) refresh();
}

// Function-local statics: made once, safely against a concurrent first use.
const Color &Panel::accent() {
  static const Color colour = rgb(139, 154, 255);
  return colour;
}

const Color &Panel::muted() {
  static const Color colour = Color::white(1, 0.55);
  return colour;
}

const Color &Panel::ink() {
  static const Color colour = Color::white(1, 0.92);
  return colour;
}

Color Panel::color(int32_t status) {
  switch (status) {
  // This green also marks the selected ONLINE segment, so a change here shows in both places.
  case 1: return rgb(79, 206, 124);
  case 2: return rgb(92, 116, 255);
  case 3: return rgb(255, 115, 115);
  default: return amber();
  }
}

std::shared_ptr<os::gfx::Image> Panel::loadLogo() {
  if (auto path = os::Bundle::mainBundle()->pathForResource("logo", "svg")) {
    if (auto image = os::gfx::Image::fromFile(*path)) {
      image->setTemplate(false); // drawn in its own colours, in any appearance
      return image;
    }
  }
  // Reached when the file is missing and also when it cannot be loaded as an image.
  auto app = os::Application::existing();
  return app ? app->applicationIconImage() : nullptr;
}

} // namespace vt
