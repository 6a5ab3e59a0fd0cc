#pragma once
// The sections a context's and a Power Mode's overview share: a section title (with a control
// beside it), a stat card, the newest history records with View All, and the memory card with
// Edit, Clear and its editor sheet. The owner's screen says what its records and memory are and
// how its memory is written; both screens draw and wire them alike. Identifiers are the
// screen's prefix and the part: "<prefix>.history", ".record", ".memory", ".clearMemory"...

#include "core/models/TranscriptionRecord.h"
#include "platform/text/Dates.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct DetailSections {
  // A date as the sections say it ("2 hours ago").
  using RelativeDate = std::function<std::string(platform::Date)>;

  struct History {
    std::string idPrefix;
    ui::Color linkColor;                              // the View All link's
    std::function<ui::Node(ui::Context&)> allHistory;  // the owner's filtered history
    std::vector<TranscriptionRecord> recent;          // newest first
    bool loading = false;  // the history is still being read: a spinner in place of the records
  };

  struct Memory {
    std::string idPrefix;
    std::string title;  // the section's, "CONTEXT MEMORY"
    std::optional<std::string> memory;
    std::optional<platform::Date> lastUpdate;
    std::string emptyText;    // said while no memory is stored
    std::string editorTitle;  // the editor sheet's
    std::function<void(const std::string&)> write;  // stores the memory; an empty text clears it
  };

  // The newest `limit` records that `belongs` takes, from a list kept newest first.
  static std::vector<TranscriptionRecord> recentRecords(const std::vector<TranscriptionRecord>& history,
                                                        const std::function<bool(const TranscriptionRecord&)>& belongs,
                                                        std::size_t limit);

  static ui::Node title(std::string title);
  static ui::Node titleRow(std::string title, ui::Node trailing);
  static ui::Node statCard(std::string title, std::string value, std::string icon);
  // The Edit button beside the screen's main action ("<prefix>.edit").
  static ui::Node editButton(std::function<void()> edit, const std::string& idPrefix);
  // The screen around `content`: the dark base, the large title and the toolbar's Edit
  // ("<prefix>.toolbarEdit").
  static void frame(ui::Node& screen, std::string title, std::function<void()> edit, const std::string& idPrefix);

  // "HISTORY" with View All, then the records or "No history yet" (a spinner,
  // "<prefix>.historyLoading", while it is loading).
  static ui::Node history(const History& section, const RelativeDate& relative);
  // The memory card under its title; its Edit opens the sheet `attachMemoryEditor` hangs on the
  // screen (the two share the view's state "showingMemoryEditor" and "editingMemoryContent").
  static ui::Node memory(ui::Context& ctx, const Memory& section, const RelativeDate& relative);
  static void attachMemoryEditor(ui::Context& ctx, ui::Node& screen, const Memory& section);
};

}  // namespace orvale
