/*
 * Runs the keyboard inside an ordinary page: it draws the host field and the keyboard, and turns
 * the page's visibility into the appear and disappear calls of a keyboard extension. The page and
 * the keyboard report back through callbacks, and updateVisibility makes one lifecycle call per
 * real change. Those calls hand the field to the view model, refresh the flags in the shared suite
 * and start or stop the view model's checks. The height follows the display mode and the stored
 * theme settings. A suite that is absent or throws is tolerated, with defaults in place of its
 * values.
 */
#include "keyboard/KeyboardViewController.h"

#include "core/Constants.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/PredictionStores.h"
#include "keyboard/views/KeyboardView.h"
#include "platform/store/UserDefaults.h"

#include <cctype>

namespace orvale::keyboard {

using namespace ui;
namespace KK = Constants::KeyboardKeys;
using Level = LogEntry::LogLevel;

namespace {

// Cuts the fraction off, so 216.7 is logged as 216.
std::string heightText(double h) { return std::to_string(static_cast<long long>(h)); }

// The host field on the page. The page's copy follows the field by its edits, so a key sends
// what it changed and the cursor (in UTF-16 code units, the page's own offsets), never the whole
// text; the whole text goes when it was set whole or the page asks for it again (a text change
// with `flag`: it connected late or missed an edit). What the user types on the page comes back
// whole, with the cursor in characters.
Node hostFieldEditor(const std::shared_ptr<HostTextField>& field) {
  auto update = field->takePageUpdate();
  Node n(NodeKind::TextEditor);
  n.set(prop::revision, static_cast<double>(update.revision));
  n.set(prop::selection, static_cast<double>(update.cursorUtf16));
  if (update.text) n.set(prop::value, std::move(*update.text));
  // The edits travel as two lists side by side: three numbers for each edit (revision, place,
  // removed length) and one inserted string. Edit i is at places 3i to 3i+2 and at insert i, so
  // two edits give six numbers and two strings. Both lists must keep the same order.
  if (!update.edits.empty()) {
    std::vector<double> places;
    std::vector<std::string> inserted;
    for (auto& e : update.edits) {
      places.insert(places.end(), {static_cast<double>(e.revision), static_cast<double>(e.at), static_cast<double>(e.removed)});
      inserted.push_back(std::move(e.inserted));
    }
    n.set(prop::edits, std::move(places));
    n.set(prop::inserts, std::move(inserted));
  }
  // Held weakly, so a handler left in the page's tree does not keep the field alive.
  std::weak_ptr<HostTextField> weak = field;
  n.on(EventKind::TextChange, [weak](const Event& e) {
    auto f = weak.lock();
    if (!f) return;
    // The page is asking for the text, not bringing any, so the event's text must not be written
    // to the field.
    if (e.flag) {
      f->pageNeedsText();
      return;
    }
    // An event without a cursor keeps the field's present one, read before the edit changes it.
    const std::size_t at = e.cursor ? *e.cursor : f->cursor();
    f->userDidEdit(e.text, at);
  });
  return n;
}

// The host field on the page, a view of its own: a key changes the field, and only this view
// (not the page with the keyboard in it) is built again for it.
struct HostFieldView {
  std::shared_ptr<HostTextField> field;

  Node body(Context& ctx) const {
    ctx.observe(*field);
    return hostFieldEditor(field).frame(std::nullopt, 120).accessibilityIdentifier("host.field");
  }
};

// The page of the keyboard process.
struct KeyboardPage {
  std::shared_ptr<KeyboardViewController> controller;

