// The page's line to the app: the token every request carries, the socket the tree, patches and
// events travel over, and whether the page is in view.

export const token = new URL(import.meta.url).searchParams.get("token") || "";
let socket = null;

export function send(id, kind, extra = {}) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: "event", id, kind, ...extra }));
}

// ---- scene phase: the app is active while a page showing it is visible ----
function reportVisibility() {
  if (socket && socket.readyState === WebSocket.OPEN)
    socket.send(JSON.stringify({ type: "scene", visible: document.visibilityState === "visible" }));
}
document.addEventListener("visibilitychange", reportVisibility);

// Opens the socket, handing each message from the app to `onMessage`; a closed socket is opened
// again a second later.
export function connect(onMessage) {
  socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
  socket.onopen = reportVisibility;
  socket.onmessage = (e) => onMessage(JSON.parse(e.data));
  socket.onclose = () => setTimeout(() => connect(onMessage), 1000);
}
