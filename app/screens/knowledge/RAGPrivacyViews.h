#pragma once
// How knowledge-base documents are handled, told to the user: the full notice as a sheet, a
// short banner for the top of a Power Mode's knowledge base, the warning that a URL's domain is
// not trusted, and a one-line notice that document content goes to AI. Nothing is stored: the
// notice records no acceptance.

#include "platform/ui/Binding.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvale {

struct RAGPrivacySheet {
  ui::Binding<bool> isPresented;
  std::function<void()> onAccept;

  ui::Node body(ui::Context& ctx) const;
};

struct RAGPrivacyBanner {
  ui::Node body(ui::Context& ctx) const;
};

struct RAGURLWarning {
  // The trusted domains are built in; there is no screen that changes them.
  static constexpr std::string_view kTrustedListText =
      "The trusted domains are built into Orvale and cannot be changed. Save the page as a file and add it with "
      "Upload File instead.";
  std::string domain;  // "unknown" when the address has none
  ui::Node body(ui::Context& ctx) const;
};

struct RAGPrivacyCompactWarning {
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