  Node body(Context& ctx) const {
    auto c = controller;
    ctx.observe(*c);
    auto field = c->hostField();
    // Writes go through the controller, so that the toggle also reaches the view model and the
    // stored setting.
    auto fullAccess = Binding<bool>([c] { return c->hasFullAccess(); }, [c](bool on) { c->setHasFullAccess(on); });

    std::vector<Node> column{Text("Orvale Keyboard").font(Font::headline())};
    // With a source of other apps the page shows its state in place of the host field, which would
    // otherwise look like the place to type.
    if (auto other = c->otherApps()) {
      ctx.observe(*other);
      const std::string app = other->focusedAppName();
      const std::string route = other->route();
      std::string gone = route + " went away: waiting for it to come back...";
      // The route opens the sentence, so its first letter is raised. The string is not empty even
      // for an empty route, and the cast to unsigned char is needed because toupper is undefined
      // for negative values.
      gone[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(gone[0])));
      column.push_back(Text("Typing into other apps through " + route +
                            ": click into a text field and type, or dictate with the shortcut.")
                           .font(Font::footnote())
                           .foregroundStyle(Color::secondary()));
      // The order matters: focus means nothing while the route is down, and the app's name nothing
      // without focus. A connected source with focus but no name gets the general wording.
      column.push_back(Text(!other->isConnected()    ? gone
                            : !other->fieldHasFocus() ? std::string("No app's field has focus")
                            : app.empty()             ? std::string("Typing into the field that has focus")
                                                      : "Typing into " + app)
                           .accessibilityIdentifier("host.focusedApp"));
    } else {
      column.push_back(
          Text("Type here, or dictate with the keyboard below.").font(Font::footnote()).foregroundStyle(Color::secondary()));
      column.push_back(ui::view(HostFieldView{field}));
    }
    column.push_back(Toggle("Allow Full Access", fullAccess).accessibilityIdentifier("host.fullAccess"));
    if (c->keyboardShown.get()) {
      // The keyboard's callbacks hold the controller weakly, so the view does not keep it alive;
      // once it is gone they do nothing.
      std::weak_ptr<KeyboardViewController> weak = c;
      column.push_back(
          ui::view(KeyboardView{c->viewModel, c->sharedDefaults(),
                                [weak] {
                                  if (auto s = weak.lock()) s->advanceToNextInputMode();
                                },
                                [weak](KeyboardDisplayMode m) {
                                  if (auto s = weak.lock()) s->updateHeight(m);
                                },
                                [weak] {
                                  if (auto s = weak.lock()) s->refreshHeight();
                                },
                                c->initialDisplayMode()})
              .frame(std::nullopt, c->height.get())
              // As wide as the field it types into, whatever the window's width.
              .maxWidthInfinity()
              .animation("easeInOut(0.25)")
              .accessibilityIdentifier("keyboard"));
    } else {
      column.push_back(Button("Show Orvale Keyboard", [c] { c->showKeyboard(); }).accessibilityIdentifier("host.showKeyboard"));
    }
    Node page = VStack(std::move(column), 12, "leading").padding(16).maxWidthInfinity("leading");
    // The change handler tells of later phases, and onAppear below passes on the one the page was
    // built with. A phase reported twice does no harm, as updateVisibility ignores a state it
    // already has.
    page.onChange<ScenePhase>(ctx.scenePhase(), [c](const ScenePhase&, const ScenePhase& now) {
      c->setPageVisible(now == ScenePhase::active);
    });
    const bool active = ctx.scenePhase() == ScenePhase::active;
    page.onAppear([c, active] { c->setPageVisible(active); });
    return page;
  }
};

}  // namespace

// The shared suite and the log are copied out of the model's dependencies here, because those are
// moved into the view model further down. The field, the log and the flush get defaults when none
// were given, so the rest of the class uses them without a null check.
KeyboardViewController::KeyboardViewController(Dependencies d)
    : shared_(d.model.sharedDefaults), own_(std::move(d.ownDefaults)), hostField_(std::move(d.hostField)), log_(d.model.log),
      flushLearning_(std::move(d.flushLearning)) {
  if (!flushLearning_) flushLearning_ = [] { flushPredictionStores(); };
  if (!hostField_) hostField_ = std::make_shared<HostTextField>();
  if (!log_)
    log_ = [](std::string message, std::string category, Level level) {
      KeyboardLogWriter::shared().log(std::move(message), std::move(category), level);
    };
  viewModel = KeyboardViewModel::create(std::move(d.model));
  // If the own suite is absent or cannot be read, the flag keeps its initial value. The view model
  // is told either way, so the two agree from the start.
  if (own_) {
    try {
      fullAccess = own_->boolForKey(std::string(kHasFullAccessKey));
    } catch (const std::exception&) {
    }
  }
  viewModel->setHasFullAccess(fullAccess.get());
}

