/*
 * Lets the user add a document from a file or a web address and follows its ingestion. body()
 * keeps the orchestrator and the ingestion state in a session object and the form's fields in view
 * state. When the sheet appears it configures the orchestrator with the stored key, which must
 * succeed before an ingestion can run. Both kinds of ingestion are coroutines on the runtime's
 * executor. They publish progress to the session and finish through IngestionEnd, which either
 * hands the document on and closes the sheet or raises the alert.
 */
#include "app/screens/knowledge/DocumentPickerSheet.h"

#include "app/knowledge/ExceptionText.h"
#include "app/screens/knowledge/RAGPrivacyViews.h"
#include "app/knowledge/RAGSecurityManager.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Formatters.h"
#include "platform/Published.h"
#include "platform/RawEnum.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>

namespace orvale {

using namespace ui;
using SourceTab = DocumentPickerSheet::DocumentSourceTab;

namespace {

// The first message appears when the sheet opens without a key, the second when an ingestion
// starts on an orchestrator that is not configured.
constexpr std::string_view kNoKeyMessage = "OpenAI API key required for document indexing";
constexpr std::string_view kNotConfiguredMessage = "RAG not configured. Please add OpenAI API key.";

// One presentation's orchestrator and ingestion state; the ingestion tasks hold it, so a task
// that outlives the sheet still ends cleanly.
struct DocumentPickerSession : platform::ObservableObject {
  // Lets body() turn the plain reference it gets from the context into a shared owner for closures
  // and tasks. It is weak because a strong pointer to itself would keep the session alive forever.
  std::weak_ptr<DocumentPickerSession> self;
  std::shared_ptr<RAGOrchestrator> orchestrator;
  // While true, the form and Cancel are disabled and the progress card is shown.
  platform::Published<bool> isIngesting{this, false};
  // Empty until the first report of an ingestion, and emptied again at its end so the next one
  // does not start with old figures.
  platform::Published<std::optional<IngestionProgress>> ingestionProgress{this, std::nullopt};
  // Having a value is what shows the alert, and clearing it closes the alert.
  platform::Published<std::optional<std::string>> errorMessage{this, std::nullopt};
};

// The text parses as an address: not empty, no blanks or control characters.
bool parsesAsAddress(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    // Without the cast, a platform with signed char would see the bytes of non-ASCII text as
    // negative and reject them as control characters. For example, 0xC3 would read as -61, which
    // is below 0x20.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

std::optional<std::string> openAIKey(const SharedSettings& settings) {
  // The first OpenAI entry decides. If its key is empty the result is none, even if a later entry
  // has one.
  for (const auto& c : settings.providers().configuredAIProviders.get())
    if (c.provider == AIProvider::openAI) return c.apiKey.empty() ? std::nullopt : std::optional(c.apiKey);
  return std::nullopt;
}

// The steps after an ingestion, success or failure, in the sheet's order.
struct IngestionEnd {
  // Shared ownership keeps the session alive for as long as a coroutine holds its copy of this
  // struct.
  std::shared_ptr<DocumentPickerSession> session;
  std::function<void(const KnowledgeDocument&)> onAdd;
  std::function<void()> dismiss;

  void succeeded(const KnowledgeDocument& document) const {
    // The ingestion state is cleared first, so the form is usable again whatever the callbacks do.
    // onAdd then runs before dismiss, which gives the owner the document before the sheet is told
    // to close.
    session->isIngesting.set(false);
    session->ingestionProgress.set(std::nullopt);
    if (onAdd) onAdd(document);
    HapticManager::success();
    if (dismiss) dismiss();
  }
  void failed(const std::exception_ptr& failure) const {
    // Unlike success, this does not dismiss: the sheet stays open with its fields as they were, so
    // the user can read the alert and try again.
    session->isIngesting.set(false);
    session->ingestionProgress.set(std::nullopt);
    session->errorMessage.set(exceptionText(failure));
    HapticManager::error();
  }
};

// Each report is applied in its own turn of the main loop.
RAGOrchestrator::ProgressCallback progressHandler(const std::shared_ptr<DocumentPickerSession>& session,
                                                  boost::asio::any_io_executor executor) {
  // A queued report must not prolong the session's life, so it holds a weak pointer and does
  // nothing once the session is gone.
  std::weak_ptr<DocumentPickerSession> weak = session;
  return [weak, executor](const IngestionProgress& p) {
    // The report is copied into the posted task, since the reference is only good for the duration
    // of the callback.
    boost::asio::post(executor, [weak, p] {
      if (auto s = weak.lock()) s->ingestionProgress.set(p);
    });
  };
}

// Takes its arguments by value because the coroutine goes on after the caller's statement has
// ended; references to temporaries would dangle at the first suspension. A failure becomes an
// error message and leaves the sheet open.
boost::asio::awaitable<void> configureSession(std::shared_ptr<DocumentPickerSession> session, std::string key) {
  std::exception_ptr failure;
  try {
    co_await session->orchestrator->configure(std::move(key));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) session->errorMessage.set("Failed to configure: " + exceptionText(failure));
}

// Requires that startAccessing() has already succeeded on the file, and ends that access both when
// it stops early and after the ingestion.
boost::asio::awaitable<void> ingestFile(IngestionEnd end, ui::ImportedFile file, PowerMode mode,
                                        boost::asio::any_io_executor executor) {
  // The reference stays valid across suspensions because the coroutine's frame owns `end`, and
  // with it the session.
  auto& session = *end.session;
  // Checked before isIngesting is set, so the early return has no flag to reset.
  if (!session.orchestrator->isConfigured()) {
    session.errorMessage.set(std::string(kNotConfiguredMessage));
    file.stopAccessing();
    co_return;
  }
  session.isIngesting.set(true);
  std::optional<KnowledgeDocument> document;
  // The exception is stored instead of being handled in the catch block, so that success and
  // failure share the release of the file below. After the try block either the document or the
  // failure is set, which is what the final branch relies on.
  std::exception_ptr failure;
  try {
    document = co_await session.orchestrator->ingestFile(file.path, std::move(mode), progressHandler(end.session, executor));
  } catch (...) {
    failure = std::current_exception();
  }
  // The private copy goes once its ingestion is over, whatever the outcome.
  file.stopAccessing();
  if (document) end.succeeded(*document);
  else end.failed(failure);
}

// Follows the same course as ingestFile(), with an update interval to pass on and no file access
// to end.
boost::asio::awaitable<void> ingestAddress(IngestionEnd end, std::string address, PowerMode mode, UpdateInterval interval,
                                           boost::asio::any_io_executor executor) {
  auto& session = *end.session;
  if (!session.orchestrator->isConfigured()) {
    session.errorMessage.set(std::string(kNotConfiguredMessage));
    co_return;
  }
  session.isIngesting.set(true);
  std::optional<KnowledgeDocument> document;
  std::exception_ptr failure;
  try {
    document = co_await session.orchestrator->ingestURL(std::move(address), std::move(mode), interval,
                                                        progressHandler(end.session, executor));
  } catch (...) {
    failure = std::current_exception();
  }
  if (document) end.succeeded(*document);
  else end.failed(failure);
}

Node fieldLabel(std::string text) {
  return Text(std::move(text)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

Node inputField(Node field) {
  return field.font(Font::body()).padding(12).background(Color::primary().opacity(0.08)).clipShape("roundedRectangle", 8).maxWidthInfinity();
}

// Selection only affects the look: a tap on the current tab still gives feedback and calls onTap,
// which must therefore not be empty.
Node tabButton(std::string icon, std::string title, bool isSelected, std::function<void()> onTap, std::string id) {
  const Color tone = isSelected ? Color::white(1) : Color::secondary();
  Node label = HStack({Symbol(std::move(icon)).font(Font::body()).foregroundStyle(tone),
                       Text(std::move(title)).font(Font::subheadline().weighted("medium")).foregroundStyle(tone)},
                      8)
                   .maxWidthInfinity()
                   .padding("vertical", 12);
  // The modifiers change the label in place, so their results need not be kept.
  if (isSelected) label.background(RoundedRectangle(12).fill(AppTheme::orangeGradient()));
  else label.background(Color::primary().opacity(0.08));
  label.clipShape("roundedRectangle", 12);
  return Button(
             [onTap = std::move(onTap)] {
               HapticManager::selection();
               onTap();
             },
             std::move(label))
      .buttonStyle("plain")
      .maxWidthInfinity()
      .accessibilityIdentifier(std::move(id));
}

}  // namespace

const ui::FileImporterOptions& DocumentPickerSheet::importerOptions() {
  // Built on the first call and shared from then on, so the returned reference stays valid for
  // later callers. The size limit is the same constant the file tab displays.
  static const ui::FileImporterOptions options{{".pdf", "application/pdf", ".txt", "text/plain", ".md", "text/markdown"},
                                               static_cast<std::uint64_t>(RAGSecurityManager::maxFileSize)};
  return options;
}

// Covers the form of the address only. The host is judged separately by isDomainAllowed(), and
// adding a document needs both.
bool DocumentPickerSheet::isValidAddress(std::string_view address) {
  return parsesAsAddress(address) && RAGSecurityManager::usesHTTPS(address);
}

bool DocumentPickerSheet::isDomainAllowed(std::string_view address) {
  if (!parsesAsAddress(address)) return false;
  // The scheme is not looked at here, so a true result alone does not make an address acceptable
  // to the form.
  return RAGSecurityManager::shared().isHostAllowed(address);
}

// Reports the first problem found, from the most basic to the most specific: "a b" is called
// malformed because of its blank, and its scheme and host are not examined. An empty field is no
// problem, so the form opens without a warning, yet isValidAddress() still rejects it and keeps
// the add button disabled.
std::optional<std::string> DocumentPickerSheet::addressProblem(std::string_view address) {
  if (address.empty()) return std::nullopt;
  if (!parsesAsAddress(address)) return "The address is malformed.";
  if (!RAGSecurityManager::usesHTTPS(address)) return "The address does not use HTTPS.";
  if (!RAGSecurityManager::shared().isHostAllowed(address)) return "The domain is not allowed.";
  return std::nullopt;
}

std::string DocumentPickerSheet::warningDomain(std::string_view address) {
  // Text that does not parse and an address without a recognisable host get the same placeholder,
  // so the warning always has something to name.
  if (!parsesAsAddress(address)) return "unknown";
  return RAGSecurityManager::hostOf(address).value_or("unknown");
}

std::string DocumentPickerSheet::percentText(double progress) {
  // Truncates so that an unfinished ingestion does not show as complete: 0.996 gives 99.6 and then
  // "99%", and "100%" needs a progress of at least 1.
  return std::to_string(static_cast<long long>(std::trunc(progress * 100))) + "%";
}

Node DocumentPickerSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  auto make = makeOrchestrator;
  // The factory closure holds its own copy of makeOrchestrator and falls back to a plain
  // orchestrator when none was given. It must set `self`, because the lock below depends on it.
  auto& session = ctx.stateObject<DocumentPickerSession>("session", [make] {
    auto s = std::make_shared<DocumentPickerSession>();
    s->self = s;
    s->orchestrator = make ? make() : std::make_shared<RAGOrchestrator>();
    return s;
  });
  ctx.observe(*session.orchestrator);
  // The closures and coroutines capture this owner rather than the `session` reference, which
  // would not keep the object alive after the sheet closes.
  const std::shared_ptr<DocumentPickerSession> shared = session.self.lock();
  auto selectedTab = ctx.state<SourceTab>("selectedTab", SourceTab::file);
  auto urlString = ctx.state<std::string>("urlString", "");
  auto documentName = ctx.state<std::string>("documentName", "");
  auto updateInterval = ctx.state<UpdateInterval>("updateInterval", UpdateInterval::weekly);
  auto showingFilePicker = ctx.state<bool>("showingFilePicker", false);
  auto urlValidationError = ctx.state<std::optional<std::string>>("urlValidationError", std::nullopt);
  const auto executor = ctx.runtime().executor();
  // Each ingestion started from this draw gets a copy, and with it the session, the callback and
  // the dismiss action.
  const IngestionEnd end{shared, onAdd, ctx.environment().dismiss};
  const bool ingesting = session.isIngesting.get();
  const PowerMode mode = powerMode;

  // ---- file tab ----
  std::vector<Node> fileTab{
      Text("Supported formats: PDF, TXT, MD").font(Font::subheadline()).foregroundStyle(Color::secondary()),
      Button([showingFilePicker] { showingFilePicker.set(true); },
             VStack({Symbol("arrow.up.doc.fill").font(Font::system(48)).foregroundStyle(AppTheme::orangeGradient()),
                     Text("Choose File").font(Font::headline()).foregroundStyle(Color::primary()),
                     Text("Click to select a document").font(Font::caption()).foregroundStyle(Color::secondary())},
                    16)
                 .maxWidthInfinity()
                 .frame(std::nullopt, 200)
                 .background(Color::primary().opacity(0.05))
                 .clipShape("roundedRectangle", 12)
                 .overlay(RoundedRectangle(12).stroke(Color::primary().opacity(0.2), 2, 8)))
          .buttonStyle("plain")
          .maxWidthInfinity()
          .accessibilityIdentifier("documentPicker.chooseFile"),
      // The limit is a whole number of mebibytes: in decimal units it would read "10.5 MB".
      Text("Maximum file size: " + std::to_string(RAGSecurityManager::maxFileSize / (1024 * 1024)) + " MiB")
          .font(Font::caption())
          .foregroundStyle(Color::tertiary())
          .accessibilityIdentifier("documentPicker.maximumSize")};

  // ---- URL tab ----
  const std::string& address = urlString.get();
  // Both are worked out again at each draw and serve the green mark as well as the add button.
  const bool valid = isValidAddress(address);
  const bool allowed = isDomainAllowed(address);
  std::vector<Node> addressGroup{fieldLabel("URL"),
                                 inputField(TextField("https://docs.example.com/api", urlString.binding())
                                                .keyboardType("URL")
                                                .textInputAutocapitalization("never")
                                                .autocorrectionDisabled()
                                                .accessibilityIdentifier("documentPicker.url"))};
  // The warning depends on the problem stored by the change handler further down, the green mark
  // on the checks just made. An empty address gets neither: it has no stored problem and is not
  // valid.
  if (urlValidationError.get())
    addressGroup.push_back(ctx.view(RAGURLWarning{warningDomain(address)}));
  else if (valid && allowed)
    addressGroup.push_back(HStack({Symbol("checkmark.circle.fill"), Text("Domain is trusted").font(Font::caption())}, 4)
                               .foregroundStyle(Color::named("green"))
                               .accessibilityIdentifier("documentPicker.trusted"));
  std::vector<Node> chips;
  // The list fixes the order of the chips, so a new interval has to be added here to be offered.
  for (auto interval : {UpdateInterval::never, UpdateInterval::daily, UpdateInterval::weekly, UpdateInterval::always}) {
    const bool selected = updateInterval.get() == interval;
    chips.push_back(Button(
                        [updateInterval, interval] {
                          HapticManager::selection();
                          updateInterval.set(interval);
                        },
                        Text(std::string(displayName(interval)))
                            .font(Font::subheadline())
                            .foregroundStyle(selected ? AppTheme::orangeAccent() : Color::secondary())
                            .padding("horizontal", 14)
                            .padding("vertical", 8)
                            .background(selected ? AppTheme::orangeAccent().opacity(0.2) : Color::primary().opacity(0.08))
                            .clipShape("capsule"))
                        .buttonStyle("plain")
                        .accessibilityIdentifier("documentPicker.interval." + std::string(platform::rawValue(interval))));
  }
  std::vector<Node> intervalGroup{fieldLabel("AUTO-UPDATE INTERVAL"), HStack(std::move(chips), 8)};
  if (updateInterval.get() == UpdateInterval::always)
    intervalGroup.push_back(Text("\"Always\" checks for updates before each query")
                                .font(Font::caption())
                                .foregroundStyle(Color::tertiary())
                                .accessibilityIdentifier("documentPicker.alwaysNote"));
  // One value drives both the button's look and its disabled state, so the two cannot differ.
  // Including `ingesting` stops a second start while one is running.
  const bool canAdd = valid && allowed && !ingesting;
  // The address and interval are read at the tap, while the mode is the one from this draw. The
  // coroutine receives copies, so later edits to the field do not reach a running ingestion.
  auto startAddress = [end, urlString, mode, updateInterval, executor] {
    boost::asio::co_spawn(executor, ingestAddress(end, urlString.get(), mode, updateInterval.get(), executor), boost::asio::detached);
  };
  Node addLabel = Text("Add Document")
                      .font(Font::callout().weighted("semibold"))
                      .foregroundStyle(Color::white(1))
                      .maxWidthInfinity()
                      .frame(std::nullopt, 50);
  if (canAdd) addLabel.background(RoundedRectangle(12).fill(AppTheme::orangeGradient()));
  else addLabel.background(Color::named("gray").opacity(0.3));
  addLabel.clipShape("roundedRectangle", 12);
  std::vector<Node> urlTab{
      VStack(std::move(addressGroup), 8, "leading").maxWidthInfinity("leading"),
      VStack({fieldLabel("NAME (OPTIONAL)"),
              inputField(TextField("API Documentation", documentName.binding()).accessibilityIdentifier("documentPicker.name"))},
             8, "leading")
          .maxWidthInfinity("leading"),
      VStack(std::move(intervalGroup), 12, "leading").maxWidthInfinity("leading"),
      Spacer(20),
      Button(startAddress, std::move(addLabel)).buttonStyle("plain").disabled(!canAdd).maxWidthInfinity().accessibilityIdentifier("documentPicker.add")};

  // ---- form ----
  const bool onFile = selectedTab.get() == SourceTab::file;
  Node tabs = HStack({tabButton("doc.fill", "Upload File", onFile, [selectedTab] { selectedTab.set(SourceTab::file); }, "documentPicker.tab.file"),
                      tabButton("globe", "Add URL", !onFile, [selectedTab] { selectedTab.set(SourceTab::url); }, "documentPicker.tab.url")},
                     12)
                  .maxWidthInfinity();
  // Both tabs are built at each draw, but only the chosen one is moved into the form. The fields
  // live in view state, so switching tabs does not lose what was typed.
  Node form = ScrollView(VStack({std::move(tabs), VStack(onFile ? std::move(fileTab) : std::move(urlTab), 20).maxWidthInfinity()}, 24)
                             .maxWidthInfinity()
                             .padding(16))
                  .maxWidthInfinity()
                  .disabled(ingesting)
                  .opacity(ingesting ? 0.5 : 1.0);
  // Stores the problem for each edit, which shows or removes the warning. Typing "a b" sets the
  // malformed text; clearing the field sets none.
  form.onChange<std::string>(address, [urlValidationError](const std::string&, const std::string& now) {
    urlValidationError.set(addressProblem(now));
  });

  std::vector<Node> layers{ColorView(AppTheme::darkBase()), std::move(form)};
  // The card is added last so that it lies over the dimmed form.
  if (ingesting) {
    std::vector<Node> card{ProgressView().scaleEffect(1.5)};
    // Until the first report arrives there is no fraction to show, so the card has a plain spinner
    // and a general text.
    if (const auto& p = session.ingestionProgress.get())
      card.push_back(VStack({Text(p->message).font(Font::headline()).foregroundStyle(Color::primary()).accessibilityIdentifier("documentPicker.progressMessage"),
                             ProgressView(p->progress, 1.0).frame(200, std::nullopt),
                             Text(percentText(p->progress)).font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("documentPicker.percent")},
                            8));
    else
      card.push_back(Text("Processing document...").font(Font::headline()).foregroundStyle(Color::primary()).accessibilityIdentifier("documentPicker.processing"));
    layers.push_back(VStack(std::move(card), 20).padding(32).background(MaterialView("ultraThinMaterial").clipShape("roundedRectangle", 12)).accessibilityIdentifier("documentPicker.card"));
  }

  Node content = ZStack(std::move(layers)).navigationTitle("Add Document").set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  auto dismiss = ctx.environment().dismiss;
  content.toolbar("cancellationAction",
                  Button([dismiss] { if (dismiss) dismiss(); }, Text("Cancel")).disabled(ingesting).accessibilityIdentifier("documentPicker.cancel"));
  content.fileImporter(showingFilePicker.binding(), importerOptions(), [end, mode, executor](ui::FileImportResult result) {
    auto& s = *end.session;
    if (result.error) {
      s.errorMessage.set("Failed to select file: " + *result.error);
      return;
    }
    // No error and no file means there is nothing to do, so the sheet stays as it was without an
    // alert.
    if (result.files.empty()) return;
    const auto file = result.files.front();
    // Access has to be opened before the coroutine starts, and ingestFile() ends it. A file that
    // cannot be opened never reaches the coroutine, so there is nothing to end on this path.
    if (!file.startAccessing()) {
      s.errorMessage.set(std::string("Cannot access selected file"));
      return;
    }
    boost::asio::co_spawn(executor, ingestFile(end, file, mode, executor), boost::asio::detached);
  });
  // The key is read when the sheet appears, not at each draw. Configuration then runs on its own,
  // and an ingestion started before the orchestrator reports itself configured ends with
  // kNotConfiguredMessage.
  content.onAppear([shared, store, executor] {
    const auto key = openAIKey(*store);
    if (!key) {
      shared->errorMessage.set(std::string(kNoKeyMessage));
      return;
    }
    // A detached coroutine drops its result, so configureSession() has to turn a failure into a
    // message itself; the same holds for the two ingestions.
    boost::asio::co_spawn(executor, configureSession(shared, *key), boost::asio::detached);
  });
  // Derives the alert's visibility from the message, so there is no second flag to keep in step.
  // Setting it to false clears the message; setting it to true is ignored, since there would be no
  // text to show.
  Binding<bool> showingError([shared] { return shared->errorMessage.get().has_value(); },
                             [shared](bool shown) {
                               if (!shown) shared->errorMessage.set(std::nullopt);
                             });
  // The text is evaluated at each draw, also when no alert is due, hence the empty fallback.
  content.alert("Error", showingError, {Button("OK", [shared] { shared->errorMessage.set(std::nullopt); })},
                session.errorMessage.get().value_or(""));
  return NavigationStack(std::move(content));
}

}  // namespace orvale
