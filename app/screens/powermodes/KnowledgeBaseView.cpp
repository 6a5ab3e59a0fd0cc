/*
 * Builds the screen that lists, adds and deletes the knowledge documents attached to one Power
 * Mode. The body joins the stored records with the bound id list, so a row needs both a record and
 * an id. On appearance a detached coroutine sets up the session's orchestrator if an OpenAI key is
 * found. A trash button only notes the chosen document and raises a dialog, whose action removes
 * the vector chunks first, then the record, then the id. Set-up and delete failures share the
 * session's errorMessage, which the body shows as a closable banner.
 */
#include "app/screens/powermodes/KnowledgeBaseView.h"

#include "app/screens/knowledge/DocumentPickerSheet.h"
#include "app/knowledge/ExceptionText.h"
#include "app/knowledge/RAGOrchestrator.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/knowledge/RAGPrivacyViews.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/contexts/EditorForm.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <memory>

namespace orvale {

using namespace ui;

// Walks the stored records and keeps those whose id is listed, so the id list decides membership
// but not order. With A, B, C stored and ids C, X, A, A the result is A, C: the unknown X drops
// out and the repeated A gives one row.
std::vector<KnowledgeDocument> KnowledgeBaseView::attachedDocuments(const std::vector<KnowledgeDocument>& stored,
                                                                    const std::vector<platform::UUID>& ids) {
  std::vector<KnowledgeDocument> out;
  for (const auto& d : stored)
    if (std::find(ids.begin(), ids.end(), d.id) != ids.end()) out.push_back(d);
  return out;
}

// The record is stored before its id is listed, so a rebuild caused by the binding already finds
// the document. The list is a copy, changed and written back through the binding only when the id
// is new. A repeated add still passes the record to the store and still plays the haptic.
void KnowledgeBaseView::addDocument(SharedSettings& settings, const Binding<std::vector<platform::UUID>>& ids, const KnowledgeDocument& added) {
  settings.addKnowledgeDocument(added);
  auto list = ids.get();
  if (std::find(list.begin(), list.end(), added.id) == list.end()) {
    list.push_back(added.id);
    ids.set(std::move(list));
  }
  HapticManager::success();
}

// Only exactly 1 takes the singular, so an empty list reads "0 documents".
std::string KnowledgeBaseView::countText(std::size_t n) { return std::to_string(n) + " document" + (n == 1 ? "" : "s"); }

namespace {

// The screen's orchestrator and its error strip; the set-up task holds it, so a task that
// outlives the screen still ends cleanly.
struct KnowledgeBaseSession : platform::ObservableObject {
  // Lets the body turn the reference it gets from stateObject into an owning pointer for its
  // callbacks. It is weak because a shared pointer to itself would keep the session alive forever.
  std::weak_ptr<KnowledgeBaseSession> self;
  // Set by the factory in body and then dereferenced without a null check, so a custom
  // makeOrchestrator must return a real object.
  std::shared_ptr<RAGOrchestrator> orchestrator;
  platform::Published<std::optional<std::string>> errorMessage{this, std::nullopt};
};

// Both parameters are taken by value because the coroutine is detached: the caller's key is a
// local that is gone once onAppear returns, while this frame may still be suspended.
boost::asio::awaitable<void> configureKnowledgeBase(std::shared_ptr<KnowledgeBaseSession> session, std::string key) {
  // Stays null when configure succeeds, which is how the check after the handler tells the two
  // outcomes apart.
  std::exception_ptr failure;
  try {
    co_await session->orchestrator->configure(std::move(key));
  } catch (...) {
    failure = std::current_exception();
  }
  // A later success leaves an earlier message until the user closes it.
  if (failure) session->errorMessage.set("Failed to configure RAG: " + exceptionText(failure));
}

// The first OpenAI entry settles the answer. If its key is empty the result is nullopt, and a
// later OpenAI entry is not looked at. Returning nullopt for both a missing entry and an empty key
// leaves the caller one case to test.
std::optional<std::string> knowledgeBaseOpenAIKey(const SharedSettings& settings) {
  for (const auto& c : settings.providers().configuredAIProviders.get())
    if (c.provider == AIProvider::openAI) return c.apiKey.empty() ? std::nullopt : std::optional(c.apiKey);
  return std::nullopt;
}

// The host of a URL text, or the whole text when it has none.
std::string knowledgeSourceHost(const std::string& url) {
  // Without "://" there is no authority to cut out, so a text such as "urn:isbn:123" is shown
  // unchanged.
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const auto start = scheme + 3;
  // The authority ends at the first slash, question mark or hash, or at the end of the text when
  // none follows.
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Drops user information before the port is cut, because a user:password part has a colon of its
  // own. For example "user@host:8080" becomes "host:8080" here and "host" after the next step. The
  // last @ is the one that counts.
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  // A bracketed IPv6 address contains colons that are not port separators, so it is left whole,
  // along with a port if it has one.
  if (!authority.empty() && authority.front() != '[')
    if (const auto colon = authority.find(':'); colon != std::string::npos) authority = authority.substr(0, colon);
  // An empty authority, as in a URL with three slashes after the scheme, falls back to the full
  // text so the row never shows a blank source for a URL that has text.
  return authority.empty() ? url : authority;
}

// Builds one row from the record alone; nothing here asks the vector store. The optional lines for
// source and refresh are pushed only when they apply, so the row shrinks instead of showing
// blanks. Deleting is left entirely to onDelete.
Node documentRowView(const KnowledgeDocument& d, std::function<void()> onDelete) {
  const bool remote = d.type == KnowledgeDocumentType::remoteURL;
  const Color tint = remote ? Color::named("green") : Color::named("blue");
  std::vector<Node> title{Text(d.name).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()).lineLimit(1)};
  if (d.isIndexed) title.push_back(Symbol("checkmark.circle.fill").font(Font::caption()).foregroundStyle(Color::named("green")).accessibilityIdentifier("knowledgeBase.indexed"));
  else title.push_back(ProgressView().scaleEffect(0.6).accessibilityIdentifier("knowledgeBase.indexing"));
  std::vector<Node> column{HStack(std::move(title))};
  // Both conditions are needed: a local document may carry a sourceURL too, and that one is not
  // shown.
  if (remote && d.sourceURL)
    column.push_back(Text(knowledgeSourceHost(*d.sourceURL)).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(1).accessibilityIdentifier("knowledgeBase.source"));
  std::vector<Node> meta{Text(platform::text::countText(d.chunkCount, "chunk")).font(Font::caption()), Text("•").font(Font::caption()),
                         Text(d.fileSizeFormatted()).font(Font::caption())};
  // An absent interval and an explicit never are treated alike, and neither adds the refresh mark
  // or the dot before it.
  if (d.autoUpdateInterval && *d.autoUpdateInterval != UpdateInterval::never) {
    meta.push_back(Text("•").font(Font::caption()));
    meta.push_back(HStack({Symbol("arrow.clockwise").font(Font::caption2()), Text(std::string(displayName(*d.autoUpdateInterval))).font(Font::caption())}, 2)
                       .accessibilityIdentifier("knowledgeBase.refresh"));
  }
  column.push_back(HStack(std::move(meta), 8).foregroundStyle(Color::tertiary()));
  return HStack({ZStack({RoundedRectangle(8).fill(tint.opacity(0.15)).frame(44, 44), Symbol(remote ? "globe" : "doc.fill").font(Font::title3()).foregroundStyle(tint)}),
                 VStack(std::move(column), 4, "leading"), Spacer(),
                 Button(std::move(onDelete), Symbol("trash").font(Font::body()).foregroundStyle(Color::named("red").opacity(0.7))).buttonStyle("plain").accessibilityIdentifier("knowledgeBase.delete")},
                12)
      .padding(12)
      .background(Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 12)
      .id(d.id.uuidString())
      .accessibilityIdentifier("knowledgeBase.document");
}

Node knowledgeErrorBanner(std::string message, std::function<void()> onDismiss) {
  return HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                 Text(std::move(message)).font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("knowledgeBase.errorText"), Spacer(),
                 Button(std::move(onDismiss), Symbol("xmark.circle.fill").foregroundStyle(Color::secondary())).buttonStyle("plain").accessibilityIdentifier("knowledgeBase.errorClose")})
      .padding()
      .background(RoundedRectangle(12).fill(Color::named("orange").opacity(0.1)))
      .accessibilityIdentifier("knowledgeBase.error");
}

}  // namespace