// The signals are connected here and not in the constructor, since a weak pointer to the
// controller can be had once a shared pointer owns it. The handlers lock it for each call, so a
// field that outlives the controller calls nothing.
std::shared_ptr<KeyboardViewController> KeyboardViewController::create(Dependencies dependencies) {
  std::shared_ptr<KeyboardViewController> c(new KeyboardViewController(std::move(dependencies)));
  std::weak_ptr<KeyboardViewController> weak = c;
  c->fieldConnection_ = c->hostField_->textDidChange().connect([weak] {
    if (auto s = weak.lock()) s->textDidChange();
  });
  c->editConnection_ = c->hostField_->objectDidChange().connect([weak] {
    if (auto s = weak.lock()) s->fieldDidChange();
  });
  return c;
}

// Swallows whatever the sink throws: a failing log must not break off a lifecycle step.
void KeyboardViewController::log(std::string message, std::string_view category) const {
  try {
    log_(std::move(message), std::string(category), Level::info);
  } catch (...) {
  }
}

// A missing suite and a failed read both come back as nullopt, so callers need one fallback for
// both.
std::optional<std::string> KeyboardViewController::sharedString(std::string_view key) const {
  if (!shared_) return std::nullopt;
  try {
    return shared_->stringForKey(std::string(key));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void KeyboardViewController::viewDidLoad() {
  log("Keyboard view loaded", "Lifecycle");
  updateActivityFlags();
  handFieldToViewModel();
  viewModel->hostViewController = weak_from_this();
  // A mode that is missing or not recognised becomes voice. The same value goes to the keyboard
  // view as its starting mode and to currentDisplayMode, so updateHeight compares against what is
  // really on screen.
  const auto stored = sharedString(KK::lastKeyboardMode);
  const auto mode = stored ? platform::fromRawValue<KeyboardDisplayMode>(std::string_view(*stored)) : std::nullopt;
  initialMode_ = mode.value_or(KeyboardDisplayMode::voice);
  currentDisplayMode = initialMode_;
  // Set directly and not through animateHeight, so the first size is not counted as an animation.
  height = keyboardHeight(currentDisplayMode);
}

// Repeats the hand-over of viewDidLoad, because the flags, the field or the source of other apps
// may have changed while the keyboard was hidden. The field is in place before the view model
// refreshes.
void KeyboardViewController::viewWillAppear() {
  log("Keyboard will appear", "Lifecycle");
  updateActivityFlags();
  handFieldToViewModel();
  viewModel->hostViewController = weak_from_this();
  viewModel->refreshOnAppear();
  viewModel->checkProcessingStatus();
}

void KeyboardViewController::viewWillDisappear() {
  log("Keyboard will disappear", "Lifecycle");
  viewModel->stopStatusChecks();
  viewModel->cancelTethraTimeout();
  viewModel->stopAppChecks();  // a hidden keyboard does not judge the app
  // The keyboard may be ended while hidden or in the background; keep what it learned.
  flushLearning_();
}

// The proxy is let go when it is still the host field; one that points elsewhere is left as it is.
// With a null source nothing changes at once: the host field is handed over again at its next text
// change or when the keyboard next appears.
void KeyboardViewController::typeIntoOtherApps(std::shared_ptr<FocusedAppSource> source) {
  otherApps_ = std::move(source);
  if (otherApps_ && viewModel->textDocumentProxy.lock() == hostField_) viewModel->textDocumentProxy.reset();
}

// Does nothing while other apps are typed into, so callers need not check. The view model holds
// the field weakly; this class keeps it alive.
void KeyboardViewController::handFieldToViewModel() {
  if (!otherApps_) viewModel->textDocumentProxy = hostField_;
}

void KeyboardViewController::textDidChange() {
  if (otherApps_) return;
  handFieldToViewModel();
  viewModel->updateTypingContext();
}

// Unlike textDidChange it does not hand the field over. The constructor makes sure hostField_ is
// not null, so an expired or reset proxy cannot pass for a match.
void KeyboardViewController::fieldDidChange() {
  // Only while the view model types into this field; textDidChange hands it over otherwise.
  if (viewModel->textDocumentProxy.lock() == hostField_) viewModel->updateTypingContext();
}

void KeyboardViewController::updateActivityFlags() {
  if (!shared_) return;
  try {
    shared_->set(true, std::string(KK::keyboardIsActive));
    // Read before the new value is written, as the comparison below would otherwise find no
    // change. A throw at any step skips the rest, the log line included.
    const bool previous = shared_->boolForKey(std::string(KK::keyboardHasFullAccess));
    shared_->set(hasFullAccess(), std::string(KK::keyboardHasFullAccess));
    shared_->synchronize();
    if (previous != hasFullAccess())
      log(std::string("Full Access status changed: ") + (hasFullAccess() ? "true" : "false"), "Lifecycle");
  } catch (const std::exception&) {
    // a suite that cannot be written keeps no flags
  }
}

// Voice has one fixed height. Typing starts from the full or the compact height and loses each
// hidden row, measured in the same size: compact with the bar hidden is kCompactTypingHeight less
// kCompactToolbarHeight.
double KeyboardViewController::keyboardHeight(KeyboardDisplayMode mode) const {
  if (mode == KeyboardDisplayMode::voice) return kVoiceHeight;
  if (!shared_) return kTypingHeight;
  // A row counts as hidden when a boolean false is stored. A missing key, a value of another type
  // or a failed read leaves it shown, so a new user gets the full keyboard.
  auto storedFalse = [this](std::string_view key) {
    try {
      auto v = shared_->objectForKey(std::string(key));
      return v && v->isBool() && !*v->asBool();
    } catch (const std::exception&) {
      return false;
    }
  };
  const bool compact = sharedString(KK::keyboardThemeSize) == "compact";
  double h = compact ? kCompactTypingHeight : kTypingHeight;
  if (storedFalse(Constants::Keys::keyboardShowOrvaleBar)) h -= compact ? kCompactToolbarHeight : kToolbarHeight;
  if (storedFalse(Constants::Keys::keyboardShowPredictionRow)) h -= compact ? kCompactPredictionRowHeight : kPredictionRowHeight;
  return h;
}

void KeyboardViewController::animateHeight(double to) {
  ++heightAnimations;
  height = to;
}

void KeyboardViewController::updateHeight(KeyboardDisplayMode mode) {
  // A mode reported again, such as the starting one, causes no log line and no animation.
  if (mode == currentDisplayMode) return;
  currentDisplayMode = mode;
  const double h = keyboardHeight(mode);
  log("Height changed: " + heightText(height.get()) + " -> " + heightText(h) + " (" +
          std::string(platform::rawValue(mode)) + ")",
      "Layout");
  // Comes after the log line, which still needs the old height.
  animateHeight(h);
}

// For changes that leave the mode as it is, such as the theme size or a hidden row. There is no
// check for an equal height, so each call counts as an animation.
void KeyboardViewController::refreshHeight() {
  const double h = keyboardHeight(currentDisplayMode);
  log("Height refreshed: " + heightText(height.get()) + " -> " + heightText(h), "Layout");
  animateHeight(h);
}

// The view model is told before the setting is saved, so a failed write still leaves the choice in
// force for this run. The shared suite's copy follows at the next updateActivityFlags.
void KeyboardViewController::setHasFullAccess(bool on) {
  fullAccess = on;
  viewModel->setHasFullAccess(on);
  if (own_) {
    try {
      own_->set(on, std::string(kHasFullAccessKey));
    } catch (const std::exception&) {
    }
  }
}

void KeyboardViewController::advanceToNextInputMode() {
  keyboardShown = false;
  updateVisibility();
}

// While the page is hidden this just notes the wish; viewWillAppear follows once the page is
// visible.
void KeyboardViewController::showKeyboard() {
  keyboardShown = true;
  updateVisibility();
}

void KeyboardViewController::setPageVisible(bool visible) {
  pageVisible_ = visible;
  updateVisibility();
}

// The keyboard is on screen when the page is visible and the keyboard is not dismissed. If the
// page goes to the background, viewWillDisappear runs; dismissing the keyboard after that changes
// nothing and makes no second call.
void KeyboardViewController::updateVisibility() {
  const bool shown = pageVisible_ && keyboardShown.get();
  if (shown == appeared_) return;
  // Noted before the lifecycle call, so a call that leads back here finds the new state and does
  // not repeat it.
  appeared_ = shown;
  if (shown)
    viewWillAppear();
  else
    viewWillDisappear();
}

ui::Builder KeyboardViewController::scene() {
  // The builder owns the controller for as long as it is kept. This needs a controller already
  // held by a shared pointer, as create returns it.
  auto self = shared_from_this();
  return [self](Context& ctx) { return ctx.view(KeyboardPage{self}); };
}

}  // namespace orvale::keyboard
