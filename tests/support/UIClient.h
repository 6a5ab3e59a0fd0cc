#pragma once
// A small client of the web renderer's page protocol, for tests that drive a real process's
// page as a browser would: it connects to the page's WebSocket with the printed address's
// token (and the Host and Origin a page sends), keeps the tree the process sends, applies its
// three patch operations (replace, props, children), finds nodes by accessibility identifier,
// sends events and the page's visibility, and waits with deadlines. It runs its socket on its
// own thread; every call may be made from any thread.

#include "platform/ui/NodeProperties.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::testing {

class UIClient {
public:
  struct Node {
    std::string id;    // hex, as the process writes it
    std::string kind;  // "Text", "Button", ...
    std::string slot;  // "" for content
    std::map<std::string, std::string> props;  // each property as JSON text ("\"hello\"", "1", "true", ...)
    std::vector<std::string> handlers;         // events it takes ("tap", "text", ...)
    std::vector<std::string> children;         // ids

    // A string property's value (nothing when absent or not a string).
    std::optional<std::string> string(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    template <class T>
    std::optional<std::string> string(ui::PropertyKey<T> key) const {
      return string(std::string(key.name()));
    }
    template <class T>
    std::optional<double> number(ui::PropertyKey<T> key) const {
      return number(std::string(key.name()));
    }
  };

  // Connects to the page at `address` ("http://127.0.0.1:PORT/?token=…") and waits for the
  // first tree. Throws std::runtime_error when that fails within `timeout`.
  static std::unique_ptr<UIClient> connect(const std::string& address,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~UIClient();
  UIClient(const UIClient&) = delete;
  UIClient& operator=(const UIClient&) = delete;

  // The page shows itself (or hides): the process's scene becomes active (or not).
  void setVisible(bool visible);

  std::optional<Node> findById(const std::string& accessibilityIdentifier) const;
  std::vector<Node> findAll(const std::function<bool(const Node&)>& match) const;
  // The texts of a node and its descendants, joined by spaces.
  std::string textOf(const std::string& nodeId) const;
  std::size_t messagesReceived() const;

  // Events as the page sends them; false when no such node is shown.
  bool send(const std::string& nodeId, const std::string& kind, const std::string& extraJSON = "");
  bool tap(const std::string& accessibilityIdentifier);
  bool type(const std::string& accessibilityIdentifier, const std::string& text, std::optional<std::size_t> cursor = {});

  // Waits until `done` holds on the current tree (checked after every message); false at the deadline.
  // The default deadline is long: a sanitized program on a machine loaded by the whole suite can
  // take many seconds to answer an event, and a deadline costs time only when the test fails.
  static constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(30);
  bool waitUntil(const std::function<bool(const UIClient&)>& done, std::chrono::milliseconds timeout = kDefaultWait) const;
  std::optional<Node> waitForId(const std::string& accessibilityIdentifier,
                                std::chrono::milliseconds timeout = kDefaultWait) const;

private:
  UIClient();
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvale::testing
