/*
 * Builds the four privacy notices as node trees from wording fixed at compile time, plus domain
 * names that are passed in or read from RAGSecurityManager. The sheet draws three of its sections
 * from constant row tables through one template, so a change of wording is an edit to a table and
 * not to the layout. Its two ways out differ: the accept button runs the caller's callback and
 * then clears the binding, while Cancel only clears the binding. None of the bodies reads its
 * context or keeps state.
 */
#include "app/screens/knowledge/RAGPrivacyViews.h"

#include "app/knowledge/RAGSecurityManager.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

namespace {

// Takes the icon first, while Label wants the title first. Both are strings, so swapped arguments
// would compile and show the symbol's name as the heading.
Node privacySectionHeader(const std::string& icon, const std::string& title) {
  return Label(title, icon).font(Font::headline()).foregroundStyle(Color::primary());
}

// Holds bare pointers so that the tables below can be constexpr. They point at string literals,
// which live as long as the program, and no row owns its text.
struct PrivacyInfoRowSpec {
  const char* icon;
  const char* color;
  const char* title;
  const char* description;
};

// The symbol gets a fixed width of 24, so titles line up from row to row however wide each glyph
// is; nullopt leaves the height open.
Node privacyInfoRow(const PrivacyInfoRowSpec& row) {
  return HStack({Symbol(row.icon).font(Font::body()).foregroundStyle(Color::named(row.color)).frame(24, std::nullopt),
                 VStack({Text(row.title).font(Font::subheadline().weighted("medium")),
                         Text(row.description).font(Font::caption()).foregroundStyle(Color::secondary()).set(prop::fixedSizeVertical, true)},
                        2, "leading")},
                12, "top")
      .padding("vertical", 4);
}

// Rows appear in table order, which here follows a document's way through: parsed, split,
// embedded, stored. A test looks up the Local Storage description word for word, so the two have
// to change together.
constexpr PrivacyInfoRowSpec kHowItWorks[] = {
    {"arrow.down.doc.fill", "blue", "Document Parsing", "PDFs, text files, and markdown are parsed locally on your device."},
    {"rectangle.split.3x3.fill", "purple", "Text Chunking", "Documents are split into smaller chunks for efficient retrieval."},
    {"brain.head.profile", "orange", "Embedding Generation", "Chunks are sent to OpenAI to generate searchable embeddings."},
    // The store is a plain SQLite file in the app's own folder, not an encrypted one.
    {"internaldrive.fill", "green", "Local Storage", "Embeddings are stored locally in a private database on this device."},
};
constexpr PrivacyInfoRowSpec kSecurityMeasures[] = {
    {"checkmark.shield.fill", "green", "Content Validation", "All documents are scanned for suspicious content before processing."},
    {"globe.badge.chevron.backward", "blue", "Domain Whitelist", "Remote URLs are only allowed from trusted domains."},
    {"arrow.triangle.2.circlepath", "orange", "Prompt Injection Protection", "Documents are sanitized to prevent prompt manipulation attacks."},
};
constexpr PrivacyInfoRowSpec kYourData[] = {
    {"iphone", "blue", "Stored Locally", "Document content and embeddings stay on your device."},
    {"arrow.up.circle.fill", "purple", "Sent to AI", "When you query, relevant chunks are included in the AI prompt."},
    {"trash.fill", "red", "Full Control", "Delete any document at any time to remove all associated data."},
};

// N is deduced from the table, so a row can be added or dropped without a count to keep in step.
// Taking the array by reference keeps its length; the loop could not range over a plain pointer.
// With kHowItWorks, N is 4 and the column ends up with 5 nodes, the header first.
template <std::size_t N>
Node privacySection(const std::string& icon, const std::string& title, const PrivacyInfoRowSpec (&rows)[N]) {
  std::vector<Node> column{privacySectionHeader(icon, title)};
  for (const auto& row : rows) column.push_back(privacyInfoRow(row));
  return VStack(std::move(column), 12, "leading");
}

}  // namespace