// Rebuilds the whole node tree from the current state. The callbacks capture copies, shared
// pointers or the settings pointer, and none captures this, so they do not depend on the view
// value staying alive.
Node KnowledgeBaseView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // A plain pointer without ownership, held by the picker, delete and appearance callbacks, so the
  // settings object must outlive them.
  SharedSettings* store = &settings;
  auto make = makeOrchestrator;
  // The session sits in a state object so that the orchestrator and the error message are tied to
  // the screen's state and not to one build of the body. The factory captures its own copy of the
  // maker.
  auto& session = ctx.stateObject<KnowledgeBaseSession>("session", [make] {
    auto s = std::make_shared<KnowledgeBaseSession>();
    s->self = s;
    s->orchestrator = make ? make() : std::make_shared<RAGOrchestrator>();
    return s;
  });
  const std::shared_ptr<KnowledgeBaseSession> shared = session.self.lock();
  auto showingPicker = ctx.state<bool>("showingPicker", false);
  auto showingDeleteConfirmation = ctx.state<bool>("showingDeleteConfirmation", false);
  auto documentToDelete = ctx.state<std::optional<KnowledgeDocument>>("documentToDelete");
  auto showingPrivacySheet = ctx.state<bool>("showingPrivacySheet", false);
  const auto executor = ctx.runtime().executor();
  auto dismiss = ctx.environment().dismiss;
  auto ids = documentIds;

  // Computed once per build, so the count, the chunk total, the rows and the choice of the empty
  // state agree with each other.
  const auto attached = attachedDocuments(settings.knowledgeDocuments.get(), documentIds.get());
  std::int64_t chunks = 0;
  // The total comes from the chunk counts in the records, so documents with 2 and 3 chunks give 5
  // without opening the vector store.
  for (const auto& d : attached) chunks += d.chunkCount;

  std::vector<Node> counts{Text(countText(attached.size())).font(Font::caption()).foregroundStyle(Color::tertiary()).accessibilityIdentifier("knowledgeBase.count")};
  if (!attached.empty())
    counts.push_back(Text("• " + platform::text::countText(chunks, "chunk") + " indexed").font(Font::caption()).foregroundStyle(Color::tertiary()).accessibilityIdentifier("knowledgeBase.chunks"));
  std::vector<Node> items{
      Button([showingPrivacySheet] { showingPrivacySheet.set(true); }, ui::view(RAGPrivacyBanner{})).buttonStyle("plain").accessibilityIdentifier("knowledgeBase.banner"),
      VStack({Text("Documents attached to this Power Mode will be searched to provide relevant context.").font(Font::subheadline()).foregroundStyle(Color::secondary()),
              HStack(std::move(counts))},
             8, "leading")
          .maxWidthInfinity("leading")};
  if (const auto& message = session.errorMessage.get())
    items.push_back(knowledgeErrorBanner(*message, [shared] { shared->errorMessage.set(std::nullopt); }));
  if (!attached.empty()) {
    // A long list of documents builds the rows in view (and a margin), not every one.
    auto docs = std::make_shared<const std::vector<KnowledgeDocument>>(attached);
    items.push_back(LazyVStack({ForEach(docs->size(), [docs, documentToDelete, showingDeleteConfirmation](std::size_t i) {
                                 const KnowledgeDocument& d = (*docs)[i];
                                 // Captures the document by value, although d is a reference into
                                 // the list. The document is set before the flag, so the dialog is
                                 // not raised without its subject.
                                 return documentRowView(d, [documentToDelete, showingDeleteConfirmation, d] {
                                          documentToDelete.set(d);
                                          showingDeleteConfirmation.set(true);
                                        }).id(d.id.uuidString());
                               })},
                               16)
                        .maxWidthInfinity());
    items.push_back(Text("Click the trash icon to delete. Click the banner above for privacy details.")
                        .font(Font::caption())
                        .foregroundStyle(Color::tertiary())
                        .padding("top", 8)
                        .accessibilityIdentifier("knowledgeBase.footnote"));
  } else {
    items.push_back(VStack({Symbol("doc.text.magnifyingglass").font(Font::system(48)).foregroundStyle(AppTheme::orangeGradient()),
                            Text("No Documents").font(Font::headline()),
                            Text("Add PDFs, text files, or URLs to give this Power Mode context from your documents.")
                                .font(Font::subheadline())
                                .foregroundStyle(Color::secondary())
                                .multilineTextAlignment("center"),
                            Button([showingPicker] { showingPicker.set(true); },
                                   Text("Add Document")
                                       .font(Font::callout().weighted("semibold"))
                                       .foregroundStyle(Color::named("white"))
                                       .padding("horizontal", 24)
                                       .padding("vertical", 12)
                                       .background(ui::LinearGradient(AppTheme::orangeGradient()))
                                       .clipShape("capsule"))
                                .buttonStyle("plain")
                                .accessibilityIdentifier("knowledgeBase.addDocument")},
                           16)
                        .padding(32)
                        .accessibilityIdentifier("knowledgeBase.empty"));
  }

  Node content = ScrollView(VStack(std::move(items), 16).padding(16)).set(prop::showsIndicators, true);
  content.background(ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true))
      .navigationTitle("Knowledge Base")
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
      .toolbar("topBarTrailing", EditorForm::toolbarButtons(Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("knowledgeBase.done"), Button([showingPicker] { showingPicker.set(true); }, Symbol("plus").font(Font::body().weighted("semibold")))
                                    .accessibilityIdentifier("knowledgeBase.add")));

  const PowerMode mode = powerMode;
  // The picker receives the same maker function, not this session's orchestrator. A finished
  // document comes back through addDocument, which updates both the settings store and the bound
  // list.
  content.sheet(showingPicker.binding(), [mode, store, ids, make](Context& c) {
    return c.view(DocumentPickerSheet{mode, [store, ids](const KnowledgeDocument& added) { addDocument(*store, ids, added); }, make});
  });
  content.sheet(showingPrivacySheet.binding(), [showingPrivacySheet](Context& c) { return c.view(RAGPrivacySheet{showingPrivacySheet.binding(), [] {}}); });
  // Read at build time only to word the dialog's message. The Delete action reads the state again
  // when it is pressed.
  const auto pending = documentToDelete.get();
  content.confirmationDialog(
      "Delete Document", showingDeleteConfirmation.binding(),
      {Button("Delete",
              [documentToDelete, shared, store, ids] {
                const auto doc = documentToDelete.get();
                if (!doc) return;
                // The store is opened first (that needs no key), so chunks never stay behind
                // out of reach; if the delete still fails, the record and the id stay too.
                try {
                  // vectorStore returns a reference into the orchestrator, which the captured
                  // session keeps alive during the call.
                  auto& vectors = shared->orchestrator->vectorStore();
                  vectors.openDatabase();
                  vectors.deleteDocument(doc->id);
                } catch (const std::exception& e) {
                  const std::string message = "Failed to delete document from vector store: " + LogSanitizer::sanitizeError(e);
                  SharedLogManager::logDetached(message, "RAG", LogEntry::LogLevel::error);
                  shared->errorMessage.set(message);
                  return;
                }
                // Reached only when the vector delete did not throw. The record goes before the
                // id, and the haptic comes last, so it signals a finished delete.
                store->deleteKnowledgeDocument(doc->id);
                auto list = ids.get();
                // Removes each equal entry, so an id listed twice does not linger.
                std::erase(list, doc->id);
                ids.set(std::move(list));
                HapticManager::lightTap();
              },
              "destructive"),
       Button("Cancel", [] {}, "cancel")},
      pending ? "Delete \"" + pending->name + "\"? The indexed chunks will be removed." : std::string());
  content.onAppear([shared, store, executor] {
    const auto key = knowledgeBaseOpenAIKey(*store);
    if (!key) return;  // without a key the screen still lists and deletes, silently
    // A detached completion discards the coroutine's exception, which is why
    // configureKnowledgeBase has to catch failures and put them in errorMessage itself.
    boost::asio::co_spawn(executor, configureKnowledgeBase(shared, *key), boost::asio::detached);
  });
  return NavigationStack(std::move(content));
}

}  // namespace orvale
