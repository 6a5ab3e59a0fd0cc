// The user's keys in the order pressed, across the two ways they reach a field (see the header).
#include "keyboard/ibus/IBusKeyOrder.h"

#include <algorithm>
#include <utility>

namespace orvale::keyboard {

IBusKeyOrder::IBusKeyOrder(boost::asio::any_io_executor loop, Shows shows, std::chrono::milliseconds silence)
    : shows_(shows), silence_(std::move(loop)), silenceFor_(silence) {}

IBusKeyOrder::Way IBusKeyOrder::way(Kind kind, const std::string& text) {
  switch (kind) {
    case Kind::along: return Way::asPressed;
    case Kind::passed:
    case Kind::moves:
      // Where only the field's own text shows a key, one key at a time lets it show that key.
      if (shows_ == Shows::ownTextOnly && unshown_ > 0) return Way::wait;
      if (kind == Kind::moves && tells_) sureToShow_ = true;
      sentAsPressed();
      return Way::asPressed;
    case Kind::typed:
      if (unshown_ == 0 && !ownUnshown_) return Way::typed;
      // The first key with text goes as pressed too: the field's text ending with it shows
      // that every key before it is in.
      if (shows_ == Shows::typedKeys && !probe_ && !text.empty() && tells_) {
        probe_ = text;
        sentAsPressed();
        return Way::asPressed;
      }
      return Way::wait;
  }
  return Way::wait;
}

void IBusKeyOrder::sentAsPressed() {
  if (!tells_) return;
  if (unshown_ == 0 && !ownUnshown_) owedSince_ = std::chrono::steady_clock::now();
  ++unshown_;
  listen();
}

void IBusKeyOrder::key(Kind kind, std::string text, Go go) {
  if (!held_.empty()) {
    held_.push_back({kind, std::move(text), std::move(go)});
    return;
  }
  const Way w = way(kind, text);
  if (w == Way::wait) {
    held_.push_back({kind, std::move(text), std::move(go)});
    return;
  }
  go(w == Way::asPressed, false);
}

void IBusKeyOrder::ownKeySent() {
  if (!tells_) return;
  if (unshown_ == 0 && !ownUnshown_) owedSince_ = std::chrono::steady_clock::now();
  ownUnshown_ = true;
  listen();
}

void IBusKeyOrder::fieldText(std::string_view beforeCursor, IBusFieldText verdict, bool fieldsOwn) {
  if (unshown_ == 0 && !ownUnshown_) return;
  // A key sent as pressed shows in a change of the field's own: the same text sent again (a
  // field that gets focus back sends its text) says nothing of it.
  const bool changed = fieldsOwn && verdict == IBusFieldText::news;
  if (probe_) {
    // The field's own text with the key typed before its cursor (an answer to an edit of the
    // keyboard's may end with the same character).
    if (changed && beforeCursor.ends_with(*probe_)) return shown();
    return listen();  // the field is at the keys before it
  }
  // A change of the field's own after one key sent as pressed is that key's doing (the keys of
  // the keyboard's own before it are in too); after keys of the keyboard's own alone, the text
  // it expects or one it did not shows them (one passed over is an answer to an edit before
  // them).
  if ((changed && unshown_ == 1) || (unshown_ == 0 && verdict != IBusFieldText::stale)) return shown();
  listen();
}

void IBusKeyOrder::fieldReset() {
  if (unshown_ == 0 && !ownUnshown_) return;
  if (!probe_ && unshown_ == 1 && !ownUnshown_) return shown();
  listen();
}

void IBusKeyOrder::fieldTells(bool tells) {
  tells_ = tells;
  if (!tells) shown(false);
}

void IBusKeyOrder::fieldChanged() { shown(false); }

void IBusKeyOrder::drop() {
  held_.clear();
  unshown_ = 0;
  ownUnshown_ = false;
  sureToShow_ = false;
  probe_.reset();
  ++*waits_;
  silence_.cancel();
}

void IBusKeyOrder::shown(bool bySign) {
  if (bySign && (unshown_ > 0 || ownUnshown_)) took_[tookCount_++ % took_.size()] = std::chrono::steady_clock::now() - owedSince_;
  unshown_ = 0;
  ownUnshown_ = false;
  sureToShow_ = false;
  probe_.reset();
  ++*waits_;
  silence_.cancel();
  advance();
}

void IBusKeyOrder::advance() {
  if (advancing_) return;  // a key that runs may bring the next: it is taken in this loop
  advancing_ = true;
  while (!held_.empty()) {
    const Way w = way(held_.front().kind, held_.front().text);
    if (w == Way::wait) break;
    Held h = std::move(held_.front());
    held_.pop_front();
    h.go(w == Way::asPressed, true);
  }
  advancing_ = false;
}

std::chrono::milliseconds IBusKeyOrder::silence() const {
  if (tookCount_ == 0) return silenceFor_;
  std::chrono::steady_clock::duration longest{};
  for (std::size_t i = 0; i < std::min(tookCount_, took_.size()); ++i) longest = std::max(longest, took_[i]);
  const auto twice = std::chrono::ceil<std::chrono::milliseconds>(2 * longest);
  return std::min(silenceFor_, std::max(kLeastSilence, twice));
}

// Every sign of the field's starts the silence again: a field busy with the keys is not silent.
void IBusKeyOrder::listen() {
  const auto wait = ++*waits_;
  silence_.expires_after(sureToShow_ ? silenceFor_ : silence());
  silence_.async_wait([this, wait, waits = std::weak_ptr<std::uint64_t>(waits_)](const boost::system::error_code& ec) {
    auto current = waits.lock();
    if (ec || !current || *current != wait) return;
    shown(false);
  });
}

}  // namespace orvale::keyboard