Node RAGPrivacySheet::body(Context&) const {
  // One line per domain, in the order exampleDomains gives them. They all share one identifier,
  // and the test compares the nodes found under it with that list by index, so sorting here would
  // break it.
  std::vector<Node> domains;
  for (const auto& d : RAGSecurityManager::exampleDomains())
    domains.push_back(HStack({Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")).font(Font::caption()),
                              Text(d).font(Font::caption()).foregroundStyle(Color::secondary()), Spacer()})
                          .accessibilityIdentifier("privacy.domain"));
  Node content = VStack({VStack({HStack({Symbol("doc.text.magnifyingglass").font(Font::largeTitle()).foregroundStyle(AppTheme::accentGradient()),
                                         Text("Before You Add Documents").font(Font::title2().weighted("bold"))}),
                                 Text("Please review how your documents are processed and stored in the Knowledge Base.")
                                     .font(Font::body())
                                     .foregroundStyle(Color::secondary())},
                                12, "leading"),
                         Divider(),
                         privacySection("gearshape.2.fill", "How It Works", kHowItWorks),
                         privacySection("lock.shield.fill", "Security Measures", kSecurityMeasures),
                         privacySection("externaldrive.fill", "Your Data", kYourData),
                         VStack({privacySectionHeader("globe", "Allowed Remote Sources"),
                                 Text("For security, remote documents can only be fetched from these trusted domains:")
                                     .font(Font::subheadline())
                                     .foregroundStyle(Color::secondary()),
                                 LazyVGrid({GridItem::flexible(), GridItem::flexible()}, std::move(domains), 8)},
                                12, "leading"),
                         Spacer(40)},
                        24, "leading")
                     .padding();
  // The handlers run after this const method has returned, so they capture copies of the binding
  // and the callback and not `this`, whose sheet value may be gone by then.
  auto presented = isPresented;
  auto accept = onAccept;
  Node continueBar = VStack({Button(
                                 [presented, accept] {
                                   // Calling an empty std::function would throw, so a sheet
                                   // without a callback only closes. The callback runs while the
                                   // binding is still true; the test checks this order.
                                   if (accept) accept();
                                   presented.set(false);
                                 },
                                 Text("I Understand, Continue")
                                     .font(Font::headline())
                                     .foregroundStyle(Color::white(1))
                                     .maxWidthInfinity()
                                     .padding()
                                     .background(ui::LinearGradient(AppTheme::accentGradient()))
                                     .clipShape("roundedRectangle", 12))
                                 .buttonStyle("plain")
                                 .accessibilityIdentifier("privacy.accept")})
                         .padding()
                         .background(MaterialView("ultraThinMaterial"));
  // The continue bar is a sibling of the scroll view and not part of its content, so the button
  // stays in place however far the notice is scrolled.
  Node page = VStack({ScrollView(std::move(content)), std::move(continueBar)}, 0)
                  .navigationTitle("Knowledge Base Privacy")
                  .set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  // Leaves without calling onAccept, so a caller learns of a refusal only by the callback not
  // having run.
  page.toolbar("cancellationAction",
               Button([presented] { presented.set(false); }, Text("Cancel")).accessibilityIdentifier("privacy.cancel"));
  return NavigationStack(std::move(page));
}

Node RAGPrivacyBanner::body(Context&) const {
  return HStack({Symbol("lock.shield.fill").font(Font::title2()).foregroundStyle(AppTheme::accent()),
                 VStack({Text("Privacy & Security").font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::primary()),
                         Text("Documents are processed locally and embedded using OpenAI. Content is sent to AI when you use Power Mode.")
                             .font(Font::caption())
                             .foregroundStyle(Color::secondary())
                             .set(prop::fixedSizeVertical, true)},
                        4, "leading")},
                12, "top")
      .padding()
      .background(MaterialView("ultraThinMaterial").clipShape("roundedRectangle", 12))
      .overlay(RoundedRectangle(12).stroke(AppTheme::accent().opacity(0.3), 1))
      .accessibilityIdentifier("privacy.banner");
}

// The domain goes into the sentence as given, so "unknown" reads "unknown is not in the trusted
// domain list." Nothing is checked here: deciding that a domain is not allowed is left to whoever
// shows the view.
Node RAGURLWarning::body(Context&) const {
  return HStack({Symbol("xmark.shield.fill").foregroundStyle(Color::named("red")),
                 VStack({Text("Domain not allowed").font(Font::caption().weighted("medium")).foregroundStyle(Color::named("red")),
                         Text(domain + " is not in the trusted domain list.")
                             .font(Font::caption2())
                             .foregroundStyle(Color::secondary())
                             .accessibilityIdentifier("urlWarning.domain"),
                         // The list is part of the app: say so, and the road that remains.
                         Text(std::string(kTrustedListText))
                             .font(Font::caption2())
                             .foregroundStyle(Color::secondary())
                             .set(prop::fixedSizeVertical, true)
                             .accessibilityIdentifier("urlWarning.where")},
                        2, "leading")},
                8)
      .padding()
      .background(RoundedRectangle(12).fill(Color::named("red").opacity(0.1)))
      .accessibilityIdentifier("urlWarning");
}

Node RAGPrivacyCompactWarning::body(Context&) const {
  return HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                 Text("Document content will be sent to AI for processing").font(Font::caption()).foregroundStyle(Color::secondary())},
                8)
      .padding("horizontal", 12)
      .padding("vertical", 8)
      .background(RoundedRectangle(8).fill(Color::named("orange").opacity(0.1)))
      .accessibilityIdentifier("privacy.compactWarning");
}

}  // namespace orvale
