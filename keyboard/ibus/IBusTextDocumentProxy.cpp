#include "keyboard/ibus/IBusTextDocumentProxy.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define ORVALE_IBUS_SSE2 1
#endif

namespace orvale::keyboard {

namespace text = platform::text;

IBusTextDocumentProxy::IBusTextDocumentProxy(std::uint64_t context, Send send) : context_(context), send_(std::move(send)) {}

namespace {

// The window either side of the cursor, cut at character boundaries.
void ibusKeepLast(std::string& t, std::size_t characters) {
  if (t.size() > characters * 4 || text::characterCount(t) > characters) t = std::string(text::suffix(t, characters));
}
void ibusKeepFirst(std::string& t, std::size_t characters) {
  if (t.size() > characters * 4 || text::characterCount(t) > characters) t = std::string(text::prefix(t, characters));
}

bool ibusLeadByte(unsigned char b) { return (b & 0xC0) != 0x80; }

// The lead bytes (those that are not 10xxxxxx) among the `kIBusBlock` bytes at `bytes`.
constexpr std::size_t kIBusBlock = 256;
std::size_t ibusLeadsInBlock(const unsigned char* bytes) {
#ifdef ORVALE_IBUS_SSE2
  // As signed bytes the continuation bytes are -128..-65: every other byte compares above -65.
  // Each compare adds one to a byte lane per lead (a block holds 16 per lane, well under 255).
  const __m128i continuationTop = _mm_set1_epi8(-65);
  __m128i leads = _mm_setzero_si128();
  for (std::size_t i = 0; i < kIBusBlock; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    leads = _mm_sub_epi8(leads, _mm_cmpgt_epi8(v, continuationTop));
  }
  const __m128i sums = _mm_sad_epu8(leads, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
#else
  std::uint32_t leads = 0;
  for (std::size_t i = 0; i < kIBusBlock; ++i) leads += ibusLeadByte(bytes[i]) ? 1u : 0u;
  return leads;
#endif
}

// The byte offset of the `n`-th scalar of a UTF-8 text (its size when it is shorter). A field's
// line may run to megabytes, so the lead bytes are counted a block at a time with vector
// instructions; only the block holding the cursor goes byte by byte.
std::size_t ibusByteOfScalar(std::string_view t, std::size_t n) {
  std::size_t at = 0, seen = 0;
  while (at + kIBusBlock <= t.size()) {
    const std::size_t leads = ibusLeadsInBlock(reinterpret_cast<const unsigned char*>(t.data() + at));
    if (seen + leads > n) break;
    seen += leads;
    at += kIBusBlock;
  }
  for (; at < t.size(); ++at) {
    if (!ibusLeadByte(static_cast<unsigned char>(t[at]))) continue;
    if (seen == n) return at;
    ++seen;
  }
  return t.size();
}

// The start of the `n`-th scalar back from `end` (the text's start when there are fewer).
std::size_t ibusScalarsBack(std::string_view t, std::size_t end, std::size_t n) {
  std::size_t at = end;
  while (n > 0 && at > 0) {
    --at;
    if (ibusLeadByte(static_cast<unsigned char>(t[at]))) --n;
  }
  return at;
}

// Scalars taken either side of the cursor before the window is cut at character boundaries:
// two per character serve nearly every text; where they give too few characters (long emoji
// sequences) the window is taken again eight per character.
constexpr std::size_t kIBusScalarsPerCharacter[] = {2, 8};

// The window on one side of the byte `at` of `t`, cut at character boundaries, its ill-formed
// bytes made U+FFFD.
std::string ibusWindow(std::string_view t, std::size_t at, bool beforeCursor) {
  constexpr std::size_t characters = IBusTextDocumentProxy::kContextCharacters;
  std::string_view kept;
  std::string window;
  for (const std::size_t perCharacter : kIBusScalarsPerCharacter) {
    const std::size_t span = characters * perCharacter;
    const std::size_t from = beforeCursor ? ibusScalarsBack(t, at, span) : at;
    const std::size_t to = beforeCursor ? at : ibusByteOfScalar(t.substr(at), span) + at;
    window = text::fromScalars(text::toScalars(t.substr(from, to - from)));
    kept = beforeCursor ? text::suffix(window, characters) : text::prefix(window, characters);
    // A cut that left characters out left out the one the window's edge may have split.
    if (kept.size() < window.size() || (beforeCursor ? from == 0 : to == t.size())) break;
  }
  return std::string(kept);
}

}  // namespace

void IBusTextDocumentProxy::clipBefore() { ibusKeepLast(before_, kContextCharacters); }

void IBusTextDocumentProxy::clipAfter() { ibusKeepFirst(after_, kContextCharacters); }

IBusFieldText IBusTextDocumentProxy::setSurroundingText(std::string_view t, std::size_t cursor, std::uint64_t editsApplied) {
  // Only the window around the cursor is read: the rest of a long line changes nothing here.
  const std::size_t at = ibusByteOfScalar(t, cursor);
  lineBreakBeforeCursor_ = at > 0 && at <= t.size() && t[at - 1] == '\n';
  // Text the client sent before it saw this keyboard's last edits would undo them here.
  if (editsApplied < sent_) return IBusFieldText::stale;
  // The client's answer to an edit is most often the text the edit made: known byte for byte,
  // it is taken without cutting windows again.
  if (afterKnown_ && at == before_.size() && t.size() == before_.size() + after_.size() &&
      t.substr(0, at) == before_ && t.substr(at) == after_) {
    sentAtLastText_ = sent_;
    staleSkipped_ = 0;
    return IBusFieldText::known;
  }
  std::string before = ibusWindow(t, at, true);
  std::string after = ibusWindow(t, at, false);
  const bool matches = afterKnown_ && before == before_ && after == after_;
  // The client may have sent a text before it saw this keyboard's edits that reached it since:
  // each edit can leave one such text behind. Up to that many texts that differ from what the
  // edits made are taken for those; the next one is the field's own change.
  // After a key that went to the field as the key itself for it to decide (BackSpace, or a key
  // this keyboard would have typed), its next text is what it made of it.
  if (!matches && afterKnown_ && !fieldDecided_ && sent_ > sentAtLastText_ &&
      staleSkipped_ < sent_ - sentAtLastText_) {
    ++staleSkipped_;
    return IBusFieldText::stale;
  }
  fieldDecided_ = false;
  before_ = std::move(before);
  after_ = std::move(after);
  afterKnown_ = true;
  sentAtLastText_ = sent_;
  staleSkipped_ = 0;
  return matches ? IBusFieldText::known : IBusFieldText::news;
}

void IBusTextDocumentProxy::setSupportsSurroundingText(bool on) {
  if (surrounding_ == on) return;
  surrounding_ = on;
  if (!on) afterKnown_ = false;
}

void IBusTextDocumentProxy::setContentType(unsigned purpose, unsigned hints) { kind_ = IBusFieldKind::of(purpose, hints); }

void IBusTextDocumentProxy::focusIn(std::string client) {
  if (!client.empty()) client_ = std::move(client);
  const bool wasFocused = focused_;
  focused_ = true;
  if (!wasFocused && !surrounding_) {
    // What was committed before the field lost focus may have been edited meanwhile.
    before_.clear();
    after_.clear();
    afterKnown_ = false;
  }
  auto waiting = std::move(pending_);
  pending_.clear();
  bouncedAhead_ = 0;
  for (auto& e : waiting) emit(std::move(e));
}

void IBusTextDocumentProxy::focusOut() { focused_ = false; }

void IBusTextDocumentProxy::forgetCommitted() {
  // The key may have selected text (Shift+Home, Ctrl+A), which not every field reports.
  keyUnseen_ = true;
  if (surrounding_ && afterKnown_) return;  // the client sends its text again
  before_.clear();
  after_.clear();
  afterKnown_ = false;
}

void IBusTextDocumentProxy::fieldDecides() {
  if (surrounding_) fieldDecided_ = true;
}

void IBusTextDocumentProxy::bounced(std::vector<IBusEdit> edits) {
  focused_ = false;
  // Bounced edits come back in the order they went out, and before any made since.
  const auto n = edits.size();
  pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(bouncedAhead_), std::make_move_iterator(edits.begin()),
                  std::make_move_iterator(edits.end()));
  bouncedAhead_ += n;
}

std::string IBusTextDocumentProxy::takePending() {
  std::string committed;
  for (auto& e : pending_)
    if (e.kind == IBusEdit::Kind::commit) committed += e.text;
  pending_.clear();
  bouncedAhead_ = 0;
  return committed;
}

void IBusTextDocumentProxy::emit(IBusEdit edit) {
  if (!focused_) {
    pending_.push_back(std::move(edit));
    return;
  }
  ++sent_;
  if (send_) send_(context_, std::move(edit));
}

std::optional<std::string> IBusTextDocumentProxy::documentContextBeforeInput() const {
  if (afterKnown_ || !before_.empty()) return before_;
  return std::nullopt;
}

std::optional<std::string> IBusTextDocumentProxy::documentContextAfterInput() const {
  if (afterKnown_) return after_;
  return std::nullopt;
}

void IBusTextDocumentProxy::insertText(std::string_view t) {
  if (t.empty()) return;
  // A line break goes as the Return key: a one-line entry acts on it, a text view breaks the
  // line, and a terminal runs the line, as each would for the key itself.
  if (t == "\n") {
    emit(IBusEdit::forwardKey(IBusKeys::returnKey));
  } else {
    emit(IBusEdit::commit(text::fromScalars(text::toScalars(t))));
  }
  keyUnseen_ = false;  // what is typed replaces a selection in every toolkit
  before_ += t;
  clipBefore();
}

void IBusTextDocumentProxy::deleteBackward() {
  const std::string_view last = text::suffix(before_, 1);
  // The field deletes for itself where the keyboard cannot say what goes: a field that does not
  // tell its text or has not told it yet, or a key since the keyboard's last edit that may have
  // selected text the field has not reported: BackSpace then is the key itself, and the field's
  // next text tells what it did. At the field's start there is nothing to delete (a deletion
  // asked for there takes the next character in Qt).
  if (surrounding_ && afterKnown_ && last.empty() && !keyUnseen_) return;
  if (surrounding_ && !last.empty() && !keyUnseen_) {
    emit(IBusEdit::deleteBefore(static_cast<unsigned>(text::toScalars(last).size())));
  } else {
    emit(IBusEdit::forwardKey(IBusKeys::backSpace));
    if (surrounding_) fieldDecided_ = true;
    keyUnseen_ = false;
  }
  before_.resize(before_.size() - last.size());
}

void IBusTextDocumentProxy::adjustTextPositionByCharacterOffset(long offset) {
  if (offset < 0) {
    const std::size_t want = static_cast<std::size_t>(-offset);
    const std::size_t at = text::characterOffsetBefore(before_, before_.size(), want);
    const std::size_t moved = text::characterCount(std::string_view(before_).substr(at));
    after_.insert(0, before_, at);
    before_.resize(at);
    clipAfter();
    for (std::size_t i = 0; i < moved; ++i) emit(IBusEdit::forwardKey(IBusKeys::left));
  } else if (offset > 0) {
    const std::size_t at = text::characterOffsetAfter(after_, 0, static_cast<std::size_t>(offset));
    const std::size_t moved = text::characterCount(std::string_view(after_).substr(0, at));
    before_.append(after_, 0, at);
    after_.erase(0, at);
    clipBefore();
    for (std::size_t i = 0; i < moved; ++i) emit(IBusEdit::forwardKey(IBusKeys::right));
  }
}

}  // namespace orvale::keyboard
